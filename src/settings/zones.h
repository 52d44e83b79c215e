// Zone layouts (named lists of rectangles as fractions of an area), monitor splits (columns and rows of a
// work area after padding) and the switches that say which operations treat split areas as monitors.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "settings/record.h"

namespace corvane::settings {

struct Zone {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    bool operator==(const Zone&) const = default;
};

struct ZoneLayout {
    std::string id;
    std::string name;
    std::vector<Zone> zones;
    bool operator==(const ZoneLayout&) const = default;
};

struct Padding {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t right = 0;
    std::uint32_t bottom = 0;
    bool operator==(const Padding&) const = default;
};

struct SplitConfig {
    std::vector<double> columns{1.0};
    std::vector<double> rows{1.0};
    Padding padding;
    bool operator==(const SplitConfig&) const = default;
};

struct SplitUsage {
    bool maximize = true;
    bool moveActions = true;
    bool snap = true;
    bool maximizeButton = false;
    bool operator==(const SplitUsage&) const = default;
};

using MonitorSplits = std::map<std::string, SplitConfig>;

}  // namespace corvane::settings

namespace corvane {
CORVANE_SETTINGS_RECORD(Zone)
CORVANE_SETTINGS_RECORD(ZoneLayout)
CORVANE_SETTINGS_RECORD(Padding)
CORVANE_SETTINGS_RECORD(SplitConfig)
CORVANE_SETTINGS_RECORD(SplitUsage)
}  // namespace corvane

namespace corvane::settings {

// One column, one row, no padding: a split that divides nothing.
[[nodiscard]] SplitConfig default_split_config();

}  // namespace corvane::settings
