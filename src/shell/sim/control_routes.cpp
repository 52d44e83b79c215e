#include "shell/sim/control_routes.h"

#include <cstdint>
#include <mutex>
#include <stdexcept>

#include "automation/actions.h"
#include "image/decode_budget.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "platform/sim/control.h"
#include "platform/sim/file_dialog_script.h"
#include "platform/sim/shell_open_log.h"
#include "platform/sim/ui_sim.h"
#include "shell/app.h"
#include "shell/autostart.h"
#include "shell/app_context.h"
#include "shell/command_line.h"
#include "shell/dispatcher.h"
#include "shell/main_window.h"
#include "shell/windows.h"
#include "shell/single_instance.h"
#include "shell/tray.h"
#include "text/remote_action.h"

namespace corvane::shell {
namespace {

using platform::sim::ControlRequest;
using platform::sim::ControlResponse;

ControlResponse bad_request(std::string text) {
    json::Object o;
    o.emplace_back("error", std::move(text));
    return {400, json::to_compact(json::Value(std::move(o)))};
}

ControlResponse ok(json::Value v) {
    return {200, json::to_compact(v)};
}

json::Value strings(const std::vector<std::string>& list) {
    json::Array a;
    for (const auto& s : list)
        a.emplace_back(s);
    return json::Value(std::move(a));
}

ControlResponse get_tray(App& app, const ControlRequest&) {
    auto icon = tray_icon(app.tray);
    if (!icon) return {404, R"({"error":"There is no tray icon."})"};
    return {200, tray_icon_json(*icon)};
}

ControlResponse click_tray_item(App& app, const ControlRequest& req) {
    auto body = json::parse(req.body);
    const json::Value* id = body ? body->find("id") : nullptr;
    if (!id || !id->is_string()) return bad_request("The body must be {\"id\": \"<menu item id>\"}.");
    json::Object o;
    o.emplace_back("handled", on_tray_menu_event(app, id->as_string()));
    return ok(json::Value(std::move(o)));
}

ControlResponse click_tray_icon(App& app, const ControlRequest& req) {
    auto body = json::parse(req.body);
    const json::Value* click = body ? body->find("click") : nullptr;
    if (!click || !click->is_string() || (click->as_string() != "left" && click->as_string() != "double"))
        return bad_request("The body must be {\"click\": \"left\" or \"double\", \"x\", \"y\"} (x and y optional).");
    double at[2] = {0, 0};
    const char* names[] = {"x", "y"};
    for (int i = 0; i < 2; ++i) {
        const json::Value* v = body->find(names[i]);
        if (!v) continue;
        if (!v->is_number()) return bad_request("The click's x and y must be numbers.");
        at[i] = v->kind() == json::Kind::floating       ? v->as_double()
                : v->kind() == json::Kind::integer      ? static_cast<double>(v->as_i64())
                                                        : static_cast<double>(v->as_u64());
    }
    on_tray_icon_event(app, click->as_string() == "left" ? TrayClick::left : TrayClick::double_left, at[0], at[1]);
    return ok(json::Value(json::Object{}));
}

// The user uses the main window's close button: {"closed": whether the window went (and the program
// with it)}. A close that is asked about or sent to the tray leaves the window open.
ControlResponse close_main_window(App& app, const ControlRequest&) {
    const bool closes = on_main_window_close_requested(app);
    if (closes) {
        const WindowHost host = window_host(app.windows);
        if (host.close) (void)host.close(kMainLabel);
        on_main_window_destroyed(app);
    }
    json::Object o;
    o.emplace_back("closed", closes);
    return ok(json::Value(std::move(o)));
}

// The user minimises, maximises or restores the main window: {"minimized"?, "maximized"?} booleans.
ControlResponse set_main_window_state(App& app, const ControlRequest& req) {
    auto body = json::parse(req.body);
    if (!body || !body->is_object()) return bad_request("The body must be {\"minimized\"?, \"maximized\"?} with booleans.");
    const json::Value* minimized = body->find("minimized");
    const json::Value* maximized = body->find("maximized");
    if ((minimized && !minimized->is_bool()) || (maximized && !maximized->is_bool()))
        return bad_request("The body must be {\"minimized\"?, \"maximized\"?} with booleans.");
    const WindowHost host = window_host(app.windows);
    if (!host.exists || !host.exists(kMainLabel)) return {404, R"({"error":"There is no main window."})"};
    if (minimized && minimized->as_bool() && host.minimize) (void)host.minimize(kMainLabel);
    if (minimized && !minimized->as_bool() && host.unminimize) (void)host.unminimize(kMainLabel);
    if (maximized && host.maximize && maximized->as_bool()) (void)host.maximize(kMainLabel);
    if (maximized && !maximized->as_bool() && host.unmaximize) (void)host.unmaximize(kMainLabel);
    return ok(json::Value(json::Object{}));
}

ControlResponse get_second_starts(App& app, const ControlRequest&) {
    json::Array starts;
    for (const auto& s : second_starts(app))
        starts.push_back(strings(s));
    json::Object o;
    o.emplace_back("starts", std::move(starts));
    return ok(json::Value(std::move(o)));
}

ControlResponse queue_answers(const ControlRequest& req) {
    auto body = json::parse(req.body);
    const json::Value* answers = body ? body->find("answers") : nullptr;
    if (!answers || !answers->is_array())
        return bad_request("The body must be {\"answers\": [path or null, ...]}.");
    for (const auto& a : answers->as_array())
        if (!a.is_null() && !a.is_string()) return bad_request("Each answer must be a path text or null.");
    for (const auto& a : answers->as_array())
        platform::sim::queue_dialog_answer(a.is_null() ? std::nullopt : std::optional<std::string>(a.as_string()));
    return ok(json::Value(json::Object{}));
}

ControlResponse get_dialog_requests(const ControlRequest&) {
    json::Array list;
    for (const auto& r : platform::sim::dialog_requests()) {
        json::Object o;
        o.emplace_back("kind", platform::sim::dialog_kind_word(r.kind));
        o.emplace_back("title", r.title);
        o.emplace_back("defaultPath", r.default_path);
        o.emplace_back("owner", json::Value(r.owner));
        list.emplace_back(std::move(o));
    }
    json::Object o;
    o.emplace_back("requests", std::move(list));
    return ok(json::Value(std::move(o)));
}

ControlResponse get_opened(const ControlRequest&) {
    json::Object o;
    o.emplace_back("opened", strings(platform::sim::opened_targets()));
    return ok(json::Value(std::move(o)));
}

ControlResponse get_autostart(const ControlRequest&) {
    auto enabled = autostart_is_enabled();
    if (!enabled) return {500, json::to_compact(json::Value(json::Object{{"error", enabled.error()}}))};
    json::Object o;
    o.emplace_back("enabled", *enabled);
    return ok(json::Value(std::move(o)));
}

// Makes a command's body throw from now on, as a body with a fault would: the way a test process sees the
// wrapper's internal-failure path.
ControlResponse inject_command_fault(App& app, const ControlRequest& req) {
    auto body = json::parse(req.body);
    const json::Value* command = body ? body->find("command") : nullptr;
    if (!command || !command->is_string())
        return bad_request("The body must be {\"command\": \"<page command>\"}.");
    const std::string name = command->as_string();
    CommandRow row;
    {
        std::lock_guard lock(app.commands.mutex);
        auto it = app.commands.rows.find(name);
        if (it == app.commands.rows.end()) return bad_request("There is no page command " + name + ".");
        row = *it->second;
    }
    // The arguments are still read as before; only the body fails, as a faulty body of any command
    // would: logged and leaving a crash note.
    row.crash_note = true;
    row.failure_line = true;
    row.prepare = [name, read = row.prepare](const CommandArgs& args) -> Result<CommandBody> {
        auto body = read(args);
        if (!body) return body;
        return CommandBody([name]() -> Result<Answer> { throw std::runtime_error("fault injected into " + name); });
    };
    register_command_rows(app.commands, {std::move(row)});
    return ok(json::Value(json::Object{}));
}

// The program's lists of entry points, as a test process needs them to know that it drives each one:
// the page commands with whether the main window may call them, the action ids, the phone's actions and
// the options of the command line (the parser's own table).
ControlResponse get_entry_points(const ControlRequest&) {
    json::Array commands;
    for (std::string_view name : page_command_names()) {
        json::Object c;
        c.emplace_back("name", std::string(name));
        c.emplace_back("permitted", command_permitted(kMainLabel, name));
        commands.emplace_back(std::move(c));
    }
    json::Array actions;
    for (std::string_view id : automation::kActionIds)
        actions.emplace_back(std::string(id));
    json::Array phone;
    for (int kind = 0;; ++kind) {
        const std::string_view word = remote::remote_action_word(static_cast<remote::RemoteActionKind>(kind));
        if (word.empty()) break;
        phone.emplace_back(std::string(word));
    }
    json::Array options;
    for (const CommandLineOption& option : command_line_options()) {
        json::Object c;
        c.emplace_back("name", std::string(option.name));
        c.emplace_back("command", option.command);
        c.emplace_back("takesValue", option.takes_value);
        options.emplace_back(std::move(c));
    }
    json::Object o;
    o.emplace_back("pageCommands", std::move(commands));
    o.emplace_back("actions", std::move(actions));
    o.emplace_back("phoneActions", std::move(phone));
    o.emplace_back("commandLine", std::move(options));
    return ok(json::Value(std::move(o)));
}

// {"running": n, "pool": n, "pictures": {"holders": n, "waiting": n}}: the jobs of the command line and
// the tray (and the reports of rejected command lines) that have not ended yet. A command handed over by
// a second start answers nothing when it is done; a test process that must not overlap two commands
// waits for this to reach 0.
ControlResponse get_jobs(App& app, const ControlRequest&) {
    std::int64_t running = 0;
    {
        std::lock_guard lock(app.jobs.mutex);
        for (const auto& job : app.jobs.threads)
            if (!job.done->load()) ++running;
    }
    json::Object o;
    o.emplace_back("running", running);
    // Page commands and other work waiting for the pool or under way there.
    o.emplace_back("pool", static_cast<std::int64_t>(blocking_pool_jobs(app.pool)));
    // The picture paths that hold a share of the picture budget, and those waiting for one.
    const image::DecodeBudgetUse pictures = image::decode_budget_use(*app.picture_budget);
    o.emplace_back("pictures", json::Object{{"holders", static_cast<std::int64_t>(pictures.holders)},
                                            {"waiting", static_cast<std::int64_t>(pictures.waiting)}});
    return ok(json::Value(std::move(o)));
}

}  // namespace

void register_shell_control_routes(App& app) {
    using platform::sim::register_control_route;
    auto with_app = [&app](ControlResponse (*route)(App&, const ControlRequest&)) {
        return [&app, route](const ControlRequest& req) { return route(app, req); };
    };
    register_control_route("GET", "/shell/tray", with_app(get_tray));
    register_control_route("POST", "/shell/tray/click", with_app(click_tray_item));
    register_control_route("POST", "/shell/tray/icon", with_app(click_tray_icon));
    register_control_route("GET", "/shell/second-starts", with_app(get_second_starts));
    register_control_route("POST", "/shell/main-window/close", with_app(close_main_window));
    register_control_route("POST", "/shell/main-window/state", with_app(set_main_window_state));
    register_control_route("POST", "/shell/dialogs/answers", queue_answers);
    register_control_route("GET", "/shell/dialogs/requests", get_dialog_requests);
    register_control_route("GET", "/shell/opened", get_opened);
    register_control_route("GET", "/shell/autostart", get_autostart);
    register_control_route("POST", "/shell/commands/fault", with_app(inject_command_fault));
    register_control_route("GET", "/shell/entry-points", get_entry_points);
    register_control_route("GET", "/shell/jobs", with_app(get_jobs));
    platform::sim::register_ui_control_routes();
}

}  // namespace corvane::shell
