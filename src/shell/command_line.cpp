/*
 * Turns the process's arguments into one CliCommand and runs it on a job. parse_command_line
 * checks each token and matches its lower-cased name against kOptions. It takes a value after "="
 * or from the next argument, and requires exactly one command option; --monitor and --out are
 * allowed only beside the commands that use them. build_command then checks the value and builds
 * the variant alternative. handle_command_line starts a job that waits out the given delay, then
 * either reports the rejection or runs the command through execute_command; rejections and failed
 * runs reach the pages as the action "cli".
 */
#include "shell/command_line.h"

#include <fmt/format.h>

#include <array>
#include <limits>

#include "platform/clock.h"
#include "shell/app.h"
#include "shell/executor.h"
#include "shell/windows.h"
#include "store/logging.h"
#include "text/redaction.h"
#include "text/unicode.h"
#include "text/util.h"

namespace corvane::shell {
namespace {

constexpr std::string_view kCli14Log = "corvane_lib::cli14";
// Checked before any parsing: a ninth argument fails the whole line.
constexpr std::size_t kMaxArguments = 8;
// Applies to each token after trimming, and to a value taken from the next argument as it was
// given.
constexpr std::size_t kMaxTokenBytes = 1024;

// In lookup order.
constexpr std::array<CommandLineOption, 12> kOptions{{
    {"--profile", true, true},
    {"--display-profile", true, true},
    {"--undo", false, true},
    {"--move-to-monitor", true, true},
    {"--brightness", true, true},
    {"--input", true, true},
    {"--scene", true, true},
    {"--desktop-icons", true, true},
    {"--monitor", true, false},
    {"--list", false, true},
    {"--out", true, false},
    {"--help", false, true},
}};

// Exact match against the table's lower-case names; the caller lowercases first, so "--PROFILE"
// finds "--profile".
const CommandLineOption* find_option(std::string_view name) {
    for (const auto& o : kOptions)
        if (o.name == name) return &o;
    return nullptr;
}

bool unusable_token(std::string_view text) {
    return text.size() > kMaxTokenBytes || has_control_chars(text);
}

// option views a name inside kOptions, so it stays valid for the program's life; value is absent
// for options that take none.
struct Parsed {
    std::string_view option;
    std::optional<std::string> value;
};

const Parsed* find_parsed(const std::vector<Parsed>& list, std::string_view option) {
    for (const auto& p : list)
        if (p.option == option) return &p;
    return nullptr;
}

// An optional "+", then decimal digits only, fitting 32 bits, within the bounds.
Result<std::uint32_t> read_number(std::string_view option, std::string_view value, std::uint32_t min,
                                  std::uint32_t max) {
    // Trims the text and drops one "+", then adds digits into 64 bits and stops as soon as the
    // 32-bit maximum is passed, well before 64-bit overflow. With bounds 1 to 32: " 07 " gives 7
    // and "+3" gives 3; "-1" and "3.0" fail as not whole, and "33" fails the bounds.
    std::string_view text = trim_white_space(value);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const std::string whole = fmt::format("{} needs a whole number", option);
    if (text.empty()) return fail(whole);
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return fail(whole);
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > std::numeric_limits<std::uint32_t>::max()) return fail(whole);
    }
    if (n < min || n > max) return fail(fmt::format("{} must be between {} and {}", option, min, max));
    return static_cast<std::uint32_t>(n);
}

// The extension of the last path component: the text after its last "." when that "." is not its first
// character.
std::string_view path_extension(std::string_view path) {
    // For example, C:\data\list.json gives "json", while a file named ".json" and the path
    // C:\a.b\list both give an empty extension.
    const auto slash = path.find_last_of("\\/");
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = file.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return file.substr(dot + 1);
}

