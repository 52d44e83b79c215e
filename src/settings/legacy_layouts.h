// Window layouts in the form earlier releases saved them. They are read so that the settings repair can
// turn them into window profiles, and never written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/record.h"

namespace corvane::settings {

struct LegacyLayoutWindow {
    std::string exe;
    std::string title;
    std::string monitorId;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool maximized = false;
    bool operator==(const LegacyLayoutWindow&) const = default;
};

struct LegacyWindowLayout {
    std::string name;
    std::string createdAt;
    std::vector<LegacyLayoutWindow> windows;
    bool operator==(const LegacyWindowLayout&) const = default;
};

}  // namespace corvane::settings

namespace corvane {
CORVANE_SETTINGS_RECORD(LegacyLayoutWindow)
CORVANE_SETTINGS_RECORD(LegacyWindowLayout)
}  // namespace corvane
