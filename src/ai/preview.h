// The preview of a checked plan: where each window would end up, worked out on rectangles alone from
// the ok steps and the desk snapshot; and the conversion of a fractional rectangle into pixels that plan
// runs use too.
#pragma once

#include <vector>

#include "ai/context.h"
#include "ai/plan.h"
#include "settings/geometry.h"

namespace corvane::ai {

inline constexpr std::size_t kMaxPreviewWindows = 200;

// The rectangle in the area: offsets and sizes rounded halves away from zero and saturated to 32 bits,
// sizes kept inside the area from the offset and at least 50.
settings::Rect frac_to_pixel_rect(const Frac& frac, const settings::Rect& area);

// The windows (of the first 200 of the world) that the ok steps move, minimise or resize, in world order.
std::vector<PreviewEntry> compute_preview(const std::vector<CheckedStep>& steps, const AiWorld& world);

}  // namespace corvane::ai
