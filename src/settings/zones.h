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

[[nodiscard]] inline Result<std::vector<ZoneLayout>> read_zone_layouts(json::Reader& r) {
    return json::read_as<std::vector<ZoneLayout>>(r);
}
[[nodiscard]] inline Result<std::vector<ZoneLayout>> zone_layouts_from_value(const json::Value& v) {
    return json::from_value_as<std::vector<ZoneLayout>>(v);
}
[[nodiscard]] inline Result<ZoneLayout> read_zone_layout(json::Reader& r) {
    return json::read_as<ZoneLayout>(r);
}
[[nodiscard]] inline Result<ZoneLayout> zone_layout_from_value(const json::Value& v) {
    return json::from_value_as<ZoneLayout>(v);
}
[[nodiscard]] inline Result<std::vector<Zone>> read_zones(json::Reader& r) {
    return json::read_as<std::vector<Zone>>(r);
}
[[nodiscard]] inline Result<std::vector<Zone>> zones_from_value(const json::Value& v) {
    return json::from_value_as<std::vector<Zone>>(v);
}
[[nodiscard]] inline Result<Zone> read_zone(json::Reader& r) {
    return json::read_as<Zone>(r);
}
[[nodiscard]] inline Result<Zone> zone_from_value(const json::Value& v) {
    return json::from_value_as<Zone>(v);
}

[[nodiscard]] inline Result<MonitorSplits> read_monitor_splits(json::Reader& r) {
    return json::read_as<MonitorSplits>(r);
}
[[nodiscard]] inline Result<MonitorSplits> monitor_splits_from_value(const json::Value& v) {
    return json::from_value_as<MonitorSplits>(v);
}
[[nodiscard]] inline Result<SplitConfig> read_split_config(json::Reader& r) {
    return json::read_as<SplitConfig>(r);
}
[[nodiscard]] inline Result<SplitConfig> split_config_from_value(const json::Value& v) {
    return json::from_value_as<SplitConfig>(v);
}
[[nodiscard]] inline Result<Padding> read_padding(json::Reader& r) {
    return json::read_as<Padding>(r);
}
[[nodiscard]] inline Result<Padding> padding_from_value(const json::Value& v) {
    return json::from_value_as<Padding>(v);
}
[[nodiscard]] inline Result<SplitUsage> read_split_usage(json::Reader& r) {
    return json::read_as<SplitUsage>(r);
}
[[nodiscard]] inline Result<SplitUsage> split_usage_from_value(const json::Value& v) {
    return json::from_value_as<SplitUsage>(v);
}

inline void serialize_monitor_splits(ObjectWriter& object, const MonitorSplits& splits) {
    object.member("monitorSplits", splits);
}
inline void serialize_split_usage(ObjectWriter& object, const SplitUsage& usage) {
    object.member("splitUsage", usage);
}

}  // namespace corvane::settings
