/*
 * Takes the simulated build's options out of the argument list: the world option through the
 * platform's loader, whose failure ends the call, then every "--open".
 */
#include "shell/sim/sim_options.h"

#include "platform/sim/world.h"

namespace corvane::shell {

Result<SimOptions> take_sim_options(std::vector<std::string>& args) {
    SimOptions options;
    if (auto world = platform::sim::take_world_option(args); !world) return fail(world.error());
    std::erase_if(args, [&](const std::string& a) {
        if (a != "--open") return false;
        options.open = true;
        return true;
    });
    return options;
}

}  // namespace corvane::shell
