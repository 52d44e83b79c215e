// The command executor shared by the command line and the MCP tools: runs one CliCommand on the caller's
// thread through the subsystems that do the work, and answers with what happened or a text for people.
// The two callers differ in two commands: a window profile is restored in the background for the command
// line and on the calling thread for MCP; a display profile applies at once for the command line and under
// the confirm-or-revert protocol for MCP. Neither ever launches a missing program.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "display/monitor_info.h"
#include "platform/windows.h"
#include "result.h"
#include "shell/cli14.h"

namespace corvane::shell {

struct App;

enum class CommandSource { cli, mcp };
std::string_view source_tag(CommandSource source);  // "cli" or "mcp"

struct RestoreStarted {
    bool operator==(const RestoreStarted&) const = default;
};
struct Restored {
    std::uint32_t moved = 0, launched = 0, skipped = 0, missing = 0;
    bool operator==(const Restored&) const = default;
};
struct DisplayApplied {
    std::optional<std::uint32_t> confirmSeconds;
    bool operator==(const DisplayApplied&) const = default;
};
struct Undone {
    std::uint32_t windows = 0;
    bool operator==(const Undone&) const = default;
};
struct Moved {
    std::optional<std::string> exe;
    std::uint32_t monitor = 0;
    bool operator==(const Moved&) const = default;
};
struct BrightnessSet {
    std::uint32_t changed = 0, total = 0;
    bool operator==(const BrightnessSet&) const = default;
};
struct InputSwitched {
    std::optional<std::uint32_t> previous;
    std::uint32_t monitor = 0, value = 0;
    bool operator==(const InputSwitched&) const = default;
};
struct SceneApplied {
    std::optional<std::uint32_t> confirmSeconds;
    std::uint32_t steps = 0;
    bool operator==(const SceneApplied&) const = default;
};
struct IconsDone {
    std::optional<std::uint32_t> saved, restored;
    bool operator==(const IconsDone&) const = default;
};
struct Done {
    bool operator==(const Done&) const = default;
};

using CommandOutcome = std::variant<RestoreStarted, Restored, DisplayApplied, Undone, Moved, BrightnessSet, InputSwitched,
                                    SceneApplied, IconsDone, Done>;

// What a scene apply reports back to the executor.
struct SceneOutcome {
    std::optional<std::uint32_t> confirmSeconds;
    std::uint32_t steps = 0;
    std::uint32_t failed = 0;
    std::string summary;  // the one-line summary, the error text when a step failed
};

// The operations of subsystems that plug into the executor when they are part of the build. An empty
// slot answers that its subsystem is not in this build; it never pretends to succeed.
struct ExecutorOps {
    // Monitor control: one monitor's brightness by GDI name.
    std::function<Status(const std::string& monitor_id, std::uint32_t percent)> set_brightness_percent;
    // Monitor control: switches the input and tells the pages ("input-switched"); gives the code before
    // the switch when it was known.
    std::function<Result<std::optional<std::uint32_t>>(const display::MonitorInfo& monitor, std::uint32_t code)>
        switch_input;
    // Automation: applies the scene found by id, then by name ignoring ASCII case.
    std::function<Result<SceneOutcome>(const std::string& name, std::string_view source)> apply_scene;
    // Desktop integration: saves the icon layout now; gives the number of icons saved.
    std::function<Result<std::uint32_t>()> save_desktop_icons;
    // Desktop integration: puts the icons back; none when the desktop arranges its icons itself.
    std::function<Result<std::optional<std::uint32_t>>()> restore_desktop_icons;
    // Window interaction: the root window of the last other program's window that came to the front.
    std::function<std::optional<platform::Hwnd>()> last_target_window;
};

struct ExecutorSlot {
    mutable std::mutex mutex;
    ExecutorOps ops;
};

// Sets the slots of one subsystem: `fill` changes the operations under the slot's lock.
void plug_executor_ops(ExecutorSlot& slot, const std::function<void(ExecutorOps&)>& fill);

// Runs the command until done (for a command-line restore, until the restore is started).
[[nodiscard]] Result<CommandOutcome> execute_command(App& app, const CliCommand& command, CommandSource source);

// The input code of a text for a monitor's presets (name, code) in stored order: a preset whose name
// equals it ignoring ASCII case, else an input word (hdmi1, dp2, ...) of its letters and digits, else a
// number 1..255 in decimal or 0x hexadecimal; none when it is none of those.
std::optional<std::uint32_t> resolve_input_code(std::string_view text,
                                                const std::vector<std::pair<std::string, std::uint32_t>>& presets);

// Restores a stored window profile on the calling thread through the engine, never launching a program,
// and reports it (log and "window-profile-restored") under the source tag.
[[nodiscard]] Result<Restored> restore_profile_without_launch(App& app, std::string_view name, std::string_view source);

// The address of the help page in a language of the settings (an unknown language gives English).
std::string help_address(std::string_view language);

}  // namespace corvane::shell
