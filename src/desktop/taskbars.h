// The program's own taskbars on the extra monitors: their configuration (taskbars15.json and the menu
// labels), the thread that owns the bars, and the screen reservations it registers with the shell
// (appbars15.json, so that a later run can remove what a run that died left behind).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "display/monitor_info.h"
#include "display/monitor_numbering.h"
#include "json/value.h"
#include "platform/monitors.h"
#include "result.h"
#include "settings/record.h"
#include "store/detached.h"

namespace corvane::desktop {

inline constexpr std::string_view kTaskbarConfigFileName = "taskbars15.json";
inline constexpr std::string_view kAppBarFileName = "appbars15.json";
inline constexpr std::string_view kTaskbarLog = "corvane_lib::taskbar15::imp";

struct TaskbarConfig {
    bool enabled = false;
    std::string position = "bottom";
    std::uint32_t height = 40;
    bool clock = true;
    std::map<std::string, bool> monitors;  // stableId -> shown; a missing monitor is shown
    bool operator==(const TaskbarConfig&) const = default;
};

TaskbarConfig default_taskbar_config();
// Position "top" or "bottom", height 28..64, monitor keys of 1 to 256 bytes without control
// characters, at most the 32 largest keys.
void sanitize_taskbar_config(TaskbarConfig& config);
// Whether a monitor gets a bar: never the primary one; others unless mapped to false.
bool taskbar_monitor_on(const TaskbarConfig& config, const display::MonitorInfo& monitor);

// The object or positional form, strictly: a repeated key, a wrong type, a sixth element or anything
// after the document rejects it; missing keys take the defaults. Not sanitised.
[[nodiscard]] Result<TaskbarConfig> read_taskbar_config_text(std::string_view text);
[[nodiscard]] Result<TaskbarConfig> taskbar_config_from_value(const json::Value& value);
// The compact form (keys in field order, monitors in ascending key order).
std::string taskbar_config_json(const TaskbarConfig& config);
// The content of taskbars15.json: pretty, two-space indent, no line break at the end.
std::string taskbar_config_file_text(const TaskbarConfig& config);

// The start-up read of taskbars15.json. Never fails: a missing file gives the defaults silently; an
// unreadable one (four reads 150 ms apart) the defaults with a warning; a damaged one is moved aside.
// `may_write` is false while the file that is there could not be read or moved aside: a change then
// must not replace it.
struct TaskbarLoad {
    TaskbarConfig config;
    bool may_write = true;
};
TaskbarLoad load_taskbar_config(std::string_view path);

// The shared state of the taskbars, behind `lock_taskbar_config`.
struct TaskbarState {
    TaskbarConfig config;
    std::optional<std::string> config_path;
    std::optional<std::string> app_bar_path;
    std::map<std::string, std::string> labels;  // "close", "move", "onTop"; never saved
    bool may_write = true;
};

// Everything of the taskbars that outlives one call; one per application. Lock order:
// start_lock, then slot_mutex; registered_mutex and config_mutex are never held together.
struct Taskbars : std::enable_shared_from_this<Taskbars> {
    std::mutex config_mutex;  // lock_taskbar_config
    std::optional<TaskbarState> state;

    std::mutex set_config_mutex;  // serialises taskbar_set_config from the write to the store

    std::mutex start_lock;  // taskbar_start_lock
    std::mutex slot_mutex;  // taskbar_thread_slot
    std::uint32_t thread_id = 0;
    platform::Hwnd window = 0;  // the thread's host window, for the rebuild and quit messages
    std::optional<std::thread> handle;
    std::shared_ptr<std::atomic<bool>> finished;
    // The taskbar threads, counted: one that a stop let go may still use the program, whose end waits
    // for it.
    store::DetachedThreads threads;

    std::mutex registered_mutex;  // registered_app_bars
    std::vector<platform::Hwnd> registered_app_bars;

    // How monitors are numbered (the published settings); the defaults when unset.
    std::function<display::MonitorNumbering()> numbering;
    // Starts a named thread; plain std::thread when unset.
    std::function<Result<std::thread>(std::string name, std::function<void()> body)> spawn;
    // Moves a window to a monitor and toggles always-on-top for the button menu; unset: the window
    // operations of this program.
    std::function<Status(platform::Hwnd, const display::MonitorInfo&)> send_to_monitor;
    std::function<Status(platform::Hwnd)> toggle_topmost;
};

// The start-up: loads taskbars15.json from the data folder, stores the state and removes the stale
// reservations listed in appbars15.json. Starts nothing.
void load_taskbars(Taskbars& taskbars, std::string_view data_folder);
// Stores the loaded state (start-up): the configuration, the file paths, empty labels.
void store_taskbar_state(Taskbars& taskbars, const TaskbarLoad& load, std::string config_path,
                         std::string app_bar_path);
// The stored configuration, or the defaults while nothing is stored.
TaskbarConfig current_taskbar_config(Taskbars& taskbars);
// The numbering the taskbars enumerate monitors with.
display::MonitorNumbering taskbar_numbering(Taskbars& taskbars);

// The menu text of a label key: the stored text when it has a character that is not white space, else
// the English default ("Close window", "Move to monitor", "Always on top").
std::string taskbar_menu_label(Taskbars& taskbars, std::string_view key);
// Keeps "close", "move" and "onTop", without control characters, at most 80 characters each; replaces
// all stored labels (dropped while nothing is stored).
void taskbar_set_labels(Taskbars& taskbars, const std::map<std::string, std::string>& labels);

// {config, monitors} as the page reads it, compact.
std::string taskbar_config_answer(Taskbars& taskbars);
// Sanitises, writes taskbars15.json, stores and applies a configuration. Fails with the write's error
// (nothing changes then), or while the file found at start-up could not be read.
[[nodiscard]] Status taskbar_set_config(Taskbars& taskbars, TaskbarConfig config);

// ---- the thread --------------------------------------------------------------------------------------

// Applies the stored configuration: starts the thread, tells a running one to rebuild, or stops it.
void start_taskbars(Taskbars& taskbars);
// Asks the thread to quit and waits for it at most 1.5 s (then leaves it running).
void stop_taskbars(Taskbars& taskbars);
// The exit step: under the start lock, stops the thread and gives back every registered reservation.
void stop_taskbars_at_exit(Taskbars& taskbars);

// ---- app bars -----------------------------------------------------------------------------------------

// appbars15.json: "[h1,h2,...]" with the handles as signed decimal numbers.
std::string app_bar_file_text(std::span<const platform::Hwnd> handles);
[[nodiscard]] Result<std::vector<std::int64_t>> read_app_bar_file_text(std::string_view text);
// Registers or unregisters a handle in the list and rewrites (or deletes) appbars15.json.
void write_appbar_handles(Taskbars& taskbars, platform::Hwnd bar, bool add);
// Start-up, before any bar exists: removes the reservations of listed handles whose window is gone,
// logs the count and deletes the file. Gives the count, or none when the file was missing or not such a
// list (it is then left as it is).
std::optional<std::size_t> remove_stale_app_bars(Taskbars& taskbars);
// Exit and panic: gives back every registered reservation (only tries the locks).
void remove_app_bars_once(Taskbars& taskbars);

}  // namespace corvane::desktop

namespace corvane::json {
template <>
struct Codec<desktop::TaskbarConfig> : settings::RecordCodec<desktop::TaskbarConfig> {
    static constexpr std::string_view expected = "struct TaskbarConfig";
};
}  // namespace corvane::json

namespace corvane::settings {
extern template struct RecordCodec<desktop::TaskbarConfig>;
}
