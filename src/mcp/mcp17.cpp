/*
 * Holds the fixed table of the eleven MCP tools, each with a name, a title, a description and
 * three flags, and lets callers scan it whole or find one by name. A compile-time check ties the
 * table to settings::mcp_tool_names. Adding, removing, renaming or reordering a tool, or changing
 * whether it is read-only, fails the build until both lists agree. find_tool and tool_table both
 * point into the one static array, so what they give stays valid for the whole run.
 */
#include "mcp/mcp17.h"

#include <array>

#include "settings/mcp_defaults.h"

namespace corvane {
namespace {

// The first flag is readOnly, the one the settings check compares; only the four list and get
// tools have it set. Of the other two flags, apply_display_profile alone has the second set and
// undo_last_restore alone has the third clear. Order matters, since the settings check compares
// position by position. Adjacent string literals join, so the split descriptions are single
// strings.
constexpr std::array<ToolDef, 11> tools{{
    {"list_monitors", "List monitors",
     "List the monitors connected to this Windows PC: number (1 = left-most, as numbered in Tessaly), name, "
     "resolution, position, scale, refresh rate, orientation, primary or secondary, and whether brightness "
     "can "
     "be changed (DDC/CI).",
     true, false, true},
    {"list_profiles", "List profiles",
     "List the saved Tessaly window profiles (window positions) and display profiles (resolution and "
     "arrangement), with their hotkeys. Use the exact names with apply_window_profile / "
     "apply_display_profile.",
     true, false, true},
    {"get_status", "Get status",
     "Tessaly version, a summary of the last window-profile restore, whether it can be undone, and whether a "
     "display change is waiting for the user to keep it.",
     true, false, true},
    {"get_monitor_inputs", "Get monitor inputs",
     "Read the current input source (HDMI, DisplayPort, USB-C...) of each monitor over DDC/CI: monitor "
     "number, "
     "name, input code and its name. The input is null when the monitor does not answer (no DDC/CI, or "
     "switched "
     "off in its menu). Use the codes with switch_monitor_input.",
     true, false, true},
    {"apply_window_profile", "Apply window profile",
     "Move the open windows to the positions saved in a Tessaly window profile. Never starts programs. Can "
     "be "
     "undone with undo_last_restore. Off unless the user allows it in Tessaly > Settings > MCP.",
     false, false, true},
    {"apply_display_profile", "Apply display profile",
     "Apply a saved display profile (resolution, refresh rate, arrangement, primary monitor). Tessaly then "
     "asks "
     "the user on screen to keep it; without a click on Keep within 15 seconds it reverts automatically. Off "
     "unless the user allows it in Tessaly > Settings > MCP.",
     false, true, true},
    {"undo_last_restore", "Undo last restore",
     "Put back the windows the last window-profile restore moved. Off unless the user allows it in Tessaly > "
     "Settings > MCP.",
     false, false, false},
    {"move_foreground_window", "Move active window to monitor",
     "Move the window that was last active (not Tessaly itself; often the window you are chatting in) to "
     "monitor N. Off unless the user allows it in Tessaly > Settings > MCP.",
     false, false, true},
    {"set_brightness", "Set brightness",
     "Set the hardware brightness (0-100) of one monitor, or of every monitor that supports DDC/CI when no "
     "monitor is given. Off unless the user allows it in Tessaly > Settings > MCP.",
     false, false, true},
    {"apply_scene", "Apply a scene",
     "Apply a Tessaly scene by name (see list_profiles): its display profile, monitor inputs, brightness and "
     "window profile in that order. A display change must be kept in Tessaly within 15 seconds or it "
     "reverts. "
     "Off unless the user allows it in Tessaly > Settings > MCP.",
     false, false, true},
    {"switch_monitor_input", "Switch monitor input",
     "Switch the input source (HDMI, DisplayPort, USB-C...) of monitor N over DDC/CI. `input` is a "
     "favorite's "
     "name from Tessaly, a standard name (hdmi1, hdmi2, dp1, dp2, dvi1, dvi2, vga1, vga2) or a code such as "
     "0x11. The monitor may go dark for this PC if the new input belongs to another device. Off unless the "
     "user "
     "allows it in Tessaly > Settings > MCP.",
     false, false, true},
}};

// The settings section names the same tools in the same order and allows the read-only ones by default.
constexpr bool names_match_the_settings() {
    // Sizes are compared first so that the indexed loop never reads past the end of the settings
    // list.
    if (tools.size() != settings::mcp_tool_names.size()) return false;
    for (std::size_t i = 0; i < tools.size(); ++i)
        if (tools[i].name != settings::mcp_tool_names[i].name ||
            tools[i].readOnly != settings::mcp_tool_names[i].readOnly)
            return false;
    return true;
}
// Evaluated at compile time: a mismatch in name, order or readOnly stops the build.
static_assert(names_match_the_settings());

}  // namespace

// The span views the static array, so it never dangles.
std::span<const ToolDef> tool_table() {
    return tools;
}

// A linear scan by exact, case-sensitive name; null for a name not in the table.
const ToolDef* find_tool(std::string_view name) {
    for (const ToolDef& t : tools)
        if (t.name == name) return &t;
    return nullptr;
}

}  // namespace corvane
