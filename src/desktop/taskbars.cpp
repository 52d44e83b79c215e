/*
 * Loads, checks and saves the taskbar settings file, answers queries about the current settings
 * and monitors, starts and stops the taskbar thread, and records the registered app bar windows in
 * a second file so a later run can drop reservations left by one that died. Settings, paths,
 * labels and the may_write flag sit in one shared state under config_mutex. The thread's handle,
 * id and window sit under slot_mutex, and start_lock keeps starts and the exit stop apart.
 * load_taskbars must run first: until it has stored a state, nothing is written and the defaults
 * are reported.
 */
#include "desktop/taskbars.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "desktop/taskbar_thread.h"
#include "display/monitors.h"
#include "json/codec.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/app_bars.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/ui.h"
#include "platform/windows.h"
#include "settings/record_table.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "text/unicode.h"

namespace corvane::settings {

// Maps JSON field names to TaskbarConfig members; the codec reads and writes through this table.
template <>
struct RecordTable<desktop::TaskbarConfig> {
    using T = desktop::TaskbarConfig;
    static constexpr auto fields =
        std::make_tuple(field("enabled", &T::enabled), field("position", &T::position), field("height", &T::height),
                        field("clock", &T::clock), field("monitors", &T::monitors));
};

template struct RecordCodec<desktop::TaskbarConfig>;

}  // namespace corvane::settings

