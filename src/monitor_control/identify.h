// The monitor numbers: an identify card on every monitor for 2.5 s.
#pragma once

#include "monitor_control/command_rows.h"
#include "result.h"

namespace corvane::monitor_control {

// Opens an identify overlay on every monitor and closes them all 2.5 s later unless a newer call came in
// between. Errors: "No monitors detected", the first overlay's error (the others are still opened).
[[nodiscard]] Status show_monitor_numbers(const CommandContext& c);

}  // namespace corvane::monitor_control
