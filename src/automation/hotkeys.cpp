/*
 * Rebuilds the program's global hotkeys from the current settings and exposes them to the settings
 * store. register_hotkeys holds the serving lock while it releases every shortcut and records the
 * wanted set. It then registers the items of four kinds in a fixed order: actions, window
 * profiles, input presets, scenes. A combination whose match key was already claimed is reported
 * instead of registered. Press callbacks hold only a weak pointer to the automation state, so a
 * press after that state is gone does nothing, and attach_hotkey_hooks wires the store's hooks to
 * the same lock and recorded set.
 */
#include "automation/hotkeys.h"
#include "automation/scenes.h"

#include <fmt/format.h>

#include <map>
#include <string>

#include "automation/hotkey_text.h"
#include "monitor_control/input_switch.h"
#include "monitor_control/monitor_control_state.h"
#include "store/logging.h"
#include "text/unicode.h"
#include "window_profiles/restore_requests.h"

namespace corvane::automation {
namespace {

constexpr std::string_view kHotkeysLog = "corvane_lib::hotkeys";

struct Item {
    std::string owner;
    std::string text;
};

// One kind of the registration order: its items, how its owner is named in messages, the name its
// problems are reported under, and what a press does.
struct Kind {
    std::vector<Item> items;
    // Only actions trim their text and skip a blank one; the other kinds register their text as
    // stored.
    bool trim;
    std::function<std::string(const std::string& owner)> owner_in_messages;
    std::function<std::string(const std::string& owner)> report_name;
    std::function<void(const std::string& owner)> on_press;
};

}  // namespace

store::HotkeySet wanted_hotkeys(const settings::Settings& s) {
    return store::hotkey_set_of(s);
}

void report_hotkey_problem(AutomationState& a, std::string_view report_name, std::string_view message) {
    CV_WARN(kHotkeysLog, "hotkey for {}: {}", report_name, message);
    report_action_result(a, report_name, fail(std::string(message)));
}

void register_hotkeys(const std::shared_ptr<AutomationState>& ap) {
    AutomationState& a = *ap;
    // Without a shortcut facility nothing is released or registered, and the recorded set stays as
    // it was.
    if (!a.shortcuts) return;
    auto lock = lock_serving(*a.shortcuts, a.registered_mutex);
    if (auto s = unregister_all_shortcuts(*a.shortcuts); !s) CV_WARN(kHotkeysLog, "cannot unregister hotkeys: {}", s.error());
    const store::HotkeySet wanted = wanted_hotkeys(store::settings_snapshot(*a.state));
    // The whole wanted set is recorded, including hotkeys that later fail to register or lose a
    // clash.
    a.registered = wanted;

    std::weak_ptr<AutomationState> weak = ap;
    // Wraps a handler that takes the shared state into one that takes only the owner, locking the
    // weak pointer at press time.
    auto with_state = [weak](auto f) {
        return [weak, f](const std::string& owner) {
            if (auto s = weak.lock()) f(s, owner);
        };
    };
    std::vector<Kind> kinds;
    {
        Kind k{{}, true, [](const std::string& o) { return o; }, [](const std::string& o) { return o; },
               with_state([](const std::shared_ptr<AutomationState>& s, const std::string& o) { spawn_action_thread(s, o); })};
        for (const auto& [id, text] : wanted.actions)
            k.items.push_back({id, text});
        kinds.push_back(std::move(k));
    }
    {
        Kind k{{}, false, [](const std::string& o) { return fmt::format("window profile \"{}\"", o); },
               [](const std::string&) { return std::string("restoreWindowLayout"); },
               with_state([](const std::shared_ptr<AutomationState>& s, const std::string& o) {
                   window_profiles::spawn_profile_restore(s->state, s->window_profiles, o, "hotkey");
               })};
        for (const auto& [name, text] : wanted.profiles)
            k.items.push_back({name, text});
        kinds.push_back(std::move(k));
    }
    {
        Kind k{{}, false, [](const std::string&) { return std::string("an input source hotkey"); },
               [](const std::string&) { return std::string("inputSwitch"); },
               with_state([](const std::shared_ptr<AutomationState>& s, const std::string& o) {
                   monitor_control::input_preset_hotkey_pressed(
                       monitor_control::input_hotkey_context(s->state, s->monitor_control), o, true);
               })};
        for (const auto& [id, text] : wanted.presets)
            k.items.push_back({id, text});
        kinds.push_back(std::move(k));
    }
    {
        Kind k{{}, false, [](const std::string&) { return std::string("a scene hotkey"); },
               [](const std::string&) { return std::string("applyScene"); },
               with_state([](const std::shared_ptr<AutomationState>& s, const std::string& o) {
                   spawn_scene_thread(s, o, true);
               })};
        for (const auto& [id, text] : wanted.scenes)
            k.items.push_back({id, text});
        kinds.push_back(std::move(k));
    }

    // Entries are added only after a successful registration, so a text that failed to register
    // does not block the same combination in a later kind. E.g. "Ctrl+Alt+K" and "alt+control+k"
    // share the match key "alt+ctrl+k", and the second is reported as already used.
    std::map<std::string, std::string> claimed;  // match key -> owner in messages
    for (const Kind& kind : kinds) {
        for (const Item& item : kind.items) {
            std::string text = kind.trim ? std::string(trim_white_space(item.text)) : item.text;
            if (kind.trim && text.empty()) continue;
            const std::string report = kind.report_name(item.owner);
            const std::string key = hotkey_match_key(text);
            if (auto it = claimed.find(key); it != claimed.end()) {
                report_hotkey_problem(a, report, fmt::format("Hotkey {} is already used by {}", text, it->second));
                continue;
            }
            auto shortcut = parse_shortcut(text);
            // A text that does not parse becomes a failed Status carrying the parse error, and it
            // takes the same reporting path as a rejected registration.
            Status registered = shortcut ? register_shortcut(*a.shortcuts, *shortcut,
                                                             [press = kind.on_press, owner = item.owner](ShortcutEvent e) {
                                                                 // Only press events start work; every other shortcut
                                                                 // event is ignored.
                                                                 if (e == ShortcutEvent::pressed) press(owner);
                                                             })
                                         : Status(fail(shortcut.error()));
            if (!registered) {
                report_hotkey_problem(a, report, fmt::format("Hotkey {} could not be registered: {}", text, registered.error()));
                continue;
            }
            claimed.emplace(key, kind.owner_in_messages(item.owner));
        }
    }
}

void attach_hotkey_hooks(const std::shared_ptr<AutomationState>& ap) {
    std::weak_ptr<AutomationState> weak = ap;
    // Reads the recorded set under the same lock that register_hotkeys takes, or under the bare
    // mutex when there is no shortcut facility; gives nothing once the state is gone.
    ap->state->hooks.registered_hotkeys = [weak]() -> std::optional<store::HotkeySet> {
        auto a = weak.lock();
        if (!a) return std::nullopt;
        std::unique_lock lock = a->shortcuts ? lock_serving(*a->shortcuts, a->registered_mutex)
                                             : std::unique_lock(a->registered_mutex);
        return a->registered;
    };
    // The store passed in is not used; re-registration reads the automation state's own store.
    ap->state->hooks.register_hotkeys = [weak](store::AppState&) {
        if (auto a = weak.lock()) register_hotkeys(a);
    };
}

}  // namespace corvane::automation
