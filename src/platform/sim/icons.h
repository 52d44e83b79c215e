// What the simulated icon calls hold: icons, bitmaps and device contexts not yet released.
#pragma once

#include <cstddef>

namespace corvane::platform::sim {

std::size_t live_icon_objects();

}  // namespace corvane::platform::sim
