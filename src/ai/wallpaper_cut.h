// Which part of one panorama each monitor shows: every monitor as a rectangle of its logical size
// pushed against the sides where its neighbours touch it, the whole arrangement fitted and centred in
// the 1536 x 1024 frame the panorama is asked for, then scaled to the picture that came back.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "display/monitor_info.h"
#include "image/crop.h"

namespace corvane::ai {

inline constexpr double kPanoramaFrameWidth = 1536;
inline constexpr double kPanoramaFrameHeight = 1024;

// One monitor to fill and, when the picture is shared, its part of the picture in pixels.
struct MonitorImageJob {
    display::MonitorInfo monitor;
    std::optional<image::CropRect> crop;
};

// One piece per monitor, in list order, in units of the 1536 x 1024 frame.
std::vector<image::CropRect> wallpaper_monitor_layout(const std::vector<display::MonitorInfo>& monitors);

// The i-th monitor with the i-th piece scaled to a picture of this size, up to the shorter list.
std::vector<MonitorImageJob> pair_monitors_with_images(const std::vector<display::MonitorInfo>& monitors,
                                                       const std::vector<image::CropRect>& pieces,
                                                       std::uint32_t image_width, std::uint32_t image_height);

}  // namespace corvane::ai