namespace corvane::desktop {

namespace {

// Counts C0 controls, DEL and the C1 range; for example tab (9) and U+0085 both count.
bool is_control(char32_t c) {
    return c < 32 || (c >= 127 && c <= 159);
}

bool has_control(std::string_view text) {
    for (char32_t c : decode_utf8(text))
        if (is_control(c)) return true;
    return false;
}

// The only keys taskbar_set_labels keeps, and the text taskbar_menu_label falls back to.
const std::map<std::string, std::string, std::less<>>& default_labels() {
    static const std::map<std::string, std::string, std::less<>> labels{
        {"close", "Close window"}, {"move", "Move to monitor"}, {"onTop", "Always on top"}};
    return labels;
}

// Returned by taskbar_set_config while may_write is off and the file still neither is missing nor
// parses.
constexpr std::string_view kRefusedWrite =
    "Taskbar settings are not saved because taskbars15.json could not be read at start-up; it is left as it "
    "was. Try again once the file can be read.";

// Reads a whole file as UTF-8 text.
Result<std::string> read_text(std::string_view path, bool& missing) {
    // missing turns true only for a not-found failure, so callers can tell an absent file from an
    // unreadable one.
    missing = false;
    // Reads at most 64 MiB (64 << 20 bytes).
    auto bytes = platform::read_file_prefix(path, 64u << 20);
    if (!bytes) {
        missing = bytes.error().not_found();
        return fail(bytes.error().text());
    }
    // Bad UTF-8 fails with missing left false, so it is treated as unreadable, not absent.
    if (!valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
    return std::move(*bytes);
}

// Whether the file found at start-up may be replaced now: it is gone, or it reads as a configuration.
bool config_file_replaceable(std::string_view path) {
    bool missing = false;
    auto text = read_text(path, missing);
    // A missing file may be replaced; any other read failure may not.
    if (!text) return missing;
    return read_taskbar_config_text(*text).has_value();
}

}  // namespace

TaskbarConfig default_taskbar_config() {
    return TaskbarConfig{};
}

void sanitize_taskbar_config(TaskbarConfig& config) {
    if (config.position != "top") config.position = "bottom";
    // For example 20 becomes 28 and 100 becomes 64.
    config.height = std::clamp<std::uint32_t>(config.height, 28, 64);
    // Drops monitor keys that are empty, longer than 256 bytes or hold a control character.
    std::erase_if(config.monitors, [](const auto& entry) {
        const std::string& key = entry.first;
        return key.empty() || key.size() > 256 || has_control(key);
    });
    // Removes entries from the front, in the container's order, until 32 remain.
    while (config.monitors.size() > 32)
        config.monitors.erase(config.monitors.begin());
}

bool taskbar_monitor_on(const TaskbarConfig& config, const display::MonitorInfo& monitor) {
    // The primary monitor never gets a bar; a monitor not listed defaults to on, and a listed one
    // follows its stored flag.
    if (monitor.primary) return false;
    auto it = config.monitors.find(monitor.stableId);
    return it == config.monitors.end() || it->second;
}

Result<TaskbarConfig> read_taskbar_config_text(std::string_view text) {
    return json::read_document<TaskbarConfig>(text);
}

Result<TaskbarConfig> taskbar_config_from_value(const json::Value& value) {
    // A parsed object keeps repeated keys; the text form rejects them, and so does this one.
    if (value.is_object()) {
        const json::Object& members = value.as_object();
        // Compares every pair of top-level members; nested objects are not checked here.
        for (std::size_t i = 0; i < members.size(); ++i)
            for (std::size_t j = i + 1; j < members.size(); ++j)
                if (members[i].first == members[j].first)
                    return fail(fmt::format("duplicate field `{}`", members[i].first));
    }
    return json::from_value_as<TaskbarConfig>(value);
}

std::string taskbar_config_json(const TaskbarConfig& config) {
    return settings::to_compact_json(config);
}

std::string taskbar_config_file_text(const TaskbarConfig& config) {
    std::string text = settings::to_pretty_json(config);
    // Strips trailing line breaks so the saved text ends on the closing brace.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

TaskbarLoad load_taskbar_config(std::string_view path) {
    TaskbarLoad load;
    // Placeholder failure, replaced by the first read.
    Result<std::string> text = fail("");
    // Up to four reads, 150 ms apart, in case the file is briefly held; a missing file returns the
    // default load at once.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0) platform::sleep_for(std::chrono::milliseconds(150));
        bool missing = false;
        text = read_text(path, missing);
        if (text) break;
        if (missing) return load;
    }
    if (!text) {
        CV_WARN("corvane_lib::settings", "cannot read {}: {}", kTaskbarConfigFileName, text.error());
        // After four failures the file is kept from being overwritten until taskbar_set_config
        // finds it replaceable.
        load.may_write = false;
        return load;
    }
    auto config = read_taskbar_config_text(*text);
    if (!config) {
        // A damaged file that could not be moved aside is still there: leave it for the user.
        load.may_write = store::move_damaged_file(path, config.error()).has_value();
        return load;
    }
    // Only a file that parsed is sanitized and used; a damaged one leaves the default config.
    sanitize_taskbar_config(*config);
    load.config = std::move(*config);
    return load;
}

void load_taskbars(Taskbars& taskbars, std::string_view data_folder) {
    const std::string config_path = store::join_path(data_folder, kTaskbarConfigFileName);
    const std::string app_bar_path = store::join_path(data_folder, kAppBarFileName);
    // The reservations of a run that died go first, before this run's settings are read.
    store_taskbar_state(taskbars, TaskbarLoad{}, config_path, app_bar_path);
    (void)remove_stale_app_bars(taskbars);
    // Replaces the first state, now taking config and may_write from the load.
    store_taskbar_state(taskbars, load_taskbar_config(config_path), config_path, app_bar_path);
}

void store_taskbar_state(Taskbars& taskbars, const TaskbarLoad& load, std::string config_path,
                         std::string app_bar_path) {
    std::lock_guard lock(taskbars.config_mutex);
    // Labels start empty on every store, so they must be set again after each one.
    taskbars.state = TaskbarState{load.config, std::move(config_path), std::move(app_bar_path), {}, load.may_write};
}

TaskbarConfig current_taskbar_config(Taskbars& taskbars) {
    std::lock_guard lock(taskbars.config_mutex);
    // Before load_taskbars has stored a state, callers see the defaults.
    return taskbars.state ? taskbars.state->config : default_taskbar_config();
}

display::MonitorNumbering taskbar_numbering(Taskbars& taskbars) {
    // Without a numbering callback, monitors are numbered with a default MonitorNumbering.
    return taskbars.numbering ? taskbars.numbering() : display::MonitorNumbering{};
}

std::string taskbar_menu_label(Taskbars& taskbars, std::string_view key) {
    {
        // The lock is released before the default lookup; a blank or whitespace-only label falls
        // back to the default.
        std::lock_guard lock(taskbars.config_mutex);
        if (taskbars.state) {
            auto it = taskbars.state->labels.find(std::string(key));
            if (it != taskbars.state->labels.end() && !trim_white_space(it->second).empty()) return it->second;
        }
    }
    auto it = default_labels().find(key);
    return it == default_labels().end() ? std::string() : it->second;
}

void taskbar_set_labels(Taskbars& taskbars, const std::map<std::string, std::string>& labels) {
    std::map<std::string, std::string> kept;
    for (const auto& [key, text] : labels) {
        // Unknown keys are dropped; control characters are removed and at most 80 code points
        // kept, so a 100-character label keeps its first 80.
        if (!default_labels().contains(key)) continue;
        std::string clean;
        std::size_t count = 0;
        for (char32_t c : decode_utf8(text)) {
            if (is_control(c)) continue;
            if (count == 80) break;
            ++count;
            append_utf8(clean, c);
        }
        // A label left empty is still stored, but taskbar_menu_label then uses the default.
        kept[key] = std::move(clean);
    }
    std::lock_guard lock(taskbars.config_mutex);
    // The whole label map is replaced; with no state the labels are dropped.
    if (taskbars.state) taskbars.state->labels = std::move(kept);
}

std::string taskbar_config_answer(Taskbars& taskbars) {
    const TaskbarConfig config = current_taskbar_config(taskbars);
    // Builds the answer by hand: the compact config, then one object per monitor with its on flag
    // from taskbar_monitor_on.
    std::string out = "{\"config\":" + taskbar_config_json(config) + ",\"monitors\":[";
    bool first = true;
    for (const display::MonitorInfo& m : display::enumerate_monitors(taskbar_numbering(taskbars))) {
        if (!first) out += ',';
        first = false;
        out += "{\"stableId\":";
        json::write_string(out, m.stableId);
        out += fmt::format(",\"index\":{},\"name\":", m.index);
        json::write_string(out, m.name);
        // fmt writes the bools as true or false; the doubled brace closes the monitor object.
        out += fmt::format(",\"primary\":{},\"width\":{},\"height\":{},\"on\":{}}}", m.primary, m.width, m.height,
                           taskbar_monitor_on(config, m));
    }
    out += "]}";
    return out;
}

Status taskbar_set_config(Taskbars& taskbars, TaskbarConfig config) {
    // The file is written before the in-memory state changes, so a failed write leaves the running
    // settings as they were.
    sanitize_taskbar_config(config);
    // Two changes at once would otherwise store in one order and write in the other.
    std::lock_guard serial(taskbars.set_config_mutex);
    std::optional<std::string> path;
    bool may_write = true;
    {
        std::lock_guard lock(taskbars.config_mutex);
        if (taskbars.state) {
            path = taskbars.state->config_path;
            may_write = taskbars.state->may_write;
        }
    }
    // With no state there is no path, nothing is written or stored, and the thread is still
    // restarted or stopped.
    if (path) {
        if (!may_write) {
            // Checks the file again: once it is gone or parses, writing is allowed and stays
            // allowed.
            if (!config_file_replaceable(*path)) return fail(std::string(kRefusedWrite));
            std::lock_guard lock(taskbars.config_mutex);
            if (taskbars.state) taskbars.state->may_write = true;
        }
        if (auto written = store::write_file_atomic(*path, taskbar_config_file_text(config)); !written)
            return fail(written.error());
    }
    const bool enabled = config.enabled;
    {
        std::lock_guard lock(taskbars.config_mutex);
        if (taskbars.state) taskbars.state->config = std::move(config);
    }
    // Applies the change: a running thread is told to rebuild, or stopped when disabled, or a new
    // one is started.
    start_taskbars(taskbars);
    CV_INFO("corvane_lib::commands15", "taskbars: {}", enabled ? "enabled" : "disabled");
    return {};
}

// ---- the thread ---------------------------------------------------------------------------------------

void start_taskbars(Taskbars& taskbars) {
    // Keeps this from overlapping stop_taskbars_at_exit.
    std::lock_guard start(taskbars.start_lock);
    const bool enabled = current_taskbar_config(taskbars).enabled;
    {
        std::unique_lock slot(taskbars.slot_mutex);
        if (taskbars.handle) {
            // Alive only when a finished flag exists and the thread has not yet set it.
            const bool alive = taskbars.finished && !taskbars.finished->load();
            if (taskbars.window != 0 && alive) {
                const platform::Hwnd window = taskbars.window;
                // Released before acting, since stop_taskbars takes slot_mutex itself.
                slot.unlock();
                if (enabled)
                    (void)platform::post_message(window, kTaskbarRebuild, 0, 0);
                else
                    stop_taskbars(taskbars);
                return;
            }
            // Id unknown or thread ended: let it go without waiting.
            if (taskbars.handle->joinable()) taskbars.handle->detach();
            taskbars.handle.reset();
            taskbars.finished.reset();
        }
    }
    if (!enabled) return;

    // Shared by starter and thread; atomics because the starter reads them while the thread may be
    // writing.
    struct Handover {
        std::atomic<bool> ready{false};
        std::atomic<std::uint32_t> id{0};
        std::atomic<platform::Hwnd> window{0};
    };
    auto handover = std::make_shared<Handover>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // A thread given up on by stop_taskbars may outlive its starter: it keeps the taskbars alive.
    auto owner = taskbars.weak_from_this().lock();
    auto body = [&taskbars, owner, handover, finished] {
        run_taskbar_thread(taskbars, [&taskbars, handover, finished](std::uint32_t id, platform::Hwnd window) {
            {
                // An id that comes after the starter stopped waiting is recorded here, so that the next
                // start finds this thread running instead of starting a second one.
                std::lock_guard slot(taskbars.slot_mutex);
                handover->id = id;
                handover->window = window;
                handover->ready = true;
                // Records only if this thread is still the one in the slot and no id was stored,
                // so a later thread's values are never overwritten.
                if (taskbars.finished == finished && taskbars.thread_id == 0) {
                    taskbars.thread_id = id;
                    taskbars.window = window;
                }
            }
            platform::notify_waiters();
        });
        // Set after the loop ends, which the alive test in start_taskbars and the wait in
        // stop_taskbars both read.
        finished->store(true);
        platform::notify_waiters();
    };
    Result<std::thread> spawned = fail("");
    if (auto counted = store::counted_body(taskbars.threads, std::move(body)); !counted) {
        spawned = fail(counted.error());
    } else {
        try {
            // Uses the spawn hook when present; a std::thread that cannot be created throws
            // std::system_error, caught below.
            spawned = taskbars.spawn ? taskbars.spawn("taskbar15", std::move(*counted))
                                     : Result<std::thread>(std::thread(std::move(*counted)));
        } catch (const std::system_error& e) {
            spawned = fail(e.what());
        }
    }
    if (!spawned) {
        CV_ERROR(kTaskbarLog, "cannot start the taskbar thread: {}", spawned.error());
        return;
    }
    (void)platform::wait_for(std::chrono::seconds(2), {}, [handover] { return handover->ready.load(); });
    std::lock_guard slot(taskbars.slot_mutex);
    const std::uint32_t id = handover->ready ? handover->id.load() : 0;
    // A previous joinable handle is detached first, since assigning over a joinable std::thread
    // would terminate the program.
    if (taskbars.handle && taskbars.handle->joinable()) taskbars.handle->detach();
    taskbars.handle = std::move(*spawned);
    taskbars.finished = std::move(finished);
    taskbars.thread_id = id;
    taskbars.window = handover->ready ? handover->window.load() : 0;
}

void stop_taskbars(Taskbars& taskbars) {
    std::optional<std::thread> handle;
    std::shared_ptr<std::atomic<bool>> finished;
    platform::Hwnd window = 0;
    {
        std::lock_guard slot(taskbars.slot_mutex);
        // Nothing was started, or it was already stopped.
        if (!taskbars.handle) return;
        handle = std::move(taskbars.handle);
        taskbars.handle.reset();
        finished = taskbars.finished;
        window = taskbars.window;
    }
    // With no known window no quit is posted, and the thread is only waited for.
    if (window != 0) (void)platform::post_message(window, kTaskbarQuit, 0, 0);
    // Waits up to 1500 ms in 20 ms slices for the finished flag.
    const auto deadline = platform::mono_now() + std::chrono::milliseconds(1500);
    auto done = [finished] { return finished && finished->load(); };
    while (!done() && platform::mono_now() < deadline)
        (void)platform::wait_for(std::chrono::milliseconds(20), {}, done);
    // Joins only once finished, so join cannot block; otherwise the thread is detached and keeps
    // its owner alive.
    if (finished && finished->load()) {
        if (handle->joinable()) handle->join();
    } else if (handle->joinable()) {
        handle->detach();
    }
}

// ---- app bars -------------------------------------------------------------------------------------------

void stop_taskbars_at_exit(Taskbars& taskbars) {
    std::lock_guard start(taskbars.start_lock);
    stop_taskbars(taskbars);
    // Runs even when the thread was given up on, so reservations are dropped at exit.
    remove_app_bars_once(taskbars);
}

std::string app_bar_file_text(std::span<const platform::Hwnd> handles) {
    // For example handles 10 and 20 give "[10,20]".
    std::string out = "[";
    for (std::size_t i = 0; i < handles.size(); ++i) {
        if (i > 0) out += ',';
        out += fmt::format("{}", handles[i]);
    }
    out += ']';
    return out;
}

Result<std::vector<std::int64_t>> read_app_bar_file_text(std::string_view text) {
    auto doc = json::parse(text);
    if (!doc) return fail(doc.error());
    if (!doc->is_array()) return fail(json::type_error(*doc, "a sequence"));
    std::vector<std::int64_t> out;
    for (const json::Value& v : doc->as_array()) {
        // Each element must be an integer in the int64 range; any other element fails the whole
        // read.
        auto n = json::int_from_value(v, std::numeric_limits<std::int64_t>::min(),
                                      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), "i64");
        if (!n) return fail(n.error());
        out.push_back(*n);
    }
    return out;
}

namespace {

std::optional<std::string> app_bar_path(Taskbars& taskbars) {
    std::lock_guard lock(taskbars.config_mutex);
    if (!taskbars.state) return std::nullopt;
    return taskbars.state->app_bar_path;
}

void unregister(platform::Hwnd hwnd) {
    platform::AppBarData data;
    data.hWnd = hwnd;
    (void)platform::sh_app_bar_message(platform::abm_remove, data);
}

void rewrite_app_bar_file(const std::optional<std::string>& path, const std::vector<platform::Hwnd>& handles) {
    if (!path) return;
    // An empty list deletes the file instead of writing "[]"; a file already gone is not reported.
    if (handles.empty()) {
        if (auto removed = platform::remove_file(*path); !removed && !removed.error().not_found())
            CV_WARN(kTaskbarLog, "taskbars: cannot delete {}: {}", kAppBarFileName, removed.error().text());
        return;
    }
    if (auto written = store::write_file_atomic(*path, app_bar_file_text(handles)); !written)
        CV_WARN(kTaskbarLog, "taskbars: cannot write {}: {}", kAppBarFileName, written.error());
}

}  // namespace

void write_appbar_handles(Taskbars& taskbars, platform::Hwnd bar, bool add) {
    std::vector<platform::Hwnd> copy;
    {
        std::lock_guard lock(taskbars.registered_mutex);
        // Erasing first keeps each bar in the list once; with add false it just removes it.
        std::erase(taskbars.registered_app_bars, bar);
        if (add) taskbars.registered_app_bars.push_back(bar);
        copy = taskbars.registered_app_bars;
    }
    // The file is rewritten from the copy, outside the lock.
    rewrite_app_bar_file(app_bar_path(taskbars), copy);
}

std::optional<std::size_t> remove_stale_app_bars(Taskbars& taskbars) {
    const auto path = app_bar_path(taskbars);
    // Without a path, or with an unreadable or unparsable file, nothing is removed and the file is
    // left.
    if (!path) return std::nullopt;
    auto bytes = platform::read_file_prefix(*path, 16u << 20);
    if (!bytes) return std::nullopt;
    auto handles = read_app_bar_file_text(*bytes);
    if (!handles) return std::nullopt;
    std::size_t removed = 0;
    for (std::int64_t h : *handles) {
        // Zero and handles that still name a window are skipped; the rest are unregistered.
        if (h == 0 || platform::is_window(h)) continue;
        unregister(h);
        ++removed;
    }
    CV_INFO(kTaskbarLog, "taskbars: removed {} stale screen reservation(s) from an earlier run", removed);
    // The file is deleted once read, whatever was removed.
    if (auto deleted = platform::remove_file(*path); !deleted && !deleted.error().not_found())
        CV_WARN(kTaskbarLog, "taskbars: cannot delete {}: {}", kAppBarFileName, deleted.error().text());
    return removed;
}

void remove_app_bars_once(Taskbars& taskbars) {
    std::vector<platform::Hwnd> handles;
    {
        // Gives up without unregistering if another thread holds the list, so exit never waits on
        // it.
        std::unique_lock lock(taskbars.registered_mutex, std::try_to_lock);
        if (!lock.owns_lock()) return;
        // Empties the list, so a second call finds nothing to do.
        handles = std::exchange(taskbars.registered_app_bars, {});
    }
    for (platform::Hwnd h : handles)
        unregister(h);
    // The file is deleted only when at least one bar was unregistered here.
    if (handles.empty()) return;
    std::optional<std::string> path;
    {
        // Also gives up rather than wait on the settings lock, leaving the file for the next
        // start.
        std::unique_lock lock(taskbars.config_mutex, std::try_to_lock);
        if (!lock.owns_lock() || !taskbars.state) return;
        path = taskbars.state->app_bar_path;
    }
    if (!path) return;
    if (auto deleted = platform::remove_file(*path); !deleted && !deleted.error().not_found())
        CV_WARN(kTaskbarLog, "taskbars: cannot delete {}: {}", kAppBarFileName, deleted.error().text());
}

}  // namespace corvane::desktop
