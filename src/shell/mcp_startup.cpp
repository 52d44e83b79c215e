/*
 * Connects the MCP server to the program. start_mcp_at_startup fills the unit's hooks with
 * settings, tool execution, time text, redaction and a thread spawner, registers the server's stop
 * as an exit step and starts it. Tool calls arrive through execute_tool. The four read-only tools
 * build their answers straight from the monitors, settings and restore history. Action tools are
 * turned into the matching command-line command, run by execute_command with the mcp source, and
 * the outcome is phrased in the tool's words.
 */
#include "shell/mcp_startup.h"

#include <fmt/format.h>

#include "automation/scenes.h"
#include "display/display_change.h"
#include "display/monitors.h"
#include "mcp/pipe_server.h"
#include "mcp/tool_answers.h"
#include "monitor_control/brightness_panel.h"
#include "monitor_control/ddc_access.h"
#include "monitor_control/input_switch.h"
#include "shell/app.h"
#include "shell/app_context.h"
#include "shell/app_info.h"
#include "shell/commands.h"
#include "shell/executor.h"
#include "shell/profile_list.h"
#include "shell/thread_census.h"
#include "store/settings_file.h"
#include "text/redaction.h"

namespace corvane::shell {
namespace {

using mcp::ToolResult;
using mcp::ToolSuccess;

// Monitors are numbered the same way as in the published state, so tool indexes match what the
// user sees.
std::vector<display::MonitorInfo> monitors_now(App& app) {
    return display::enumerate_monitors(display::monitor_numbering(app.state->published), &app.display->ddc);
}

ToolSuccess list_monitors(App& app) {
    auto monitors = monitors_now(app);
    // Brightness is filled in only when the display unit provides the hook.
    if (app.display->fill_monitor_brightness) app.display->fill_monitor_brightness(monitors);
    std::vector<mcp::MonitorRow> rows;
    for (const auto& m : monitors)
        rows.push_back({m.index, monitor_control::monitor_display_name(*app.state, m), m.width, m.height, m.x, m.y,
                        m.scale, m.refreshHz, m.orientation, m.primary, m.ddcSupported, m.brightness});
    return mcp::list_monitors_answer(rows);
}

ToolSuccess list_profiles(App& app) {
    const settings::Settings s = store::settings_snapshot(*app.state);
    const ProfileList list = build_profile_list(s, std::string(kAppVersion));
    std::vector<mcp::ProfileRow> windows, displays;
    for (const auto& p : list.windowProfiles)
        windows.push_back({p.name, p.hotkey});
    for (const auto& p : list.displayProfiles)
        displays.push_back({p.name, p.hotkey});
    return mcp::list_profiles_answer(windows, displays, automation::summarize_scenes(s.scenes));
}

ToolSuccess get_status(App& app) {
    std::optional<mcp::LastRestoreRow> last;
    {
        auto& history = app.window_profiles->history;
        std::lock_guard lock(history.any_mutex);
        // The two locks are taken one after the other and never held together.
        if (const auto& e = history.last_any)
            last = mcp::LastRestoreRow{e->time,     e->source,   e->profile,  e->ok,   e->moved,
                                       e->launched, e->skipped, e->missing, e->error};
    }
    bool undo = false;
    {
        auto& restore = *app.window_profiles->restore;
        std::lock_guard lock(restore.undo_mutex);
        undo = restore.undo.has_value();
    }
    return mcp::get_status_answer(kAppVersion, last, undo, display::display_change_pending(*app.display));
}

ToolSuccess monitor_inputs(App& app) {
    const auto monitors = monitors_now(app);
    const settings::Settings s = store::settings_snapshot(*app.state);
    std::vector<mcp::InputRow> rows;
    for (const auto& m : monitors) {
        auto code = monitor_control::ddc_probe(app.monitor_control->ddc, m.id);
        // A failed probe is tried once more. If both fail, the row keeps its input, name and
        // favourite empty.
        if (!code) code = monitor_control::ddc_probe(app.monitor_control->ddc, m.id);
        mcp::InputRow row{m.index, monitor_control::monitor_display_name(*app.state, m), std::nullopt, std::nullopt,
                          std::nullopt};
        if (code) {
            row.input = *code;
            row.inputName = monitor_control::input_source_name(*code);
            // The favourite is the first preset whose stable monitor id and input value both
            // match.
            for (const auto& preset : s.inputPresets)
                if (preset.monitor == m.stableId && preset.value == *code) {
                    row.favorite = preset.name;
                    break;
                }
        }
        rows.push_back(std::move(row));
    }
    return mcp::monitor_inputs_answer(rows);
}

// The command-line command with the same meaning as an action tool.
CliCommand command_of(const mcp::ToolCall& call) {
    // Any tool alternative not listed here becomes Help, whose outcome phrase does not recognise.
    return std::visit(
        [](const auto& c) -> CliCommand {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, mcp::ApplyWindowProfile>) return RestoreWindowProfile{c.name};
            else if constexpr (std::is_same_v<T, mcp::ApplyDisplayProfile>) return ApplyDisplayProfile{c.name};
            else if constexpr (std::is_same_v<T, mcp::UndoLastRestore>) return UndoRestore{};
            else if constexpr (std::is_same_v<T, mcp::MoveForegroundWindow>) return MoveForeground{c.monitor};
            else if constexpr (std::is_same_v<T, mcp::SetBrightness>) return Brightness{c.value, c.monitor};
            else if constexpr (std::is_same_v<T, mcp::ApplyScene>) return ApplyScene{c.name};
            else if constexpr (std::is_same_v<T, mcp::SwitchMonitorInput>) return SwitchInput{c.input, c.monitor};
            else return Help{};
        },
        call);
}

// The executor's outcome in the tool's words.
ToolResult phrase(const mcp::ToolCall& call, const CommandOutcome& outcome) {
    if (auto* r = std::get_if<Restored>(&outcome)) return mcp::window_profile_answer(r->moved, r->launched, r->skipped, r->missing);
    // Without a confirmation time from the outcome, the answer uses 15 seconds.
    if (auto* d = std::get_if<DisplayApplied>(&outcome)) return mcp::display_profile_answer(d->confirmSeconds.value_or(15));
    if (auto* u = std::get_if<Undone>(&outcome)) return mcp::undo_answer(u->windows);
    if (auto* m = std::get_if<Moved>(&outcome)) return mcp::move_window_answer(m->monitor, m->exe);
    if (auto* b = std::get_if<BrightnessSet>(&outcome))
        return mcp::brightness_answer(std::get<mcp::SetBrightness>(call).value, b->changed, b->total);
    if (auto* i = std::get_if<InputSwitched>(&outcome))
        return mcp::input_answer(i->monitor, i->value, i->previous, monitor_control::input_source_name(i->value));
    if (auto* s = std::get_if<SceneApplied>(&outcome)) return mcp::scene_answer(s->steps, s->confirmSeconds);
    // An outcome not matched above, such as the one Help gives, becomes a failed tool result.
    return fail("The command gave an answer this tool does not know.");
}

ToolResult execute_tool(App& app, const mcp::ToolCall& call) {
    // Indexes 0 to 3 are the read-only tools by their position in the ToolCall variant, so this
    // switch must follow the variant's order.
    switch (call.index()) {
        case 0:
            return list_monitors(app);
        case 1:
            return list_profiles(app);
        case 2:
            return get_status(app);
        case 3:
            return monitor_inputs(app);
        default:
            break;
    }
    auto outcome = execute_command(app, command_of(call), CommandSource::mcp);
    if (!outcome) return fail(outcome.error());
    return phrase(call, *outcome);
}

}  // namespace

void start_mcp_at_startup(App& app) {
    mcp::McpUnit& unit = *app.mcp;
    // The hook holds its own pointer to the state and reads a fresh snapshot on each call, so a
    // change to the enabled flag or the allowed tools is seen on the next call.
    unit.hooks.settings = [state = app.state] {
        const settings::McpSettings m = store::settings_snapshot(*state).mcp;
        return mcp::McpSwitch{m.enabled, m.allowedTools};
    };
    // The tool hook holds App by reference, so the server must be stopped before App goes away;
    // the exit step registered below does that.
    unit.hooks.execute_tool = [&app](const mcp::ToolCall& call) { return execute_tool(app, call); };
    unit.hooks.now_text = [] { return store::utc_now_iso(); };
    unit.hooks.redact = [](std::string_view text) { return redact_error_text(text); };
    unit.hooks.spawn = thread_spawner(app.census, "MCP connections and tools", unit.threads);
    // The stop step is registered before the server starts, so it is already in the exit sequence
    // by the time any connection thread is running.
    set_exit_step(app.exit, ExitStep::stop_mcp_server, [unit = app.mcp] { mcp::stop_mcp_server(unit); });
    mcp::start_mcp_server(app.mcp);
}

}  // namespace corvane::shell
