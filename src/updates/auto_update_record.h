// The automatic update's record in update_state.json: the failure count per version, and the settling at
// start-up of an installer that the last run started.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/update_state_text.h"

namespace corvane::updates {

inline constexpr std::uint32_t kMaxAutoFailures = 3;

// Starts the record afresh when it belongs to another version (versions compared as versions).
void begin_auto_record(AutoRecord& record, std::string_view version);
// Counts one failed attempt of `version` at `now` (Unix seconds); the error is kept to 200 characters.
void count_auto_failure(AutoRecord& record, std::string_view version, std::string_view error, std::uint64_t now);

// Start-up: settles `auto.installing` against the running version ("updated to ...", or a failed attempt
// when the old version still runs) and writes the state back in every case.
void reconcile_update_outcome(std::string_view running_version);

}  // namespace corvane::updates
