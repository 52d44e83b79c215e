#include "shell/tray.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "automation/actions.h"
#include "json/value.h"
#include "json/writer.h"
#include "shell/app_context.h"
#include "shell/app.h"
#include "shell/event_loop.h"
#include "shell/exit.h"
#include "shell/windows.h"
#include "store/logging.h"
#include "text/unicode.h"

namespace corvane::shell {
namespace {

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
    std::function<TrayInputs()> source;
    {
        std::lock_guard lock(tray.inputs_mutex);
        source = tray.inputs_source;
    }
    return source ? source() : TrayInputs{};
}

const TrayEntry* find_entry(const std::vector<TrayEntry>& entries, std::string_view id) {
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
    for (const auto& [k, text] : kLabelDefaults)
        if (k == key) return std::string(text);
    return {};
}

std::string tray_menu_text(std::string_view name, std::string_view hotkey) {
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
        const std::string& binding = p.bindToTopology ? *p.bindToTopology : p.fingerprint;
        auto& group = inputs.fingerprint && binding == *inputs.fingerprint ? first : rest;
        group.emplace_back(p.name, tray_menu_text(p.name, p.hotkey));
    }
    first.insert(first.end(), rest.begin(), rest.end());

    std::vector<TrayEntry> profiles;
    if (s.displayProfiles.empty())
        profiles.push_back(item("noop-profiles", label("none"), false));
    for (std::size_t i = 0; i < s.displayProfiles.size() && i < kMaxProfiles; ++i)
        profiles.push_back(item("profile:" + s.displayProfiles[i].name, s.displayProfiles[i].name));

    std::vector<TrayEntry> monitors;
    if (!inputs.monitors || inputs.monitors->empty()) {
        monitors.push_back(item("noop-monitors", label("none"), false));
    } else {
        const auto& targets = *inputs.monitors;
        const auto active =
            std::count_if(targets.begin(), targets.end(), [](const auto& t) { return t.active; });
        for (std::size_t i = 0; i < targets.size() && i < kMaxMonitors; ++i) {
            const auto& t = targets[i];
            auto named = s.monitorNames.find(t.key);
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
        root.insert(root.begin() + 6, submenu("scenes", label("scenes"), std::move(scenes)));
    }
    return root;
}

Result<std::vector<TrayEntry>> build_tray_menu(App& app) {
    TrayInputs inputs = current_inputs(app.tray);
    if (!app.state) return fail("The settings are not loaded");
    return build_tray_menu_from(app.tray, store::settings_snapshot(*app.state), inputs);
}

void create_tray_icon(App& app) {
    TrayState& tray = app.tray;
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
    const std::uint64_t request = tray.request_counter.fetch_add(1);
    auto menu = build_tray_menu(app);
    if (!menu) {
        CV_WARN("corvane_lib::tray", "cannot rebuild the tray menu: {}", menu.error());
        return;
    }
    std::lock_guard lock(tray.icon_mutex);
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
    tray.last_applied = 0;
    tray.request_counter.store(0);
}

namespace {

// The tray items that run a named action on an "action" thread, reported like a hotkey press.
std::optional<std::string_view> tray_item_action(std::string_view id) {
    static constexpr std::pair<std::string_view, std::string_view> items[] = {
        {"fade", "toggleFocusFade"},       {"identify", "identifyMonitors"},         {"dim-reset", "resetDimming"},
        {"icons-save", "desktopIconsSave"}, {"icons-restore", "desktopIconsRestore"}};
    for (const auto& [item, action] : items)
        if (item == id) return action;
    return std::nullopt;
}

}  // namespace

bool on_tray_menu_event(App& app, std::string_view id) {
    TrayState& tray = app.tray;
    {
        std::lock_guard lock(tray.icon_mutex);
        if (!tray.icon) return false;
        const TrayEntry* entry = find_entry(tray.icon->menu, id);
        if (!entry || entry->kind == Kind::submenu || !entry->enabled) return false;
    }
    if (id == "open") {
        post_to_main(app.loop, [&app] { show_main_window(app.windows); });
    } else if (id == "quit") {
        post_to_main(app.loop, [&app] {
            run_exit_sequence(app.exit);
            request_exit(app.loop, 0);
        });
    } else if (auto action = tray_item_action(id)) {
        automation::spawn_action_thread(app.automation, std::string(*action));
    } else {
        CV_INFO("corvane_lib::tray", "tray item {} is not available in this build", id);
    }
    return true;
}

void on_tray_icon_event(App& app, TrayClick click) {
    if (click == TrayClick::double_left) {
        post_to_main(app.loop, [&app] { show_main_window(app.windows); });
        return;
    }
    const bool opens_window = !app.state->published.tray_click_opens_panel.load();
    if (opens_window)
        post_to_main(app.loop, [&app] { show_main_window(app.windows); });
    else
        CV_INFO("corvane_lib::tray", "the brightness panel is not available in this build");
}

std::string tray_icon_json(const TrayIcon& icon) {
    json::Object o;
    o.emplace_back("id", icon.id);
    o.emplace_back("tooltip", icon.tooltip);
    json::Array menu;
    for (const auto& e : icon.menu)
        menu.push_back(entry_json(e));
    o.emplace_back("menu", std::move(menu));
    return json::to_compact(json::Value(std::move(o)));
}

}  // namespace corvane::shell
