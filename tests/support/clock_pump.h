// When a test that moves the manual clock for a thread of its own may move it on.
#pragma once

#include <cstddef>

#include "display/display_state.h"
#include "platform/sim/sim_clock.h"
#include "store/detached.h"

namespace corvane::test {

// Whether a thread other than a display change's confirmation timer sleeps on the clock. A change awaiting
// confirmation leaves its timer asleep: moving the clock for it alone would run the countdown out while
// the test still looks (the timer then reverts holding the change's lock, asleep on a clock nobody moves
// any more). Sleepers are counted first, so that a timer started meanwhile is counted among the timers.
inline bool others_than_confirmation_timers_asleep(display::DisplayState& display) {
    const std::size_t asleep = platform::sim::sleeping_threads();
    return asleep > store::running_detached(display.threads);
}

}  // namespace corvane::test
