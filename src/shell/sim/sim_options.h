// Options of the simulated build, taken out of the argument list before anything else reads it: the
// world file (loaded at once) and --open.
#pragma once

#include <string>
#include <vector>

#include "result.h"

namespace corvane::shell {

struct SimOptions {
    bool open = false;  // --open: start a browser on the main window
};

[[nodiscard]] Result<SimOptions> take_sim_options(std::vector<std::string>& args);

}  // namespace corvane::shell
