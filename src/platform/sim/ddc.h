// What tests observe of the simulated DDC/CI: the log of the Monitor Configuration calls and the counts of
// physical monitor handles (also served on the control endpoint as GET /ddc).
#pragma once

#include <cstdint>

#include "json/value.h"
#include "platform/sim/desk.h"

namespace corvane::platform::sim {

struct DdcHandleCounts {
    std::uint64_t open = 0;  // given out and not destroyed
    std::uint64_t created = 0;
    std::uint64_t destroyed = 0;
    std::uint64_t usedAfterDestroy = 0;
    std::uint64_t usedAfterEnd = 0;
    std::uint64_t destroyedTwice = 0;
    bool operator==(const DdcHandleCounts&) const = default;
};

// A copy of the call log.
std::vector<DdcCall> ddc_calls();
DdcHandleCounts ddc_handle_counts();
// Empties the call log (the handle counts stay).
void clear_ddc_calls();
// {"calls": [...], "handles": {...}}; times in nanoseconds of the monotonic clock.
json::Value ddc_record_json();

}  // namespace corvane::platform::sim
