// Display profiles: a saved setup of the display configuration, one monitor record per output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/record.h"

namespace corvane::settings {

// The defaulted == compares all 15 members, so two records that differ only in stableId or hdr are
// unequal.
struct ProfileMonitor {
    std::string id;
    std::string stableId;
    std::string devicePath;
    std::string edidName;
    // x and y are signed and may be negative; the size, rate, orientation and scale members are
    // unsigned and start at 0.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refreshHz = 0;
    std::uint32_t orientation = 0;
    bool primary = false;
    bool enabled = true;
    std::uint32_t scalePct = 0;
    // An empty value means none is stored, which is distinct from false.
    std::optional<bool> hdr;
    std::string scaling;
    bool operator==(const ProfileMonitor&) const = default;
};

// Defaults to empty text and no monitors.
struct DisplayProfile {
    std::string name;
    std::string createdAt;
    std::vector<ProfileMonitor> monitors;
    bool operator==(const DisplayProfile&) const = default;
};

}  // namespace corvane::settings

namespace corvane {
CORVANE_SETTINGS_RECORD(ProfileMonitor)
CORVANE_SETTINGS_RECORD(DisplayProfile)
}  // namespace corvane
