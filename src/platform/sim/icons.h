// The icons the simulated icon calls handed out and that are not destroyed yet.
#pragma once

#include <cstddef>

namespace corvane::platform::sim {

std::size_t live_icons();

}  // namespace corvane::platform::sim
