#include "shell/executor.h"

#include <fmt/format.h>

#include <array>
#include <mutex>

#include "display/display_change.h"
#include "display/monitors.h"
#include "display/v111.h"
#include "platform/shell_open.h"
#include "settings/record.h"
#include "shell/app.h"
#include "shell/app_context.h"
#include "shell/dispatcher.h"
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
constexpr std::string_view kInputMessage =
    "The input must be a preset name, a name such as hdmi1 or dp1, or a number 1-255";

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 15> kInputWords{{
    {"vga", 1}, {"vga1", 1}, {"vga2", 2}, {"dvi", 3}, {"dvi1", 3}, {"dvi2", 4},
    {"dp", 15}, {"dp1", 15}, {"displayport", 15}, {"displayport1", 15}, {"dp2", 16}, {"displayport2", 16},
    {"hdmi", 17}, {"hdmi1", 17}, {"hdmi2", 18},
}};

constexpr std::array<std::string_view, 12> kHelpLanguages{"en", "ko", "ja", "zh-CN", "zh-TW", "es",
                                                          "fr", "de", "pt-BR", "ru", "it", "vi"};

ExecutorOps executor_ops(App& app) {
    std::lock_guard lock(app.executor.mutex);
    return app.executor.ops;
}

std::string not_built(std::string_view option, std::string_view subsystem) {
    return not_built_text(option, subsystem);
}

std::vector<display::MonitorInfo> current_monitors(App& app) {
    return display::enumerate_monitors(display::monitor_numbering(app.state->published), &app.display->ddc);
}

Result<display::MonitorInfo> commanded_monitor(App& app, std::uint32_t number) {
    const auto monitors = current_monitors(app);
    auto found = display::find_monitor_by_arg(std::to_string(number), monitors);
    if (!found) return fail(std::string("Monitor not found"));
    return *found;
}

// Tells the pages and the log how a restore went, and keeps it in the restore history. A failure is the
// caller's to report (the command's own answer or "action-run"), so here it is only logged.
void report_restore(App& app, std::string_view name, std::string_view source,
                    const Result<window_profiles::RestoreCounts>& result) {
    if (!result) {
        CV_WARN(kExecutorLog, "window profile {} not restored ({}): {}", name, source, redact_error_text(result.error()));
        return;
    }
    window_profiles::report_restore_result(*app.window_profiles, name, source, result);
}

// A restore through the engine that never launches a program, whatever the profile says.
Result<window_profiles::RestoreCounts> restore_without_launch(App& app, std::string_view name) {
    return window_profiles::restore_window_profile_by_name(*app.state, *app.window_profiles, name, false, true);
}

Result<CommandOutcome> restore_window_profile(App& app, const RestoreWindowProfile& c, CommandSource source) {
    if (source == CommandSource::mcp) {
        auto result = restore_profile_without_launch(app, c.name, "mcp");
        if (!result) return fail(result.error());
        return CommandOutcome(*result);
    }
    auto started = start_job(app.jobs, "restore", [&app, name = c.name](std::stop_token) {
        (void)restore_profile_without_launch(app, name, "cli");
    });
    if (!started) return fail(fmt::format("Cannot start the restore: {}", started.error()));
    return CommandOutcome(RestoreStarted{});
}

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
    const settings::DisplayProfile before =
        display::capture_display_config(display::monitor_numbering(app.state->published), "");
    if (auto applied = display::apply_named_display_profile(*app.state, c.name); !applied) return fail(applied.error());
    CV_INFO(kExecutorLog, "display profile {} applied from the command line; the configuration before it: {}", c.name,
            settings::to_compact_json(before));
    return CommandOutcome(DisplayApplied{});
}

Result<CommandOutcome> move_foreground(App& app, const MoveForeground& c) {
    auto monitor = commanded_monitor(app, c.monitor);
    if (!monitor) return fail(monitor.error());
    const ExecutorOps ops = executor_ops(app);
    if (!ops.last_target_window) return fail(not_built("--move-to-monitor", "window tools"));
    const std::optional<platform::Hwnd> window = ops.last_target_window();
    if (!window || *window == 0 || !platform::is_window(*window))
        return fail(std::string("No target window: focus a window first"));
    std::uint32_t pid = 0;
    (void)platform::get_window_thread_process_id(*window, &pid);
    std::optional<std::string> exe = window_profiles::process_exe_name(pid);
    if (auto sent = window_profiles::send_window_to_monitor(*window, *monitor,
                                                            display::monitor_numbering(app.state->published));
        !sent)
        return fail(sent.error());
    return CommandOutcome(Moved{std::move(exe), monitor->index});
}

