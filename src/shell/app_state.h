// The application handle: the one shared state of a GUI process (settings behind a lock and the counters
// of the write path) and the folders the start-up resolved. Commands, the tray and the exit sequence
// reach everything through it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "result.h"
#include "settings/settings.h"

namespace corvane::shell {

struct AppState {
    std::string settings_path;
    std::mutex settings_mutex;
    settings::Settings settings;
    std::atomic<std::uint64_t> change_count{0};
    std::mutex save_lock;
    std::uint64_t last_saved_count = 0;  // under save_lock
    // False while settings.json holds a file that could not be read and must not be overwritten.
    bool may_write = true;  // under save_lock
};

struct App {
    std::string data_folder;
    std::optional<std::string> log_folder;
    std::shared_ptr<AppState> state;
};

// The process's application handle. Tests install their own with set_app.
App& app();
void set_app(App fresh);

// A copy of the current settings, taken under the lock.
settings::Settings settings_snapshot(AppState& state);
// Saves settings.json when the stored tree changed since the last successful save.
[[nodiscard]] Status persist_settings(AppState& state);
// Changes a copy under the lock, stores it, counts the change, then saves.
[[nodiscard]] Status modify_settings(AppState& state, const std::function<void(settings::Settings&)>& change);
// Stores a whole tree that came from a page, keeping the values the program owns (the highest
// ui.lastSeenVersion and the mcp section); gives the stored tree.
[[nodiscard]] Result<settings::Settings> replace_settings(AppState& state, settings::Settings incoming);

}  // namespace corvane::shell
