#include "image/crop.h"

#include <algorithm>
#include <cmath>

namespace corvane::image {

CropRect cover_crop(std::uint32_t picture_width, std::uint32_t picture_height, std::uint64_t target_width,
                    std::uint64_t target_height) {
    const double pw = picture_width, ph = picture_height;
    const double tw = static_cast<double>(target_width), th = static_cast<double>(target_height);
    const double s = std::max(tw / pw, th / ph);
    const double w = tw / s, h = th / s;
    return CropRect{(pw - w) * 0.5, (ph - h) * 0.5, w, h};
}

PixelRect pixel_crop(const CropRect& crop, std::uint32_t picture_width, std::uint32_t picture_height) {
    // Each side in 64 bits from a double already held inside 0..limit, so that a huge or odd value (a
    // rectangle far outside, infinity, NaN) converts without overflow.
    auto whole = [](double v, std::uint64_t limit) -> std::uint64_t {
        if (!(v > 0)) return 0;  // negative and NaN
        return static_cast<std::uint64_t>(std::min(v, static_cast<double>(limit)));
    };
    const std::uint64_t pw = std::max<std::uint32_t>(picture_width, 1), ph = std::max<std::uint32_t>(picture_height, 1);
    const std::uint64_t x = std::min(whole(std::floor(crop.x), pw), pw - 1);
    const std::uint64_t y = std::min(whole(std::floor(crop.y), ph), ph - 1);
    const std::uint64_t w = std::clamp<std::uint64_t>(whole(std::round(crop.w), pw), 1, pw - x);
    const std::uint64_t h = std::clamp<std::uint64_t>(whole(std::round(crop.h), ph), 1, ph - y);
    return PixelRect{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(w),
                     static_cast<std::uint32_t>(h)};
}

}  // namespace corvane::image
