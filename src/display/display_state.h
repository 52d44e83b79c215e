// The run-time state of the display subsystem, one per application object.
#pragma once

#include <functional>
#include <vector>

#include "display/monitors.h"

namespace corvane::display {

struct DisplayState {
    // What enumeration reads of monitor control: its DDC/CI cache, and a fresh brightness read of every
    // monitor for get_monitors. Left empty while monitor control is not in the build: then every monitor
    // reads as without DDC/CI.
    DdcCacheView ddc;
    std::function<void(std::vector<MonitorInfo>&)> fill_monitor_brightness;
};

}  // namespace corvane::display
