/*
 * Keeps the shell's tray icon and builds its menu. build_tray_menu_from turns a settings snapshot
 * and the live inputs into a tree of entries; create_tray_icon installs that tree and
 * refresh_tray_menu replaces it. Clicks come back through on_tray_menu_event, which acts only on
 * ids that are present and enabled in the menu shown now, and through on_tray_icon_event, which
 * chooses between the main window and the brightness panel. Each TrayState mutex guards one part,
 * and callbacks are copied out under their lock and called after it is released.
 */
#include "shell/tray.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <atomic>
#include <map>
#include <mutex>

#include "automation/actions.h"
#include "json/value.h"
#include "json/writer.h"
#include "shell/app_context.h"
#include "shell/app.h"
#include "shell/event_loop.h"
#include "shell/dispatcher.h"
#include "shell/exit.h"
#include "shell/jobs.h"
#include "shell/windows.h"
#include "store/logging.h"
#include "text/unicode.h"

namespace corvane::shell {
namespace {

// The keys that set_tray_labels accepts, each with the text used while no custom label is set.
constexpr std::pair<std::string_view, std::string_view> kLabelDefaults[] = {
    {"open", "Open Tessaly"},
    {"identify", "Identify monitors"},
    {"monitors", "Monitors"},
    {"profiles", "Display profiles"},
    {"layouts", "Window profiles"},
    {"none", "(none)"},
    {"fade", "Focus fade"},
    {"quit", "Quit"},
    {"undo", "Undo last restore"},
    {"scenes", "Scenes"},
    {"dimReset", "Turn off dimming"},
    {"icons", "Desktop icons"},
    {"iconsSave", "Save icon positions"},
    {"iconsRestore", "Restore icon positions"},
};

// Caps on the length of each submenu; entries past a cap are left out of the menu.
constexpr std::size_t kMaxProfiles = 50;
constexpr std::size_t kMaxMonitors = 16;
constexpr std::size_t kMaxScenes = 50;

using Kind = TrayEntry::Kind;

TrayEntry item(std::string id, std::string text, bool enabled = true) {
    return {Kind::item, std::move(id), std::move(text), enabled, false, {}};
}
TrayEntry check(std::string id, std::string text, bool enabled, bool checked) {
    return {Kind::check, std::move(id), std::move(text), enabled, checked, {}};
}
TrayEntry submenu(std::string id, std::string text, std::vector<TrayEntry> children) {
    return {Kind::submenu, std::move(id), std::move(text), true, false, std::move(children)};
}
TrayEntry separator() {
    return {Kind::separator, {}, {}, true, false, {}};
}

TrayInputs current_inputs(TrayState& tray) {
    // The source is copied under the lock and called after it, so a slow source does not hold
    // inputs_mutex and can be replaced in the meantime. With no source set, the inputs are empty.
    std::function<TrayInputs()> source;
    {
        std::lock_guard lock(tray.inputs_mutex);
        source = tray.inputs_source;
    }
    return source ? source() : TrayInputs{};
}

const TrayEntry* find_entry(const std::vector<TrayEntry>& entries, std::string_view id) {
    // Searches depth-first in menu order: the first entry with this id wins, and separators never
    // match.
    for (const auto& e : entries) {
        if (e.kind != Kind::separator && e.id == id) return &e;
        if (const TrayEntry* inner = find_entry(e.children, id)) return inner;
    }
    return nullptr;
}

json::Value entry_json(const TrayEntry& e) {
    json::Object o;
    const char* kind = e.kind == Kind::submenu     ? "submenu"
                       : e.kind == Kind::check     ? "check"
                       : e.kind == Kind::separator ? "separator"
                                                   : "item";
    o.emplace_back("kind", kind);
    // A separator is written as its kind alone.
    if (e.kind != Kind::separator) {
        o.emplace_back("id", e.id);
        o.emplace_back("text", e.text);
        o.emplace_back("enabled", e.enabled);
    }
    if (e.kind == Kind::check) o.emplace_back("checked", e.checked);
    if (e.kind == Kind::submenu) {
        json::Array children;
        for (const auto& c : e.children)
            children.push_back(entry_json(c));
        o.emplace_back("children", std::move(children));
    }
    return json::Value(std::move(o));
}

}  // namespace

void set_tray_inputs_source(TrayState& tray, std::function<TrayInputs()> source) {
    std::lock_guard lock(tray.inputs_mutex);
    tray.inputs_source = std::move(source);
}

std::string tray_label_or_default(TrayState& tray, std::string_view key) {
    {
        std::lock_guard lock(tray.labels_mutex);
        auto it = tray.labels.find(std::string(key));
        if (it != tray.labels.end()) return it->second;
    }
    // A custom label takes precedence. An unknown key with no custom label gives an empty string.
    for (const auto& [k, text] : kLabelDefaults)
        if (k == key) return std::string(text);
    return {};
}

std::string tray_menu_text(std::string_view name, std::string_view hotkey) {
    // "Work" with the hotkey " Ctrl+1 " gives "Work\tCtrl+1"; a blank hotkey gives the name alone.
    std::string_view trimmed = trim_white_space(hotkey);
    std::string text(name);
    if (!trimmed.empty()) {
        text.push_back('\t');
        text.append(trimmed);
    }
    return text;
}

std::vector<TrayEntry> build_tray_menu_from(TrayState& tray, const settings::Settings& s,
                                            const TrayInputs& inputs) {
    auto label = [&tray](std::string_view key) { return tray_label_or_default(tray, key); };
    // Profiles bound to the monitors connected now come first, each group in settings order.
    std::vector<std::pair<std::string, std::string>> first, rest;
    for (const auto& p : s.windowProfiles) {
        // A profile's binding is bindToTopology when that is set, otherwise its own fingerprint.
        // When the inputs carry no fingerprint, every profile goes to the second group.
        const std::string& binding = p.bindToTopology ? *p.bindToTopology : p.fingerprint;
        auto& group = inputs.fingerprint && binding == *inputs.fingerprint ? first : rest;
        group.emplace_back(p.name, tray_menu_text(p.name, p.hotkey));
    }
    // first now holds all window profiles with the bound ones ahead, so the cap below cuts unbound
    // profiles first.
    first.insert(first.end(), rest.begin(), rest.end());

    std::vector<TrayEntry> profiles;
    if (s.displayProfiles.empty())
        profiles.push_back(item("noop-profiles", label("none"), false));
    // Display profiles are listed by name only, with no hotkey text, and at most 50 of them.
    for (std::size_t i = 0; i < s.displayProfiles.size() && i < kMaxProfiles; ++i)
        profiles.push_back(item("profile:" + s.displayProfiles[i].name, s.displayProfiles[i].name));

    std::vector<TrayEntry> monitors;
    if (!inputs.monitors || inputs.monitors->empty()) {
        monitors.push_back(item("noop-monitors", label("none"), false));
    } else {
        const auto& targets = *inputs.monitors;
        const auto active =
            std::count_if(targets.begin(), targets.end(), [](const auto& t) { return t.active; });
        // A monitor can be unchecked only while another monitor is active. With one active
        // monitor, that monitor's entry is disabled while the inactive ones stay enabled, so the
        // last active display cannot be switched off from this menu.
        for (std::size_t i = 0; i < targets.size() && i < kMaxMonitors; ++i) {
            const auto& t = targets[i];
            auto named = s.monitorNames.find(t.key);
            // A non-empty name from the settings replaces the system's name, giving text such as
            // "2. Left".
            const std::string& name =
                named != s.monitorNames.end() && !named->second.empty() ? named->second : t.name;
            monitors.push_back(check("mon:" + t.key, std::to_string(t.index) + ". " + name,
                                     active >= 2 || !t.active, t.active));
        }
    }

    std::vector<TrayEntry> layouts;
    if (first.empty()) {
        layouts.push_back(item("noop-layouts", label("none"), false));
    } else {
        for (std::size_t i = 0; i < first.size() && i < kMaxProfiles; ++i)
            layouts.push_back(item("layout:" + first[i].first, first[i].second));
        // The undo entry appears only when at least one window profile is listed.
        layouts.push_back(separator());
        layouts.push_back(item("layout-undo", label("undo")));
    }

    std::vector<TrayEntry> root;
    root.push_back(item("open", label("open")));
    root.push_back(item("identify", label("identify")));
    root.push_back(separator());
    root.push_back(submenu("monitors", label("monitors"), std::move(monitors)));
    root.push_back(submenu("profiles", label("profiles"), std::move(profiles)));
    root.push_back(submenu("layouts", label("layouts"), std::move(layouts)));
    root.push_back(check("fade", label("fade"), true, s.focusFade.enabled));
    root.push_back(item("dim-reset", label("dimReset")));
    root.push_back(submenu("icons", label("icons"),
                           {item("icons-save", label("iconsSave")),
                            item("icons-restore", label("iconsRestore"))}));
    root.push_back(separator());
    root.push_back(item("quit", label("quit")));

    if (!s.scenes.empty()) {
        std::vector<TrayEntry> scenes;
        for (std::size_t i = 0; i < s.scenes.size() && i < kMaxScenes; ++i)
            scenes.push_back(
                item("scene:" + s.scenes[i].id, tray_menu_text(s.scenes[i].name, s.scenes[i].hotkey)));
        // Index 6 is right after the layouts submenu, so scenes sit between it and the focus-fade
        // check. With no scenes, the submenu is left out.
        root.insert(root.begin() + 6, submenu("scenes", label("scenes"), std::move(scenes)));
    }
    return root;
}

Result<std::vector<TrayEntry>> build_tray_menu(App& app) {
    // The inputs are read before the settings check. The settings are taken as one snapshot, so
    // the menu reflects a single state.
    TrayInputs inputs = current_inputs(app.tray);
    if (!app.state) return fail("The settings are not loaded");
    return build_tray_menu_from(app.tray, store::settings_snapshot(*app.state), inputs);
}

void create_tray_icon(App& app) {
    TrayState& tray = app.tray;
    // The menu is built before icon_mutex is taken. On failure no icon is created, so later
    // refreshes return at once.
    auto menu = build_tray_menu(app);
    if (!menu) {
        CV_ERROR("corvane_lib", "cannot create the tray icon: {}", menu.error());
        return;
    }
    std::lock_guard lock(tray.icon_mutex);
    tray.icon = TrayIcon{std::string(kTrayId), std::string(kProductName), std::move(*menu)};
}

void refresh_tray_menu(App& app) {
    TrayState& tray = app.tray;
    {
        std::lock_guard lock(tray.icon_mutex);
        if (!tray.icon) return;
    }
    // Each refresh takes a number before it builds, so builds may overlap. If one refresh takes 5
    // and a later one takes 6, and 6 is applied first, then 5 is dropped when it finishes because
    // 5 < last_applied.
    const std::uint64_t request = tray.request_counter.fetch_add(1);
    auto menu = build_tray_menu(app);
    if (!menu) {
        CV_WARN("corvane_lib::tray", "cannot rebuild the tray menu: {}", menu.error());
        return;
    }
    std::lock_guard lock(tray.icon_mutex);
    // A menu finished after the icon was removed is dropped as well.
    if (request < tray.last_applied || !tray.icon) return;
    tray.last_applied = request;
    tray.icon->menu = std::move(*menu);
}

std::optional<TrayIcon> tray_icon(TrayState& tray) {
    std::lock_guard lock(tray.icon_mutex);
    return tray.icon;
}

void remove_tray_icon(TrayState& tray) {
    std::lock_guard lock(tray.icon_mutex);
    tray.icon.reset();
    // The counters restart with the icon, so the next icon's first refresh, numbered 0, passes the
    // check against last_applied.
    tray.last_applied = 0;
    tray.request_counter.store(0);
}

void plug_tray_hooks(TrayState& tray, const std::function<void(TrayHooks&)>& fill) {
    std::lock_guard lock(tray.hooks_mutex);
    // fill runs while hooks_mutex is held, so it must not call anything here that takes the same
    // lock, such as on_tray_icon_event.
    fill(tray.hooks);
}

Status set_tray_labels(App& app, const json::Value& labels) {
    std::vector<const json::Member*> members;
    for (const auto& m : labels.as_object())
        members.push_back(&m);
    // Members are checked in key order, so an error names the first bad key in that order,
    // whatever order the object has.
    std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    std::map<std::string, std::string> fresh;
    // Nothing changes until every member passes: one unknown key or one empty text rejects the
    // whole object, and the old labels stay.
    for (const json::Member* m : members) {
        const bool known = std::any_of(std::begin(kLabelDefaults), std::end(kLabelDefaults),
                                       [&](const auto& d) { return d.first == m->first; });
        if (!known)
            return fail(fmt::format("Unknown tray label \"{}\"", take_scalars(remove_control_chars(m->first), 32)));
        // A non-string value becomes empty and is rejected below. String text is trimmed, stripped
        // of control characters and cut to 64 scalars.
        const std::string text = m->second.is_string()
                                     ? std::string(take_scalars(remove_control_chars(trim_white_space(m->second.as_string())), 64))
                                     : std::string();
        if (text.empty()) return fail(std::string("Tray labels must not be empty"));
        fresh.emplace(m->first, text);
    }
    {
        std::lock_guard lock(app.tray.labels_mutex);
        // The whole map is replaced, so a key missing from this object goes back to its default
        // text.
        app.tray.labels = std::move(fresh);
    }
    refresh_tray_menu(app);
    return {};
}

namespace {

TrayHooks tray_hooks(TrayState& tray) {
    std::lock_guard lock(tray.hooks_mutex);
    return tray.hooks;
}

// A named action of the automation subsystem on its "action" thread, which reports its outcome.
void spawn_action(App& app, std::string_view action) {
    automation::spawn_action_thread(app.automation, std::string(action));
}

// A blocking piece of a click on a thread of its own; the item is not carried out when none starts.
void on_own_thread(App& app, std::string what, std::function<void()> body) {
    // The job gets an empty name, and its stop token is ignored, so the body runs to its end.
    auto started = start_job(app.jobs, "", [body = std::move(body)](std::stop_token) { body(); });
    if (!started) CV_WARN("corvane_lib::tray", "cannot carry out the tray item {}: {}", what, started.error());
}

}  // namespace

bool on_tray_menu_event(App& app, std::string_view id) {
    TrayState& tray = app.tray;
    {
        std::lock_guard lock(tray.icon_mutex);
        if (!tray.icon) return false;
        const TrayEntry* entry = find_entry(tray.icon->menu, id);
        // Only ids in the menu shown now are acted on. A click for an entry that a refresh removed
        // or disabled, or for a submenu, returns false.
        if (!entry || entry->kind == Kind::submenu || !entry->enabled) return false;
    }
    static constexpr std::pair<std::string_view, std::string_view> kActions[] = {
        {"fade", "toggleFocusFade"},         {"identify", "identifyMonitors"},
        {"dim-reset", "resetDimming"},       {"icons-save", "desktopIconsSave"},
        {"icons-restore", "desktopIconsRestore"},
    };
    if (id == "open") {
        // The window is shown on the main loop, not on the calling thread.
        post_to_main(app.loop, [&app] { show_main_window(app.windows); });
        return true;
    }
    if (id == "quit") {
        request_quit(app);
        return true;
    }
    for (const auto& [item, action] : kActions)
        if (id == item) {
            spawn_action(app, action);
            return true;
        }
    if (id == "layout-undo") {
        on_own_thread(app, std::string(id), [&app] { run_tray_undo(app); });
        return true;
    }
    // Every other id, such as the profile:, mon:, layout: and scene: entries, goes to
    // run_tray_command on a job thread with its full id.
    on_own_thread(app, std::string(id), [&app, id = std::string(id)] { run_tray_command(app, id); });
    return true;
}

void on_tray_icon_event(App& app, TrayClick click, double x, double y) {
    const TrayHooks hooks = tray_hooks(app.tray);
    if (click == TrayClick::double_left) {
        {
            std::lock_guard lock(app.tray.double_click_mutex);
            // The panel is closed and the main window shown whatever the close call returns.
            app.tray.last_double_click = platform::mono_now();
        }
        (void)hooks.close_brightness_panel();
        post_to_main(app.loop, [&app] { show_main_window(app.windows); });
        return;
    }
    // When clicks are set not to open the panel, a single click opens the main window instead.
    if (!app.state->published.tray_click_opens_panel.load()) {
        post_to_main(app.loop, [&app] { show_main_window(app.windows); });
        return;
    }
    // A click while the panel is open only closes it, so single clicks toggle the panel.
    if (hooks.close_brightness_panel()) return;
    // The click that took the focus from the panel, and so closed it, must not open it again.
    if (auto closed = hooks.brightness_panel_closed_at();
        closed && platform::mono_now() - *closed < std::chrono::milliseconds(350))
        return;
    // NaN becomes 0; other values are rounded and clamped, so 12.5 gives 13, -2.5 gives -3 and 3e9
    // gives 2147483647.
    auto whole = [](double v) -> std::int32_t {
        if (std::isnan(v)) return 0;
        const double r = std::round(v);  // halves away from zero
        if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
        if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
        return static_cast<std::int32_t>(r);
    };
    // The panel opens on a job thread with the coordinates fixed now; if opening fails, the main
    // window opens instead.
    on_own_thread(app, "brightness panel", [&app, open = hooks.open_brightness_panel, px = whole(x), py = whole(y)] {
        const Status opened = open(px, py);
        if (opened) return;
        CV_WARN("corvane_lib::brightness_panel", "brightness panel: {}", opened.error());
        post_to_main(app.loop, [&app] { show_main_window(app.windows); });
    });
}

std::string tray_icon_json(const TrayIcon& icon) {
    json::Object o;
    o.emplace_back("id", icon.id);
    o.emplace_back("tooltip", icon.tooltip);
    json::Array menu;
    for (const auto& e : icon.menu)
        menu.push_back(entry_json(e));
    o.emplace_back("menu", std::move(menu));
    // Written as compact JSON, with the menu tree nested as entry_json writes it.
    return json::to_compact(json::Value(std::move(o)));
}

}  // namespace corvane::shell