Result<CommandOutcome> set_brightness(App& app, const Brightness& c) {
    const ExecutorOps ops = executor_ops(app);
    std::vector<display::MonitorInfo> targets;
    if (c.monitor) {
        auto monitor = commanded_monitor(app, *c.monitor);
        if (!monitor) return fail(monitor.error());
        targets.push_back(*monitor);
    } else {
        targets = current_monitors(app);
    }
    if (!ops.set_brightness_percent) return fail(not_built("--brightness", "monitor control"));
    if (targets.empty()) return fail(std::string("No monitors detected"));
    std::uint32_t changed = 0;
    std::string last_error;
    for (const auto& m : targets) {
        if (auto set = ops.set_brightness_percent(m.id, c.value); set)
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
    for (const auto& p : store::settings_snapshot(*app.state).inputPresets)
        if (p.monitor == monitor->stableId) presets.emplace_back(p.name, p.value);
    auto code = resolve_input_code(c.input, presets);
    if (!code) return fail(std::string(kInputMessage));
    const ExecutorOps ops = executor_ops(app);
    if (!ops.switch_input) return fail(not_built("--input", "monitor control"));
    auto switched = ops.switch_input(*monitor, *code);
    if (!switched) return fail(switched.error());
    return CommandOutcome(InputSwitched{*switched, c.monitor, *code});
}

Result<CommandOutcome> apply_scene(App& app, const ApplyScene& c, CommandSource source) {
    const ExecutorOps ops = executor_ops(app);
    if (!ops.apply_scene) return fail(not_built("--scene", "automation"));
    auto report = ops.apply_scene(c.name, source_tag(source));
    if (!report) return fail(report.error());
    if (report->failed > 0) return fail(report->summary);
    return CommandOutcome(SceneApplied{report->confirmSeconds, report->steps});
}

Result<CommandOutcome> desktop_icons(App& app, const DesktopIcons& c) {
    const ExecutorOps ops = executor_ops(app);
    if (c.save) {
        if (!ops.save_desktop_icons) return fail(not_built("--desktop-icons", "desktop integration"));
        auto saved = ops.save_desktop_icons();
        if (!saved) return fail(saved.error());
        return CommandOutcome(IconsDone{*saved, std::nullopt});
    }
    if (!ops.restore_desktop_icons) return fail(not_built("--desktop-icons", "desktop integration"));
    auto restored = ops.restore_desktop_icons();
    if (!restored) return fail(restored.error());
    if (!*restored) return fail(std::string("Turn off \"Auto arrange icons\" on the desktop first"));
    return CommandOutcome(IconsDone{std::nullopt, **restored});
}

Result<CommandOutcome> open_help(App& app) {
    const std::string address = help_address(store::settings_snapshot(*app.state).language);
    if (auto opened = platform::shell_open(address); !opened)
        return fail(fmt::format("Cannot open the browser: {}", opened.error().text()));
    return CommandOutcome(Done{});
}

}  // namespace

Result<Restored> restore_profile_without_launch(App& app, std::string_view name, std::string_view source) {
    auto result = restore_without_launch(app, name);
    report_restore(app, name, source, result);
    if (!result) return fail(result.error());
    return Restored{result->moved, result->launched, result->skipped, result->missing};
}

std::string_view source_tag(CommandSource source) {
    return source == CommandSource::cli ? "cli" : "mcp";
}

void plug_executor_ops(ExecutorSlot& slot, const std::function<void(ExecutorOps&)>& fill) {
    std::lock_guard lock(slot.mutex);
    fill(slot.ops);
}

std::optional<std::uint32_t> resolve_input_code(std::string_view raw,
                                                const std::vector<std::pair<std::string, std::uint32_t>>& presets) {
    const std::string_view text = trim_white_space(raw);
    if (text.empty() || count_scalars(text) > 64 || has_control_chars(text)) return std::nullopt;
    for (const auto& [name, value] : presets)
        if (equals_ignore_ascii_case(name, text)) return value;
    std::string word;
    for (char c : text)
        if (is_ascii_letter(static_cast<unsigned char>(c)) || is_ascii_digit(static_cast<unsigned char>(c)))
            word.push_back(ascii_lower(c));
    for (const auto& [w, code] : kInputWords)
        if (w == word) return code;
    std::uint32_t n = 0;
    auto digit_value = [](char c, bool hex) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    const bool hex = (text.starts_with("0x") || text.starts_with("0X")) && text.size() >= 3 && text.size() <= 6;
    std::string_view digits = text;
    if (hex) {
        digits.remove_prefix(2);
        if (digits.starts_with("+")) digits.remove_prefix(1);
    }
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    for (char c : digits) {
        const int d = digit_value(c, hex);
        if (d < 0) return std::nullopt;
        n = n * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
    if (n < 1 || n > 255) return std::nullopt;
    return n;
}

std::string help_address(std::string_view language) {
    std::string_view page = "en";
    for (auto l : kHelpLanguages)
        if (equals_ignore_ascii_case(l, language)) {
            page = l;
            break;
        }
    return fmt::format("{}{}/#faq", kHelpRoot, page);
}

Result<CommandOutcome> execute_command(App& app, const CliCommand& command, CommandSource source) {
    return std::visit(
        [&](const auto& c) -> Result<CommandOutcome> {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, RestoreWindowProfile>) return restore_window_profile(app, c, source);
            if constexpr (std::is_same_v<C, ApplyDisplayProfile>) return apply_display_profile(app, c, source);
            if constexpr (std::is_same_v<C, UndoRestore>) {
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
                if (auto written = export_profile_list(*app.state, c.out); !written) return fail(written.error());
                return CommandOutcome(Done{});
            }
            if constexpr (std::is_same_v<C, Help>) return open_help(app);
        },
        command);
}

}  // namespace corvane::shell
