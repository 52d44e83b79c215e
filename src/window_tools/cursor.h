// The cursor thread: keeps the cursor lock's clip in force, wraps the cursor from one outer edge of the
// desktop to the opposite one, and carries it over an edge between monitors of different sizes where it
// would otherwise stop. The lock itself (which monitor, on and off) belongs to the automation side; this
// thread only puts its clip back when something else changed it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "platform/geometry.h"
#include "window_tools/title_strip.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::window_tools {

struct CursorLock {
    bool locked = false;
    StripRect rect;
};

// The calls the thread makes, filled by the shell with the platform and the automation side (and by
// tests with a scripted desk).
struct CursorOps {
    std::function<CursorLock()> lock_state;                     // get_cursor_lock_state
    std::function<std::optional<platform::RectL>()> get_clip;   // GetClipCursor; none on failure
    std::function<void(const CursorLock&)> apply_clip;          // apply_cursor_clip, errors ignored
    std::function<std::optional<platform::PointL>()> get_pos;   // get_cursor_pos; none on failure
    std::function<void(platform::PointL)> set_pos;              // set_cursor_pos, errors ignored
    std::function<bool()> button_down;                          // left, right or middle button held
    std::function<std::vector<StripRect>()> monitor_rects;      // full rectangles of the monitors
};

// Where the cursor goes from `current` (it came from `previous`), or none when it stays: the sticky-edge
// carry first (when on), then the wrap (when on); a wrap whose landing point lies on no monitor stays.
std::optional<platform::PointL> cursor_move(const std::vector<StripRect>& monitors, platform::PointL previous,
                                            platform::PointL current, bool wrap, bool sticky);

struct CursorThreadState {
    std::vector<StripRect> monitors;
    std::uint32_t ticks_since_refresh = 0;
    bool refresh_due = true;
    std::optional<platform::PointL> previous;
};

struct CursorPass {
    std::chrono::milliseconds sleep{0};
    bool tick = false;  // a tick follows the sleep
};
// The start of one pass of the loop with the published switches: under the lock its clip is checked and
// put back (100 ms), with nothing on the thread idles (250 ms), otherwise a tick follows 8 ms later.
CursorPass cursor_pass(CursorThreadState& st, const CursorOps& ops, bool wrap, bool sticky);
// One 8 ms tick.
void cursor_tick(CursorThreadState& st, const CursorOps& ops, bool wrap, bool sticky);

// The thread body "cursor": runs until `stop`.
void cursor_thread(store::AppState& state, const CursorOps& ops, std::stop_token stop);

}  // namespace corvane::window_tools
