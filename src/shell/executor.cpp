/*
 * Runs one parsed CliCommand against the application's subsystems and turns the result into a
 * CommandOutcome or a failure text. execute_command visits the command variant and hands each
 * alternative to its own helper. Monitor numbers are looked up among the monitors enumerated at
 * that moment, in the numbering the program publishes. The source (cli or mcp) changes how window
 * profiles, display profiles and scenes run. Input names and help pages are resolved by the
 * exported resolve_input_code and help_address.
 */
#include "shell/executor.h"

#include <fmt/format.h>

#include <array>

#include "automation/scenes.h"
#include "desktop/desktop_icons_layout.h"
#include "display/display_change.h"
#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "monitor_control/brightness.h"
#include "monitor_control/input_switch.h"
#include "monitor_control/monitor_control_state.h"
#include "platform/shell_open.h"
#include "settings/record.h"
#include "shell/app.h"
#include "shell/app_context.h"
#include "shell/profile_list.h"
#include "shell/windows.h"
#include "store/logging.h"
#include "text/redaction.h"
#include "text/unicode.h"
#include "window_profiles/profile_engine.h"
#include "window_profiles/profile_lookup.h"
#include "window_profiles/restore_requests.h"
#include "window_profiles/windows_ops.h"

namespace corvane::shell {
namespace {

constexpr std::string_view kExecutorLog = "corvane_lib::cli14";
constexpr std::string_view kHelpRoot = "https://tessaly.app/";
// The one failure text for any input that resolve_input_code cannot resolve.
constexpr std::string_view kInputMessage =
    "The input must be a preset name, a name such as hdmi1 or dp1, or a number 1-255";

// Word forms of an input, matched after resolve_input_code keeps only ASCII letters and digits and
// lower-cases them; several words share a code. For example "DP-1" becomes "dp1" and gives 15.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 15> kInputWords{{
    {"vga", 1}, {"vga1", 1}, {"vga2", 2}, {"dvi", 3}, {"dvi1", 3}, {"dvi2", 4},
    {"dp", 15}, {"dp1", 15}, {"displayport", 15}, {"displayport1", 15}, {"dp2", 16}, {"displayport2", 16},
    {"hdmi", 17}, {"hdmi1", 17}, {"hdmi2", 18},
}};

// Help pages that exist; any other language falls back to "en". The page is written as listed
// here, so a setting of "zh-cn" gives "zh-CN".
constexpr std::array<std::string_view, 12> kHelpLanguages{"en", "ko", "ja", "zh-CN", "zh-TW", "es",
                                                          "fr", "de", "pt-BR", "ru", "it", "vi"};

// Enumerated afresh on each call, so a monitor number refers to the monitors connected now.
std::vector<display::MonitorInfo> current_monitors(App& app) {
    return display::enumerate_monitors(display::monitor_numbering(app.state->published), &app.display->ddc);
}

// The number goes to find_monitor_by_arg as text; any miss gives the single text "Monitor not
// found".
Result<display::MonitorInfo> commanded_monitor(App& app, std::uint32_t number) {
    const auto monitors = current_monitors(app);
    auto found = display::find_monitor_by_arg(std::to_string(number), monitors);
    if (!found) return fail(std::string("Monitor not found"));
    return *found;
}

Result<CommandOutcome> restore_window_profile(App& app, const RestoreWindowProfile& c, CommandSource source) {
    if (source == CommandSource::mcp) {
        // On this thread, never launching a program whatever the profile says; reported like every
        // restore asked for by name (log, history, and the event of a success or a failure).
        auto result = window_profiles::restore_window_profile_by_name(*app.state, *app.window_profiles, c.name, false, true);
        window_profiles::report_restore_result(*app.window_profiles, c.name, "mcp", result);
        if (!result) return fail(result.error());
        // The counts of the restore result are carried over one for one.
        return CommandOutcome(Restored{result->moved, result->launched, result->skipped, result->missing});
    }
    // The restore worker reports the outcome itself, a profile that is not found included.
    window_profiles::spawn_profile_restore(app.state, app.window_profiles, c.name, "cli");
    return CommandOutcome(RestoreStarted{});
}

// From mcp the confirmed apply is used and the main window is shown; the seconds it gives travel
// in DisplayApplied. From cli the outcome carries none.
Result<CommandOutcome> apply_display_profile(App& app, const ApplyDisplayProfile& c, CommandSource source) {
    if (source == CommandSource::mcp) {
        auto seconds = display::apply_display_profile_confirmed(app.display, app.state, c.name);
        if (!seconds) return fail(seconds.error());
        show_main_window(app.windows);
        return CommandOutcome(DisplayApplied{*seconds});
    }
    // The user asked for this profile by name: it applies at once, without the confirmation question. The
    // configuration it replaced goes to the log, so that the way back is on record.
    std::lock_guard lock(app.display->change_lock);
    // The change lock is held from here through the apply, so no other display change can land
    // between capturing the old configuration and replacing it.
    const settings::DisplayProfile before =
        display::capture_display_config(display::monitor_numbering(app.state->published), "");
    if (auto applied = display::apply_named_display_profile(*app.state, c.name); !applied) return fail(applied.error());
    CV_INFO(kExecutorLog, "display profile {} applied from the command line; the configuration before it: {}", c.name,
            settings::to_compact_json(before));
    return CommandOutcome(DisplayApplied{});
}

