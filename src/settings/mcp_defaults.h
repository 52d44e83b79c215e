// The names of the MCP tools as the `mcp` settings section knows them (eleven, in their fixed order, each
// marked read-only or not), the section's default lists made from them and the upkeep of those lists.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::settings {

struct McpSettings;

struct McpToolName {
    std::string_view name;
    bool readOnly = false;
};

// The order is that of every tool list; the MCP tool table has the same rows in the same order.
inline constexpr std::array<McpToolName, 11> mcp_tool_names{{
    {"list_monitors", true},
    {"list_profiles", true},
    {"get_status", true},
    {"get_monitor_inputs", true},
    {"apply_window_profile", false},
    {"apply_display_profile", false},
    {"undo_last_restore", false},
    {"move_foreground_window", false},
    {"set_brightness", false},
    {"apply_scene", false},
    {"switch_monitor_input", false},
}};

// All eleven names in table order, as a new list.
std::vector<std::string> known_mcp_tools();

// "list_monitors" and the other read-only tools, in table order, as a new list.
std::vector<std::string> default_allowed_mcp_tools();

// Brings both lists of the section up to date in place: allowed names trimmed, read-only tools the
// section did not know yet allowed, unknown and repeated names dropped, table order. Never fails.
void merge_mcp_tools(McpSettings& section);

}  // namespace corvane::settings
