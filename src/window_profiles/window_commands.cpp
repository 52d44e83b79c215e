/*
 * Builds the page commands that read and move live windows, and turns window records into the JSON
 * the page reads. window_command_rows packs the shared application and window-profile state into
 * one context that each row's handler receives; a handler checks its arguments first and only then
 * returns a deferred body, so a bad argument fails the command before any window work starts. The
 * bodies read the windows afresh each time they run, fill in program icons from the shared icon
 * cache for the running-programs list, and, for a move, resolve the window and the monitor against
 * one monitor numbering before sending the window.
 */
#include "window_profiles/window_commands.h"

#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "json/codec.h"
#include "store/sanitize_text.h"
#include "store/state.h"
#include "window_profiles/app_icon.h"
#include "window_profiles/windows_ops.h"

namespace corvane::window_profiles {

namespace {

// What every handler receives and what the bodies capture by value; copying it copies only the two
// shared pointers, so a body keeps both states alive after window_command_rows has returned.
struct WindowCommandContext {
    std::shared_ptr<store::AppState> state;
    std::shared_ptr<WindowProfilesState> wp;
};

}  // namespace

// One object per window, in list order; the handle goes out as a 64-bit integer, and exe is
// normalised while exePath keeps the path exactly as it was read.
json::Value windows_json(const std::vector<WindowInfo>& windows) {
    json::Array list;
    // One element per window, so the list is allocated once.
    list.reserve(windows.size());
    for (const WindowInfo& w : windows)
        list.push_back(json::Value(json::Object{{"hwnd", json::Value(std::int64_t{w.hwnd})},
                                                {"title", json::Value(w.title)},
                                                {"exe", json::Value(store::normalize_exe_name(w.exe))},
                                                {"exePath", json::Value(w.exePath)},
                                                {"className", json::Value(w.className)},
                                                {"monitorId", json::Value(w.monitor)},
                                                {"x", json::Value(w.x)},
                                                {"y", json::Value(w.y)},
                                                {"width", json::Value(w.width)},
                                                {"height", json::Value(w.height)},
                                                {"minimized", json::Value(w.minimized)},
                                                {"maximized", json::Value(w.maximized)},
                                                {"topmost", json::Value(w.topmost)}}));
    return json::Value(std::move(list));
}

// Sends only exe, the window count and the icon; exePath is used to find the icon and is left out
// of the object.
json::Value running_apps_json(const std::vector<RunningApp>& apps) {
    json::Array list;
    for (const RunningApp& a : apps)
        list.push_back(json::Value(json::Object{{"exe", json::Value(a.exe)},
                                                {"windows", json::Value(std::int64_t{a.windows})},
                                                {"icon", json::Value(a.icon)}}));
    return json::Value(std::move(list));
}

// Each row ties a command name to a handler that gets the shared context and the call's arguments
// and returns the body to run.
CommandRows window_command_rows(std::shared_ptr<store::AppState> state, std::shared_ptr<WindowProfilesState> wp) {
    const WindowCommandContext context{std::move(state), std::move(wp)};
    CommandRows rows;

    rows.push_back(make_row("list_windows", "corvane_lib::commands", context,
                            [](const WindowCommandContext&, const CommandArgs&) -> Result<CommandBody> {
                                // Uses nothing from the context; the window list is read when the
                                // body runs, not when the command is parsed.
                                return CommandBody([]() -> Result<Answer> { return Answer{windows_json(list_app_windows())}; });
                            }));

    rows.push_back(make_row("list_running_apps", "corvane_lib::commands13", context,
                            [](const WindowCommandContext& c, const CommandArgs&) -> Result<CommandBody> {
                                return CommandBody([c]() -> Result<Answer> {
                                    std::vector<RunningApp> apps = running_apps(list_app_windows());
                                    // Each program's icon is looked up by its path through the
                                    // icon cache shared by every call.
                                    for (RunningApp& a : apps) a.icon = app_icon_png(c.wp->icons, a.exePath);
                                    return Answer{running_apps_json(apps)};
                                });
                            }));

    rows.push_back(make_row("move_window_to_monitor", "corvane_lib::commands", context,
                            [](const WindowCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                // A missing hwnd fails the command before any body is built.
                                auto hv = args.required("hwnd");
                                if (!hv) return fail(hv.error());
                                // A signed 64-bit whole number; fractions, texts and larger numbers are refused.
                                if ((*hv)->kind() != json::Kind::integer)
                                    return fail(args.invalid("hwnd", json::type_error(**hv, "i64")));
                                // The integer-kind test above is what lets the capture below read
                                // this optional without testing it.
                                const std::optional<std::int64_t> hwnd = (*hv)->as_i64();
                                // monitorId must be text; its error is passed on unchanged.
                                auto id = args.text("monitorId");
                                if (!id) return fail(id.error());
                                // The checked handle and id are captured into the body, which runs
                                // later.
                                return CommandBody([c, hwnd = *hwnd, id = *id]() -> Result<Answer> {
                                    // The window is looked up again when the body runs, so a
                                    // window closed after the call was parsed fails here.
                                    auto target = check_target_window(hwnd);
                                    if (!target) return fail(target.error());
                                    // The numbering is worked out once from the published state
                                    // and given to both the id lookup and the move, so both read
                                    // the same monitor order.
                                    const display::MonitorNumbering numbering =
                                        display::monitor_numbering(c.state->published);
                                    auto monitor = display::monitor_by_id(id, numbering);
                                    if (!monitor) return fail(monitor.error());
                                    if (auto moved = send_window_to_monitor(*target, *monitor, numbering); !moved)
                                        return fail(moved.error());
                                    // Success carries an empty JSON value.
                                    return Answer{json::Value()};
                                });
                            }));
    return rows;
}

}  // namespace corvane::window_profiles
