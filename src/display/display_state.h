// The run-time state of the display subsystem, one per application object.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/monitors.h"
#include "image/decode_budget.h"
#include "result.h"
#include "settings/display_profile.h"
#include "store/detached.h"

namespace corvane::display {

// A display change that waits for the user's confirmation: the configuration before the first of the
// unconfirmed changes, and the generation of the latest one.
struct PendingChange {
    settings::DisplayProfile snapshot;
    std::uint64_t generation = 0;
};

struct DisplayState {
    // What enumeration reads of monitor control: its DDC/CI cache, and a fresh brightness read of every
    // monitor for get_monitors; made when the program is assembled (checked there). A display state used
    // alone (in tests) leaves them empty: every monitor then reads as without DDC/CI.
    DdcCacheView ddc;
    std::function<void(std::vector<MonitorInfo>&)> fill_monitor_brightness;

    // ---- confirm-or-revert ----------------------------------------------------------------------------
    // Lock order: change_lock, then pending_mutex. change_lock is held for the whole of every display
    // change, revert and start-up recovery; pending_mutex only to read or replace `pending`.
    std::mutex change_lock;
    std::mutex pending_mutex;
    std::optional<PendingChange> pending;
    std::atomic<std::uint64_t> change_generation{0};
    // <data folder>\pending_display_revert.json; set once at start-up before any change can run.
    std::mutex journal_mutex;
    std::optional<std::string> journal_path;
    // The confirmation timers ("mode-revert") and the thumbnails' wallpaper readers ("wallpaper-com"):
    // they emit through the application and use the desk, so its end stops them (a timer ends early,
    // without a revert) and waits for them.
    store::DetachedThreads threads;
    // Sends an application event to every page; set by the shell (no-op while unset).
    std::function<void(std::string_view name, std::string payload_json)> emit;

    // ---- thumbnails and identify ----------------------------------------------------------------------
    // Starts a detached thread with its full name, an escaping exception counted as a panic; set by the
    // shell (while unset, a plain thread).
    std::function<Status(std::string name, std::function<void()> body)> spawn_thread;
    // What decoding wallpapers for thumbnails may hold at once: the application's picture budget, which the
    // generated wallpapers share.
    std::shared_ptr<image::DecodeBudget> decode_budget;
};

// Stops the confirmation timers and the wallpaper readers, and returns once none of them runs any more;
// later ones do not start.
void stop_display_timers(DisplayState& display);

}  // namespace corvane::display
