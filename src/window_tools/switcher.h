// The per-monitor window switcher: a translucent small window over the monitor under the pointer that
// lists its windows; further presses of the hotkey move the selection, releasing the hotkey's modifiers
// (watched by the page and by a key watcher thread) switches to the selected window. The page answers
// by navigating to its own page with "sel=", "pick=" or "close".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/cheatsheet.h"
#include "display/monitor_info.h"
#include "platform/clock.h"
#include "platform/geometry.h"
#include "platform/monitors.h"
#include "result.h"
#include "store/detached.h"
#include "window_profiles/window_list.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::window_tools {

inline constexpr std::string_view kSwitcherLabel = "overlay-switcher";
inline constexpr std::size_t kSwitcherMaxItems = 40;

struct SwitcherRecord {
    std::vector<platform::Hwnd> windows;
    std::vector<std::string> mods;
    platform::MonoTime openedAt{};
    std::uint32_t sel = 0;
};

// What the switcher needs of the shell, the desk and the other subsystems; filled by the shell, and by
// tests with recorders.
struct SwitcherOps {
    automation::SmallWindowOps windows;
    // Runs a script in a small window's page.
    std::function<Status(std::string_view label, std::string script)> eval;
    std::function<std::string(std::string_view)> percent_encode;
    std::function<std::vector<display::MonitorInfo>()> monitors;
    std::function<std::vector<window_profiles::WindowInfo>()> app_windows;
    std::function<std::optional<platform::PointL>()> cursor_pos;
    // The root of the foreground window (or the window itself), 0 when none.
    std::function<platform::Hwnd()> foreground_root;
    std::function<std::string(std::string_view exe_path)> icon_png;
    // GetAsyncKeyState of one virtual key: down.
    std::function<bool(std::uint32_t vk)> key_down;
    // A picked window: restore it when minimised, then bring it to the foreground (skipped when gone).
    std::function<void(platform::Hwnd)> activate;
    // Starts an unnamed short-lived thread; the error is why none started.
    std::function<Status(std::function<void()>)> spawn;
};

struct SwitcherState {
    std::shared_ptr<store::AppState> app;
    SwitcherOps ops;
    std::mutex mutex;
    std::optional<SwitcherRecord> record;
    // The delayed closes, picks and key watchers; the application waits for them before it goes.
    store::DetachedThreads threads;
};

// The modifier labels of the switcher's hotkey text: "alt", "ctrl", "shift", "super", sorted, once each.
std::vector<std::string> switcher_modifier_labels(std::string_view hotkey);

// The windows of one monitor (by GDI name) in list order, at most 40.
std::vector<window_profiles::WindowInfo> next_window_on_monitor(const std::vector<window_profiles::WindowInfo>& windows,
                                                                std::string_view monitor_id);

struct SwitcherItem {
    std::string exe, title, icon;
    bool min = false;
};
struct SwitcherPayload {
    std::string lang, theme, mon;
    std::uint32_t index = 0;
    std::uint32_t sel = 0;
    std::vector<std::string> mods;
    std::vector<SwitcherItem> items;
};
// The JSON of the page's address fragment (before percent-encoding): exe cut to 128 characters, title to
// 200, the monitor name to 80.
std::string switcher_payload_json(const SwitcherPayload& p);

// Opens the switcher on the monitor under the pointer, or moves the selection of the open one.
[[nodiscard]] Status show_window_switcher(const std::shared_ptr<SwitcherState>& s);
// The page's navigation to `address`: true lets it happen; the answers are carried out and refused.
bool handle_switcher_navigation(const std::shared_ptr<SwitcherState>& s, std::string_view address);
void on_switcher_focus_lost(const std::shared_ptr<SwitcherState>& s);
void pick_switcher_item(const std::shared_ptr<SwitcherState>& s, std::uint32_t index);
void close_window_switcher(const std::shared_ptr<SwitcherState>& s);
// The key watcher's body: polls every 30 ms until the state is gone or belongs to another opening,
// closes after 60 s, and picks once none of the hotkey's modifiers is down (not within 120 ms of opening).
void switcher_key_watcher(const std::shared_ptr<SwitcherState>& s, platform::MonoTime opened_at);

// The activation of a picked window on the desk: a window that still exists is restored when minimised
// and brought to the foreground; a closed one is skipped.
void activate_switcher_window(platform::Hwnd window);

}  // namespace corvane::window_tools