Result<CliCommand> build_command(const std::vector<Parsed>& parsed, std::string_view command) {
    // command was taken from parsed, so this lookup always finds it.
    const Parsed& c = *find_parsed(parsed, command);
    const std::string value = c.value.value_or(std::string());
    const Parsed* monitor = find_parsed(parsed, "--monitor");
    // The three name commands share one validate_name check and differ only in the message and the
    // alternative built.
    if (command == "--profile" || command == "--display-profile" || command == "--scene") {
        auto name = validate_name(value);
        if (!name)
            return fail(command == "--scene" ? std::string("--scene needs a scene name")
                                             : fmt::format("{} needs a profile name", command));
        if (command == "--profile") return CliCommand(RestoreWindowProfile{*name});
        if (command == "--display-profile") return CliCommand(ApplyDisplayProfile{*name});
        return CliCommand(ApplyScene{*name});
    }
    if (command == "--undo") return CliCommand(UndoRestore{});
    if (command == "--help") return CliCommand(Help{});
    if (command == "--move-to-monitor") {
        auto n = read_number(command, value, 1, 32);
        if (!n) return fail(n.error());
        return CliCommand(MoveForeground{*n});
    }
    if (command == "--brightness") {
        auto n = read_number(command, value, 0, 100);
        if (!n) return fail(n.error());
        // The monitor stays unset unless --monitor was given, and it gets the same 1 to 32 bounds
        // as --move-to-monitor.
        Brightness b{*n, std::nullopt};
        if (monitor) {
            auto m = read_number("--monitor", monitor->value.value_or(std::string()), 1, 32);
            if (!m) return fail(m.error());
            b.monitor = *m;
        }
        return CliCommand(b);
    }
    if (command == "--input") {
        const std::string_view input = trim_white_space(value);
        // The limit is 64 scalar values, not bytes; the input is passed on trimmed but otherwise
        // as typed.
        if (input.empty() || count_scalars(input) > 64)
            return fail(std::string("--input needs a preset name, a name such as hdmi1 or a number"));
        if (!monitor) return fail(std::string("--input needs --monitor <n>"));
        auto m = read_number("--monitor", monitor->value.value_or(std::string()), 1, 32);
        if (!m) return fail(m.error());
        return CliCommand(SwitchInput{std::string(input), *m});
    }
    if (command == "--desktop-icons") {
        const std::string word = ascii_lowercase(trim_white_space(value));
        if (word == "save") return CliCommand(DesktopIcons{true});
        if (word == "restore") return CliCommand(DesktopIcons{false});
        return fail(std::string("--desktop-icons needs save or restore"));
    }
    // --list
    const Parsed* out = find_parsed(parsed, "--out");
    // Only --list is left by this point, as every other command has returned above.
    if (!out) return fail(std::string("--list needs --out <file.json>"));
    const std::string path = out->value.value_or(std::string());
    // The extension test ignores ASCII case, so D:\out\LIST.JSON passes it.
    if (!validate_path(path) || !equals_ignore_ascii_case(path_extension(path), "json"))
        return fail(std::string("--out needs a full path to a .json file"));
    return CliCommand(ListProfiles{path});
}

void report_rejection(App& app, const std::string& error, std::chrono::nanoseconds delay, std::stop_token stop) {
    // The report waits the same delay a command would, and is dropped when the stop token cuts the
    // wait short.
    if (!platform::sleep_for(delay, stop)) return;
    report_action_result(app.windows, "cli", false, "Command line: " + error);
}

void run_command_line_job(App& app, const CliCommand& command, std::chrono::nanoseconds delay,
                          std::string_view label, std::stop_token stop) {
    // A command taken without a delay (a later start's) was taken before the exit began: it runs.
    if (delay > std::chrono::nanoseconds(0) && !platform::sleep_for(delay, stop)) {
        CV_INFO(kCli14Log, "command line {} not run: the program is ending", label);
        return;
    }
    auto outcome = execute_command(app, command, CommandSource::cli);
    if (outcome) return;
    // The log gets the redacted error text, while the pages below get it as it is.
    CV_WARN(kCli14Log, "command line {} failed: {}", label, redact_error_text(outcome.error()));
    report_action_result(app.windows, "cli", false, outcome.error());
}

}  // namespace

std::span<const CommandLineOption> command_line_options() {
    return kOptions;
}

std::string_view command_label(const CliCommand& command) {
    static constexpr std::array<std::string_view, 10> kLabels{
        "profile", "display-profile", "undo", "move-to-monitor", "brightness",
        "input",   "scene",           "desktop-icons", "list", "help"};
    // Indexed by the variant's alternative index, so the labels must stay in the order of
    // CliCommand's alternatives, one per alternative.
    return kLabels[command.index()];
}

bool is_mcp_launch_args(const std::vector<std::string>& args) {
    // Exactly one argument, compared without ASCII case: "--MCP-LAUNCH" matches, but "--mcp-launch
    // x" does not.
    return args.size() == 1 && equals_ignore_ascii_case(args[0], "--mcp-launch");
}

std::string ascii_lowercase(std::string_view text) {
    return to_ascii_lower(text);
}

