// Programs of the host machine that runs the simulated desk, started for the user (not programs of the
// desk, which platform/process.h starts): the browser that shows the pages of the simulated build.
#pragma once

#include <string>
#include <vector>

#include "result.h"

namespace corvane::platform::sim {

// Starts the first of `names` that the host's PATH holds, with `args` (each its own argument, never a
// shell line), standard handles on /dev/null and a session of its own, so that a Ctrl+C meant for this
// process does not reach it. Gives the name started; fails with the reason when none could be started.
[[nodiscard]] Result<std::string> start_host_program(const std::vector<std::string>& names,
                                                     const std::vector<std::string>& args);

}  // namespace corvane::platform::sim
