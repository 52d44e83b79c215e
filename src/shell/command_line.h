// The program's command line: one command per start (the first start's own arguments, or a later start's
// handed over), checked and turned into a CliCommand, then run on a "cli" thread after the caller's delay.
// Nothing is printed: results and rejections reach the pages as "action-run" events and the log.
// Arguments are only ever read as values here; no text of them is run through a shell.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "result.h"

namespace corvane::shell {

struct App;

struct RestoreWindowProfile {
    std::string name;
    bool operator==(const RestoreWindowProfile&) const = default;
};
struct ApplyDisplayProfile {
    std::string name;
    bool operator==(const ApplyDisplayProfile&) const = default;
};
struct UndoRestore {
    bool operator==(const UndoRestore&) const = default;
};
struct MoveForeground {
    std::uint32_t monitor = 0;
    bool operator==(const MoveForeground&) const = default;
};
struct Brightness {
    std::uint32_t value = 0;
    std::optional<std::uint32_t> monitor;  // none: every monitor
    bool operator==(const Brightness&) const = default;
};
struct SwitchInput {
    std::string input;
    std::uint32_t monitor = 0;
    bool operator==(const SwitchInput&) const = default;
};
struct ApplyScene {
    std::string name;
    bool operator==(const ApplyScene&) const = default;
};
struct DesktopIcons {
    bool save = false;
    bool operator==(const DesktopIcons&) const = default;
};
struct ListProfiles {
    std::string out;
    bool operator==(const ListProfiles&) const = default;
};
struct Help {
    bool operator==(const Help&) const = default;
};

using CliCommand = std::variant<RestoreWindowProfile, ApplyDisplayProfile, UndoRestore, MoveForeground, Brightness,
                                SwitchInput, ApplyScene, DesktopIcons, ListProfiles, Help>;

// One option of the command line: its name as written (lower case), whether it takes a value, and whether
// it is a command (the others only modify one).
struct CommandLineOption {
    std::string_view name;
    bool takes_value = false;
    bool command = false;
};

// Every option the command line accepts, in the order the parser looks them up.
std::span<const CommandLineOption> command_line_options();

// The word log lines use for a command: its option name without the leading dashes.
std::string_view command_label(const CliCommand& command);

// A copy with A-Z lower-cased and every other byte unchanged.
std::string ascii_lowercase(std::string_view text);

// The command the arguments (without the program path) form, or the rejection text. No arguments at all
// is not a command line: callers check for it first.
[[nodiscard]] Result<CliCommand> parse_command_line(const std::vector<std::string>& args);

// Exactly one argument "--mcp-launch" in any ASCII case: the bridge starting the program quietly, with no
// command. Callers check it before handle_command_line, which would refuse it as an unknown option.
bool is_mcp_launch_args(const std::vector<std::string>& args);

// The delay of the program's own command line at start-up.
inline constexpr std::chrono::nanoseconds kStartupCommandDelay = std::chrono::milliseconds(2500);

// Checks the arguments and hands an accepted command to a "cli" thread that runs it after `delay`; true
// when it did. False for no arguments, a rejected command line (reported after `delay`), or a worker
// that could not be started (reported at once). Never blocks.
bool handle_command_line(App& app, const std::vector<std::string>& args, std::chrono::nanoseconds delay);

}  // namespace corvane::shell
