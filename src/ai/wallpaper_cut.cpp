/*
 * Works out which part of one panorama each monitor shows. `wallpaper_monitor_layout` turns each
 * monitor into a rectangle of its logical size (pixels divided by scale), placed inside its
 * physical rectangle against the sides where other monitors touch it. It then fits the bounding
 * box of all these rectangles into the 1536x1024 frame with one uniform factor and centres it
 * there. `pair_monitors_with_images` rescales the frame pieces to the pixel size of the picture
 * that actually came back. Output order always matches input order.
 */
#include "ai/wallpaper_cut.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::ai {

namespace {

// Sides in 64 bits: x + width of two 32-bit values cannot overflow there.
struct Box {
    std::int64_t x, y, w, h;
};

Box box_of(const display::MonitorInfo& m) {
    return {m.x, m.y, m.width, m.height};
}

struct Touching {
    bool above = false, below = false, left = false, right = false;
};

// Touching means an edge lines up exactly and the other axis overlaps strictly, so corner-only
// contact does not count. With A at 0,0 1920x1080 and B at 1920,0, A gets `right` and B gets
// `left`.
Touching neighbours(const std::vector<display::MonitorInfo>& monitors, const display::MonitorInfo& m) {
    const Box a = box_of(m);
    Touching t;
    for (const display::MonitorInfo& other : monitors) {
        // Matching is by id, so another monitor with the same id is skipped as well.
        if (other.id == m.id) continue;
        const Box b = box_of(other);
        const bool across = b.x < a.x + a.w && a.x < b.x + b.w;
        const bool along = b.y < a.y + a.h && a.y < b.y + b.h;
        t.above = t.above || (b.y + b.h == a.y && across);
        t.below = t.below || (b.y == a.y + a.h && across);
        t.left = t.left || (b.x + b.w == a.x && along);
        t.right = t.right || (b.x == a.x + a.w && along);
    }
    return t;
}

// Touching only the far side gives 1, only the near side gives 0, and both or neither gives the
// centre.
double anchor(bool toward_far, bool toward_near) {
    if (toward_far && !toward_near) return 1.0;
    if (toward_near && !toward_far) return 0.0;
    return 0.5;
}

}  // namespace

std::vector<image::CropRect> wallpaper_monitor_layout(const std::vector<display::MonitorInfo>& monitors) {
    std::vector<image::CropRect> logical;
    logical.reserve(monitors.size());
    for (const display::MonitorInfo& m : monitors) {
        // A non-finite or non-positive scale counts as 1.
        const double s = std::isfinite(m.scale) && m.scale > 0 ? m.scale : 1.0;
        const Touching t = neighbours(monitors, m);
        const double ax = anchor(t.right, t.left);
        const double ay = anchor(t.below, t.above);
        const double w = m.width, h = m.height;
        const double lw = w / s, lh = h / s;
        // A 2560x1440 monitor at scale 2 becomes 1280x720. With only a right neighbour, ax is 1,
        // so x moves by 1280 and the piece sits against the right edge; y is centred at +360.
        logical.push_back({m.x + (w - lw) * ax, m.y + (h - lh) * ay, lw, lh});
    }
    if (logical.empty()) return logical;
    // fmin and fmax pass over a NaN and keep the other value.
    constexpr double inf = std::numeric_limits<double>::infinity();
    double min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
    for (const image::CropRect& r : logical) {
        min_x = std::fmin(min_x, r.x);
        min_y = std::fmin(min_y, r.y);
        max_x = std::fmax(max_x, r.x + r.w);
        max_y = std::fmax(max_y, r.y + r.h);
    }
    // Clamped to 1, so an arrangement of zero size cannot divide by zero.
    const double width = std::max(max_x - min_x, 1.0);
    const double height = std::max(max_y - min_y, 1.0);
    // Two 1920x1080 monitors side by side give a box of 3840x1080. k is min(0.4, 0.948), which is
    // 0.4, so the scaled height is 432, off_y is 296 and off_x is 0.
    const double k = std::min(kPanoramaFrameWidth / width, kPanoramaFrameHeight / height);
    const double off_x = (kPanoramaFrameWidth - width * k) / 2;
    const double off_y = (kPanoramaFrameHeight - height * k) / 2;
    for (image::CropRect& r : logical) r = {(r.x - min_x) * k + off_x, (r.y - min_y) * k + off_y, r.w * k, r.h * k};
    return logical;
}

std::vector<MonitorImageJob> pair_monitors_with_images(const std::vector<display::MonitorInfo>& monitors,
                                                       const std::vector<image::CropRect>& pieces,
                                                       std::uint32_t image_width, std::uint32_t image_height) {
    // A picture exactly the frame's size gives factors of 1.
    const double sx = image_width / kPanoramaFrameWidth, sy = image_height / kPanoramaFrameHeight;
    std::vector<MonitorImageJob> jobs;
    for (std::size_t i = 0; i < std::min(monitors.size(), pieces.size()); ++i) {
        const image::CropRect& p = pieces[i];
        jobs.push_back({monitors[i], image::CropRect{p.x * sx, p.y * sy, p.w * sx, p.h * sy}});
    }
    return jobs;
}

}  // namespace corvane::ai
