// Named actions: the table of the 42 action ids, the dispatcher that checks an id and runs its body on
// the caller's thread, the target-window rule, the "action" and "title-button" thread bodies, the report
// of an action-like outcome as the event "action-run", and the page command `window_action`.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/cursor_lock.h"
#include "automation/global_shortcuts.h"
#include "automation/system_events.h"
#include "command_row.h"
#include "display/display_state.h"
#include "display/monitor_info.h"
#include "platform/geometry.h"
#include "platform/monitors.h"
#include "result.h"
#include "store/detached.h"
#include "store/settings_changes.h"
#include "store/state.h"

namespace corvane::monitor_control {
struct MonitorControlState;
}
namespace corvane::window_profiles {
struct WindowProfilesState;
}

namespace corvane::automation {

inline constexpr std::array<std::string_view, 42> kActionIds{
    "moveNextMonitor",  "movePrevMonitor",   "maximizeSpan",     "maximize",
    "minimize",         "center",            "snapLeft",         "snapRight",
    "snapTop",          "snapBottom",        "snapTopLeft",      "snapTopRight",
    "snapBottomLeft",   "snapBottomRight",   "snapLeftThird",    "snapCenterThird",
    "snapRightThird",   "snapLeftTwoThirds", "snapRightTwoThirds", "zoneNext",
    "zonePrev",         "toggleTopmost",     "gatherWindows",    "minimizeOthersOnMonitor",
    "cursorNextMonitor", "cursorLock",       "identifyMonitors", "toggleFocusFade",
    "blackoutOthers",   "brightnessUp",      "brightnessDown",   "nextWallpaper",
    "openApp",          "openPalette",       "toggleMonitorOff", "swapMonitorWindows",
    "showHotkeys",      "monitorSwitcher",   "resetDimming",     "brightnessPanel",
    "desktopIconsSave", "desktopIconsRestore"};

inline constexpr std::string_view kNoTargetWindow = "No target window: focus a window first";

// Sends a named event with a JSON payload (or "null") to every window; gives the shell's error text.
using EventEmitter = std::function<Status(std::string_view name, std::string payload_json)>;

struct CheatSheetState;
struct GameModeShared;
// The game-mode record and its worker queue, empty at start.
std::shared_ptr<GameModeShared> make_game_mode_shared();

// The automation subsystem of one running program. The shell makes the links to itself and to the other
// subsystems when it assembles the program, and checks there that none is missing; the links to the shell
// are emptied again when the program ends.
struct AutomationState {
    std::shared_ptr<store::AppState> state;
    std::shared_ptr<display::DisplayState> display;

    // Links to the shell; reached only under `links_mutex`, so that threads that outlive the shell (an
    // "action" thread still running at exit) find them empty instead of dangling.
    std::mutex links_mutex;
    EventEmitter emit;
    std::function<void()> show_main_window;
    // Starts a detached named thread; empty: a plain detached thread.
    std::function<Status(std::string name, std::function<void()> body)> spawn_detached;
    // The window switcher of the window tools.
    std::function<Status()> show_window_switcher;

    std::shared_ptr<GlobalShortcuts> shortcuts;
    // The hotkey set the last registration run worked from; none before the first run. Lock order: this
    // mutex, then the settings lock.
    std::mutex registered_mutex;
    std::optional<store::HotkeySet> registered;

    // Callees of other subsystems.
    std::function<void(std::int64_t ms)> extend_quiet_until;
    // Desktop integration: the quick save of the desktop icons and the restore of this monitor setup's
    // layout (failing when the desktop arranges its icons itself). Under `links_mutex`.
    std::function<Status()> save_desktop_icons;
    std::function<Status()> restore_desktop_icons;
    // Desktop integration: the next picture of the slideshow folder. Under `links_mutex`.
    std::function<Status()> next_wallpaper;
    // GetCursorPos: the position, or none when the system cannot give it.
    std::function<std::optional<platform::PointL>()> get_cursor_pos;

    std::shared_ptr<CheatSheetState> cheatsheet;
    // The cursor lock (cursorLock, the cursor thread, monitor changes and the exit).
    std::shared_ptr<CursorLockSlot> cursor_lock = std::make_shared<CursorLockSlot>();
    // The sending end of the condition rules' system events; filled once when their thread starts. The
    // hook thread's notification window sends display, power and unlock notifications through it.
    std::shared_ptr<SystemEventSlot> system_events = std::make_shared<SystemEventSlot>();

    // Window profiles (scene windows steps, captures, condition rules, profile hotkeys).
    std::shared_ptr<window_profiles::WindowProfilesState> window_profiles;
    // Brings the dimming and black-out overlays in line with the connected monitors (start-up).
    std::function<void(const std::vector<display::MonitorInfo>&)> sync_overlays;
    // One scene at a time: held from before a scene's first step until its event has gone out.
    std::mutex scene_lock;
    std::shared_ptr<GameModeShared> game = make_game_mode_shared();
    // Monitor control (brightness steps, setBrightness, setInputSource, input-preset hotkeys).
    std::shared_ptr<monitor_control::MonitorControlState> monitor_control;
    // The action, title-button, scene and game-mode threads; the application waits for them before it goes.
    store::DetachedThreads threads;
};

// Empties the links to the shell; the actions that need them then do nothing or fail as the program is
// closing.
void detach_links(AutomationState& a);
// Shows the main window through the link, when there is one.
void show_main_window(AutomationState& a);

bool is_action_id(std::string_view id);
// `Unknown action "{}"` with the id's control characters removed and cut after 64 characters.
std::string unknown_action_text(std::string_view id);

// Runs one action on the calling thread; `given` is the window a caller hands in (a title-bar button, a
// rule's window), otherwise the remembered target window is used.
[[nodiscard]] Status run_action(AutomationState& a, std::string_view id, std::optional<platform::Hwnd> given);
// The window a window action works on, or "No target window: focus a window first".
[[nodiscard]] Result<platform::Hwnd> target_window(AutomationState& a, std::optional<platform::Hwnd> given);

// Starts a detached "action" thread that runs the action and reports every outcome.
void spawn_action_thread(const std::shared_ptr<AutomationState>& a, std::string id);
void run_action_and_report(AutomationState& a, const std::string& id);
// The "title-button" body: the action on the button's window; only a failure is reported.
void run_action_thread(AutomationState& a, const std::string& id, platform::Hwnd window);

// Logs a failure (warn "action {} failed: {}", the text redacted) and emits "action-run" {action, ok,
// error} with the text as given; `error` is left out on success. Never fails.
void report_action_result(const EventEmitter& emit, std::string_view name, const Status& result);
void report_action_result(AutomationState& a, std::string_view name, const Status& result);
// Emits an event without payload.
[[nodiscard]] Status emit_app_event(AutomationState& a, std::string_view name);

// Puts a window on top of the others, or takes it off when it is already there (the toggleTopmost action
// and the extra taskbars' button menu).
[[nodiscard]] Status toggle_topmost(platform::Hwnd hwnd);

// The page command `window_action`.
CommandRows action_command_rows(std::shared_ptr<AutomationState> a);

}  // namespace corvane::automation