Result<CliCommand> parse_command_line(const std::vector<std::string>& args) {
    if (args.size() > kMaxArguments) return fail(std::string("Too many arguments"));
    std::vector<Parsed> parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view token = trim_white_space(args[i]);
        if (unusable_token(token)) return fail(std::string("Invalid argument"));
        std::string_view name = token;
        std::optional<std::string> inline_value;
        if (token.starts_with("--")) {
            const auto eq = token.find('=');
            // "--brightness=50" splits into "--brightness" and "50". Only tokens starting with
            // "--" are split, so "-h=1" stays whole and fails as an unknown option.
            if (eq != std::string_view::npos && eq >= 2) {
                name = token.substr(0, eq);
                inline_value = std::string(token.substr(eq + 1));
            }
        }
        std::string lowered = ascii_lowercase(name);
        // The short help spellings become "--help" before lookup, so "-h" and "--help" together
        // fail as given twice.
        if (lowered == "-h" || lowered == "/?" || lowered == "/help") lowered = "--help";
        const CommandLineOption* spec = find_option(lowered);
        if (!spec)
            return fail(std::string(token.starts_with("-") || token.starts_with("/") ? "Unknown option"
                                                                                       : "Unexpected value"));
        if (find_parsed(parsed, spec->name)) return fail(fmt::format("{} is given twice", spec->name));
        std::optional<std::string> value;
        if (spec->takes_value) {
            if (inline_value) {
                value = std::move(inline_value);
            } else {
                // A following argument of two or more bytes that starts with "--" is taken as the
                // next option, so "--brightness --list" fails as needing a value. "-5" is still
                // taken as a value and is then refused by read_number.
                if (i + 1 >= args.size() || (args[i + 1].size() >= 2 && args[i + 1].starts_with("--")))
                    return fail(fmt::format("{} needs a value", spec->name));
                // The separate value is checked and kept untrimmed; read_number and the --input
                // and --desktop-icons checks trim it later.
                if (unusable_token(args[i + 1])) return fail(std::string("Invalid argument"));
                value = args[++i];
            }
        } else if (inline_value) {
            return fail(fmt::format("{} takes no value", spec->name));
        }
        parsed.push_back({spec->name, std::move(value)});
    }

    std::optional<std::string_view> command;
    std::size_t commands = 0;
    // Only options flagged as commands are counted; --monitor and --out just qualify a command.
    for (const auto& p : parsed)
        if (find_option(p.option)->command) {
            ++commands;
            command = p.option;
        }
    if (commands == 0) return fail(std::string("No command given"));
    if (commands > 1) return fail(std::string("Give one command at a time"));
    // Checked before build_command, so a stray --monitor is refused even when the command itself
    // is valid.
    if (find_parsed(parsed, "--monitor") && *command != "--brightness" && *command != "--input")
        return fail(std::string("--monitor only goes with --brightness or --input"));
    if (find_parsed(parsed, "--out") && *command != "--list")
        return fail(std::string("--out only goes with --list"));
    return build_command(parsed, *command);
}

bool handle_command_line(App& app, const std::vector<std::string>& args, std::chrono::nanoseconds delay) {
    // An empty argument list is not a command and returns false without logging.
    if (args.empty()) return false;
    auto command = parse_command_line(args);
    if (!command) {
        CV_WARN(kCli14Log, "command line rejected: {}", command.error());
        // Even a rejected line is reported through a job, so the report waits out the same delay.
        // The job holds app by reference, so app must outlive it.
        auto reported = start_job(app.jobs, "", [&app, error = command.error(), delay](std::stop_token stop) {
            report_rejection(app, error, delay, stop);
        });
        if (!reported) CV_WARN(kCli14Log, "cannot report the rejected command line: {}", reported.error());
        return false;
    }
    const std::string label(command_label(*command));
    CV_INFO(kCli14Log, "command line: {}", label);
    // The parsed command is copied into the job, along with the label for its log lines.
    auto started = start_job(app.jobs, "cli", [&app, cmd = *command, delay, label](std::stop_token stop) {
        run_command_line_job(app, cmd, delay, label, stop);
    });
    if (!started) {
        // Nothing will run the command: said like a failed command, and the start is not counted as handled.
        CV_ERROR(kCli14Log, "cannot start the command-line worker: {}", started.error());
        report_action_result(app.windows, "cli", false,
                             fmt::format("Cannot start the command-line worker: {}", started.error()));
        return false;
    }
    // True only once the worker has started; the command's own outcome arrives later, through the
    // job.
    return true;
}

}  // namespace corvane::shell
