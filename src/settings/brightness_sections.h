// The settings sections of the brightness and wallpaper pages: wallpaper per monitor with its slideshow,
// software dim levels, and the day curve of hardware brightness.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "settings/record.h"

namespace corvane::settings {

struct Slideshow {
    bool enabled = false;
    std::string folder;
    std::uint32_t intervalMin = 30;
    bool shuffle = true;
    bool operator==(const Slideshow&) const = default;
};

struct WallpaperSettings {
    std::string mode = "perMonitor";
    std::map<std::string, std::string> paths;
    std::string fit = "fill";
    Slideshow slideshow;
    bool operator==(const WallpaperSettings&) const = default;
};

using DimLevels = std::map<std::string, double>;

struct DimSettings {
    DimLevels levels;
    bool operator==(const DimSettings&) const = default;
};

struct SchedulePoint {
    std::string time;
    double value = 0.0;
    bool operator==(const SchedulePoint&) const = default;
};

struct BrightnessSchedule {
    bool enabled = false;
    std::vector<SchedulePoint> points;
    bool operator==(const BrightnessSchedule&) const = default;
};

[[nodiscard]] WallpaperSettings default_wallpaper_settings();

}  // namespace corvane::settings

namespace corvane {
CORVANE_SETTINGS_RECORD(Slideshow)
CORVANE_SETTINGS_RECORD(WallpaperSettings)
CORVANE_SETTINGS_RECORD(DimSettings)
CORVANE_SETTINGS_RECORD(SchedulePoint)
CORVANE_SETTINGS_RECORD(BrightnessSchedule)
}  // namespace corvane

namespace corvane::settings {

[[nodiscard]] inline Result<WallpaperSettings> read_wallpaper_settings(json::Reader& r) {
    return json::read_as<WallpaperSettings>(r);
}
[[nodiscard]] inline Result<Slideshow> read_slideshow(json::Reader& r) {
    return json::read_as<Slideshow>(r);
}
[[nodiscard]] inline Result<DimSettings> read_dim_settings(json::Reader& r) {
    return json::read_as<DimSettings>(r);
}
[[nodiscard]] inline Result<DimLevels> read_dim_levels(json::Reader& r) {
    return json::read_as<DimLevels>(r);
}
[[nodiscard]] inline Result<BrightnessSchedule> read_brightness_schedule(json::Reader& r) {
    return json::read_as<BrightnessSchedule>(r);
}
[[nodiscard]] inline Result<std::vector<SchedulePoint>> read_schedule_points(json::Reader& r) {
    return json::read_as<std::vector<SchedulePoint>>(r);
}

[[nodiscard]] inline Result<WallpaperSettings> wallpaper_settings_from_value(const json::Value& v) {
    return json::from_value_as<WallpaperSettings>(v);
}
[[nodiscard]] inline Result<Slideshow> slideshow_from_value(const json::Value& v) {
    return json::from_value_as<Slideshow>(v);
}
[[nodiscard]] inline Result<DimSettings> dim_settings_from_value(const json::Value& v) {
    return json::from_value_as<DimSettings>(v);
}
[[nodiscard]] inline Result<DimLevels> dim_levels_from_value(const json::Value& v) {
    return json::from_value_as<DimLevels>(v);
}
[[nodiscard]] inline Result<BrightnessSchedule> brightness_schedule_from_value(const json::Value& v) {
    return json::from_value_as<BrightnessSchedule>(v);
}
[[nodiscard]] inline Result<std::vector<SchedulePoint>> schedule_points_from_value(const json::Value& v) {
    return json::from_value_as<std::vector<SchedulePoint>>(v);
}

inline void serialize_wallpaper_settings(ObjectWriter& object, const WallpaperSettings& wallpaper) {
    object.member("wallpaper", wallpaper);
}
inline void serialize_dim_settings(ObjectWriter& object, const DimSettings& dim) {
    object.member("dim", dim);
}
inline void serialize_brightness_schedule(ObjectWriter& object, const BrightnessSchedule& schedule) {
    object.member("brightnessSchedule", schedule);
}

}  // namespace corvane::settings
