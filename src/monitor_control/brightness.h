// Hardware brightness in percent over DDC/CI, on the cached brightness range of each display, keeping the
// cache's last known percent up to date for monitor listings.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "display/monitor_info.h"
#include "monitor_control/ddc_access.h"
#include "result.h"

namespace corvane::monitor_control {

struct BrightnessReading {
    bool supported = false;
    std::optional<std::uint32_t> brightness;
    bool operator==(const BrightnessReading&) const = default;
};

// Asks the monitor now; every failure reads as (false, none). Takes the DDC/CI lock.
BrightnessReading read_brightness_percent(DdcAccess& ddc, std::string_view gdi_name);
// Sets every physical monitor of the display (percent above 100 is 100); succeeds when one accepted.
// Takes the DDC/CI lock.
[[nodiscard]] Status set_brightness_percent(DdcAccess& ddc, std::string_view gdi_name, std::uint32_t percent);
// (ddcSupported, brightness) of every record from a fresh read, in order.
void fill_monitor_brightness(DdcAccess& ddc, std::vector<display::MonitorInfo>& monitors);

// The page's brightness value as a whole percent: "Brightness must be a number" when not finite.
[[nodiscard]] Result<std::uint32_t> brightness_percent_from_value(double value);

}  // namespace corvane::monitor_control
