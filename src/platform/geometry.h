// The point and rectangle structures of the Windows calls (POINTL, RECTL): edges, not sizes.
#pragma once

#include <cstdint>

namespace corvane::platform {

struct PointL {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PointL&) const = default;
};

struct RectL {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const RectL&) const = default;
};

}  // namespace corvane::platform