Result<CommandOutcome> move_foreground(App& app, const MoveForeground& c) {
    // The monitor is checked first, so an unknown monitor fails before any window is looked at.
    auto monitor = commanded_monitor(app, c.monitor);
    if (!monitor) return fail(monitor.error());
    // The root window of the last other program's window that came to the front, kept by the foreground
    // worker.
    const platform::Hwnd window = app.state->action_target.load();
    // Zero, or a window that no longer exists, means nothing to move.
    if (window == 0 || !platform::is_window(window)) return fail(std::string("No target window: focus a window first"));
    std::uint32_t pid = 0;
    (void)platform::get_window_thread_process_id(window, &pid);
    // The program name is read before the move and only goes into the outcome; it is empty when
    // none is found.
    std::optional<std::string> exe = window_profiles::process_exe_name(pid);
    if (auto sent = window_profiles::send_window_to_monitor(window, *monitor,
                                                            display::monitor_numbering(app.state->published));
        !sent)
        return fail(sent.error());
    return CommandOutcome(Moved{std::move(exe), monitor->index});
}

// With a monitor number only that monitor is set; without one every current monitor is.
Result<CommandOutcome> set_brightness(App& app, const Brightness& c) {
    std::vector<display::MonitorInfo> targets;
    if (c.monitor) {
        auto monitor = commanded_monitor(app, *c.monitor);
        if (!monitor) return fail(monitor.error());
        targets.push_back(*monitor);
    } else {
        targets = current_monitors(app);
    }
    if (targets.empty()) return fail(std::string("No monitors detected"));
    std::uint32_t changed = 0;
    std::string last_error;
    // Every target is tried even after a failure. The command succeeds when any monitor changed:
    // with 3 monitors and 1 failing the outcome is BrightnessSet{2, 3}. Only when all fail is the
    // last error text returned.
    for (const auto& m : targets) {
        if (auto set = monitor_control::set_brightness_percent(app.monitor_control->ddc, m.id, c.value); set)
            ++changed;
        else
            last_error = set.error();
    }
    if (changed == 0) return fail(last_error);
    return CommandOutcome(BrightnessSet{changed, static_cast<std::uint32_t>(targets.size())});
}

Result<CommandOutcome> switch_input(App& app, const SwitchInput& c) {
    auto monitor = commanded_monitor(app, c.monitor);
    if (!monitor) return fail(monitor.error());
    std::vector<std::pair<std::string, std::uint32_t>> presets;
    // Only presets saved for this monitor's stable id count, so a preset name of another monitor
    // does not resolve here.
    for (const auto& p : store::settings_snapshot(*app.state).inputPresets)
        if (p.monitor == monitor->stableId) presets.emplace_back(p.name, p.value);
    auto code = resolve_input_code(c.input, presets);
    if (!code) return fail(std::string(kInputMessage));
    monitor_control::MonitorControlState& control = *app.monitor_control;
    auto switched = monitor_control::switch_input(control.inputs, control.ddc, *monitor, *code);
    if (!switched) return fail(switched.error());
    monitor_control::emit_input_switched(control.emit, *switched);
    // The monitor is reported as the number the user gave, not the enumerated index.
    return CommandOutcome(InputSwitched{switched->previous, c.monitor, *code});
}

Result<CommandOutcome> apply_scene(App& app, const ApplyScene& c, CommandSource source) {
    auto report = automation::apply_scene_by_id(
        *app.automation, c.name, source == CommandSource::mcp ? automation::SceneSource::mcp : automation::SceneSource::cli);
    if (!report) return fail(report.error());
    // A scene with any failed step is a failure carrying the report's message, even when other
    // steps applied.
    if (report->failed > 0) return fail(automation::scene_report_message(*report));
    std::optional<std::uint32_t> confirm;
    if (report->confirmSecs) confirm = static_cast<std::uint32_t>(*report->confirmSecs);
    return CommandOutcome(SceneApplied{confirm, static_cast<std::uint32_t>(report->steps.size())});
}

Result<CommandOutcome> desktop_icons(App& app, const DesktopIcons& c) {
    if (c.save) {
        auto saved = desktop::save_desktop_icons_now(*app.desktop_icons);
        if (!saved) return fail(saved.error());
        return CommandOutcome(IconsDone{saved->icons, std::nullopt});
    }
    auto restored = desktop::restore_desktop_icons(*app.desktop_icons);
    if (!restored) return fail(restored.error());
    // With the desktop arranging its icons itself nothing was moved.
    if (restored->autoArrange) return fail(std::string("Turn off \"Auto arrange icons\" on the desktop first"));
    return CommandOutcome(IconsDone{std::nullopt, restored->moved});
}

