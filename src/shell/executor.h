// The command executor shared by the command line and the MCP tools: runs one CliCommand on the caller's
// thread through the subsystems that do the work, and answers with what happened or a text for people.
// The two callers differ in two commands: a window profile is restored in the background for the command
// line and on the calling thread for MCP; a display profile applies at once for the command line and under
// the confirm-or-revert protocol for MCP. Neither ever launches a missing program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "result.h"
#include "shell/command_line.h"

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

// Runs the command until done (for a command-line restore, until the restore is started).
[[nodiscard]] Result<CommandOutcome> execute_command(App& app, const CliCommand& command, CommandSource source);

// The input code of a text for a monitor's presets (name, code) in stored order: a preset whose name
// equals it ignoring ASCII case, else an input word (hdmi1, dp2, ...) of its letters and digits, else a
// number 1..255 in decimal or 0x hexadecimal; none when it is none of those.
std::optional<std::uint32_t> resolve_input_code(std::string_view text,
                                                const std::vector<std::pair<std::string, std::uint32_t>>& presets);

// The address of the help page in a language of the settings (an unknown language gives English).
std::string help_address(std::string_view language);

}  // namespace corvane::shell
