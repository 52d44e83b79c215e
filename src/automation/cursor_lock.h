// The cursor actions and the cursor lock: which monitor's rectangle holds the cursor, the system's clip
// that enforces it, and the moves of cursorNextMonitor. The cursor thread re-applies the clip when
// something else changed it; a monitor change and the exit release the lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "result.h"

namespace corvane::automation {

struct AutomationState;

struct CursorLockState {
    bool locked = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The lock record and whether the cursorLock action holds it (the flag decides what its next press
// does); each behind its own lock.
struct CursorLockSlot {
    std::mutex mutex;
    CursorLockState state;
    bool cursor_locked = false;
};

void set_cursor_lock_state(CursorLockSlot& slot, const CursorLockState& state);
CursorLockState get_cursor_lock_state(CursorLockSlot& slot);
// Confines the cursor to the locked rectangle, or frees it.
[[nodiscard]] Status apply_cursor_clip(const CursorLockState& state);
// "Cannot move the cursor: {}" with the system's text on failure.
[[nodiscard]] Status set_cursor_pos(std::int32_t x, std::int32_t y);
// Unlocks and frees the cursor (monitor changes, exit).
void release_cursor_lock(CursorLockSlot& slot);

// The action bodies.
[[nodiscard]] Status cursor_next_monitor(AutomationState& a);
[[nodiscard]] Status cursor_lock(AutomationState& a);

}  // namespace corvane::automation