Result<CommandOutcome> open_help(App& app) {
    // The help page follows the language in the current settings.
    const std::string address = help_address(store::settings_snapshot(*app.state).language);
    if (auto opened = platform::shell_open(address); !opened)
        return fail(fmt::format("Cannot open the browser: {}", opened.error().text()));
    return CommandOutcome(Done{});
}

}  // namespace

std::string_view source_tag(CommandSource source) {
    // Any source other than cli is tagged "mcp".
    return source == CommandSource::cli ? "cli" : "mcp";
}

// Tries, in order: a preset name of this monitor (ASCII case ignored), a word of kInputWords, then
// a number 1-255. The number may be decimal, or hexadecimal after 0x. For example " HDMI 2 "
// becomes the word "hdmi2" and gives 18, and "0x11" gives 17.
std::optional<std::uint32_t> resolve_input_code(std::string_view raw,
                                                const std::vector<std::pair<std::string, std::uint32_t>>& presets) {
    const std::string_view text = trim_white_space(raw);
    // Empty text, more than 64 scalars or any control character is refused before any lookup.
    if (text.empty() || count_scalars(text) > 64 || has_control_chars(text)) return std::nullopt;
    for (const auto& [name, value] : presets)
        if (equals_ignore_ascii_case(name, text)) return value;
    std::string word;
    for (char c : text)
        if (is_ascii_letter(static_cast<unsigned char>(c)) || is_ascii_digit(static_cast<unsigned char>(c)))
            word.push_back(ascii_lower(c));
    for (const auto& [w, code] : kInputWords)
        if (w == word) return code;
    // At most 4 digits are read, so n stays at or below 0xFFFF and cannot overflow.
    std::uint32_t n = 0;
    auto digit_value = [](char c, bool hex) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Hex needs the prefix plus 1 to 4 more characters. A lone "0x" is read as decimal and fails
    // on the x; "0x+1f" drops the plus and gives 31.
    const bool hex = (text.starts_with("0x") || text.starts_with("0X")) && text.size() >= 3 && text.size() <= 6;
    std::string_view digits = text;
    if (hex) {
        digits.remove_prefix(2);
        if (digits.starts_with("+")) digits.remove_prefix(1);
    }
    // Decimal text longer than 4 digits, such as "12345", fails here; a sign in decimal text fails
    // as a non-digit.
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    for (char c : digits) {
        const int d = digit_value(c, hex);
        if (d < 0) return std::nullopt;
        n = n * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
    // "0" and "300" both fail here.
    if (n < 1 || n > 255) return std::nullopt;
    return n;
}

// Gives kHelpRoot, the page and "/#faq": "DE" gives the "de" page, and an unlisted "nl" gives the
// "en" page.
std::string help_address(std::string_view language) {
    std::string_view page = "en";
    for (auto l : kHelpLanguages)
        if (equals_ignore_ascii_case(l, language)) {
            page = l;
            break;
        }
    return fmt::format("{}{}/#faq", kHelpRoot, page);
}

// Exactly one constexpr branch matches each alternative, and that branch's result is returned. The
// source only changes window profiles, display profiles and scenes.
Result<CommandOutcome> execute_command(App& app, const CliCommand& command, CommandSource source) {
    return std::visit(
        [&](const auto& c) -> Result<CommandOutcome> {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, RestoreWindowProfile>) return restore_window_profile(app, c, source);
            if constexpr (std::is_same_v<C, ApplyDisplayProfile>) return apply_display_profile(app, c, source);
            if constexpr (std::is_same_v<C, UndoRestore>) {
                // Undo fails with the restore module's own text; on success its value is carried
                // in Undone.
                auto undone = window_profiles::undo_last_window_restore(*app.window_profiles->restore);
                if (!undone) return fail(undone.error());
                return CommandOutcome(Undone{*undone});
            }
            if constexpr (std::is_same_v<C, MoveForeground>) return move_foreground(app, c);
            if constexpr (std::is_same_v<C, Brightness>) return set_brightness(app, c);
            if constexpr (std::is_same_v<C, SwitchInput>) return switch_input(app, c);
            if constexpr (std::is_same_v<C, ApplyScene>) return apply_scene(app, c, source);
            if constexpr (std::is_same_v<C, DesktopIcons>) return desktop_icons(app, c);
            if constexpr (std::is_same_v<C, ListProfiles>) {
                // The profile list is written to the path the command named.
                if (auto written = export_profile_list(*app.state, c.out); !written) return fail(written.error());
                return CommandOutcome(Done{});
            }
            if constexpr (std::is_same_v<C, Help>) return open_help(app);
        },
        command);
}

}  // namespace corvane::shell
