/*
 * Carries the cursorLock and cursorNextMonitor actions and the shared lock record they use.
 * CursorLockSlot keeps the rectangle and the action's own flag under one mutex. cursor_lock
 * toggles them, apply_cursor_clip pushes a record to the system clip, and release_cursor_lock
 * clears both and frees the cursor. The mutex covers only the record; every system call is made
 * after it is released.
 */
#include "automation/cursor_lock.h"

#include <fmt/format.h>

#include <vector>

#include "automation/actions.h"
#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "platform/os_error.h"
#include "platform/ui.h"

namespace corvane::automation {

namespace {

using display::MonitorInfo;

std::vector<MonitorInfo> monitors_now(AutomationState& a) {
    return display::enumerate_monitors(display::monitor_numbering(a.state->published));
}

// Rectangles are half-open, and the far edges are summed in 64 bits so x + width cannot overflow.
// A monitor at x 1920 with width 1920 holds 1920..3839; 3840 belongs to the next one.
std::optional<std::size_t> monitor_holding(const std::vector<MonitorInfo>& monitors, platform::PointL p) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const MonitorInfo& m = monitors[i];
        if (p.x >= m.x && std::int64_t{p.x} < std::int64_t{m.x} + m.width && p.y >= m.y &&
            std::int64_t{p.y} < std::int64_t{m.y} + m.height)
            return i;
    }
    return std::nullopt;
}

std::optional<platform::PointL> cursor_position() {
    platform::PointL p;
    if (!platform::get_cursor_pos(p)) return std::nullopt;
    return p;
}

}  // namespace

void set_cursor_lock_state(CursorLockSlot& slot, const CursorLockState& state) {
    std::lock_guard lock(slot.mutex);
    slot.state = state;
}

CursorLockState get_cursor_lock_state(CursorLockSlot& slot) {
    std::lock_guard lock(slot.mutex);
    return slot.state;
}

// The right and bottom edges are computed in 64 bits and then narrowed to the 32-bit rectangle. An
// unlocked state frees the cursor instead.
Status apply_cursor_clip(const CursorLockState& state) {
    bool ok = false;
    if (state.locked) {
        const platform::RectL r{state.x, state.y, static_cast<std::int32_t>(std::int64_t{state.x} + state.width),
                                static_cast<std::int32_t>(std::int64_t{state.y} + state.height)};
        ok = platform::clip_cursor(&r);
    } else {
        ok = platform::clip_cursor(nullptr);
    }
    if (!ok) return fail(platform::os_error_message(platform::get_last_error()));
    return {};
}

Status set_cursor_pos(std::int32_t x, std::int32_t y) {
    if (!platform::set_cursor_pos(x, y))
        return fail(fmt::format("Cannot move the cursor: {}", platform::os_error_message(platform::get_last_error())));
    return {};
}

// The record is cleared under the mutex, and the clip is freed afterwards with its result ignored.
void release_cursor_lock(CursorLockSlot& slot) {
    {
        std::lock_guard lock(slot.mutex);
        slot.state = CursorLockState{};
        slot.cursor_locked = false;
    }
    (void)apply_cursor_clip(CursorLockState{});
}

Status cursor_next_monitor(AutomationState& a) {
    const auto monitors = monitors_now(a);
    if (monitors.size() < 2) return fail("Only one monitor is connected");
    const auto at = cursor_position();
    if (!at) return fail("Cannot read the cursor position");
    // A cursor outside every monitor is treated as on the first, so it moves to the second.
    const std::size_t i = monitor_holding(monitors, *at).value_or(0);
    if (get_cursor_lock_state(*a.cursor_lock).locked) return fail("The cursor is locked to its monitor");
    // Wraps around: with three monitors the move from index 2 goes to index 0.
    const MonitorInfo& next = monitors[(i + 1) % monitors.size()];
    // Aims at the centre by integer division: a 1920 x 1080 monitor at (0, 0) gives (960, 540).
    return set_cursor_pos(next.x + next.width / 2, next.y + next.height / 2);
}

Status cursor_lock(AutomationState& a) {
    CursorLockSlot& slot = *a.cursor_lock;
    {
        // A second press while the action holds the lock releases it, and the lock is dropped
        // before the system call.
        std::unique_lock lock(slot.mutex);
        if (slot.cursor_locked) {
            slot.cursor_locked = false;
            slot.state = CursorLockState{};
            lock.unlock();
            return apply_cursor_clip(CursorLockState{});
        }
    }
    const auto at = cursor_position();
    if (!at) return fail("Cannot read the cursor position");
    const auto monitors = monitors_now(a);
    const auto i = monitor_holding(monitors, *at);
    if (!i) return fail("The cursor is not on a monitor");
    const MonitorInfo& m = monitors[*i];
    // The lock covers the whole monitor the cursor is on when the action runs.
    const CursorLockState state{true, m.x, m.y, static_cast<std::int32_t>(m.width), static_cast<std::int32_t>(m.height)};
    {
        std::lock_guard lock(slot.mutex);
        slot.state = state;
        slot.cursor_locked = true;
    }
    // A refused clip is put right by the cursor thread, which applies the state again within 100 ms.
    (void)apply_cursor_clip(state);
    return {};
}

}  // namespace corvane::automation
