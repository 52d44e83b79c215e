// The geometry records of stored layouts: integer rectangles, rectangles as fractions of a work area, and
// a monitor as it was when a layout was captured.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/record.h"

namespace corvane::settings {

// Pixels on the virtual screen.
struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    bool operator==(const Rect&) const = default;
};

// Fractions of one monitor's work area.
struct RelRect {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    bool operator==(const RelRect&) const = default;
};

struct SavedMonitor {
    std::string stableId;
    std::string devicePath;
    std::string edidName;
    std::string gdiId;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t workX = 0;
    std::int32_t workY = 0;
    std::int32_t workWidth = 0;
    std::int32_t workHeight = 0;
    // 0.0 by default, unlike a profile entry's scale.
    double scale = 0.0;
    bool primary = false;
    bool operator==(const SavedMonitor&) const = default;
};

}  // namespace corvane::settings

namespace corvane {
CORVANE_SETTINGS_RECORD(Rect)
CORVANE_SETTINGS_RECORD(RelRect)
CORVANE_SETTINGS_RECORD(SavedMonitor)
}  // namespace corvane
