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
