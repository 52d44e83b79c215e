// Split and zone geometry: the shares of a monitor split's columns and rows, the cells a split makes of a
// work area, the area a rectangle belongs to, zone and snap rectangles inside an area. Pure: every
// function works on the values it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "settings/geometry.h"
#include "settings/settings.h"
#include "settings/zones.h"

namespace corvane {

// Shares no split may go below.
constexpr double kMinSplitShare = 0.05;
// No zone is laid out narrower or lower than this.
constexpr std::int32_t kMinZonePixels = 50;
// Width and height that the padding of a split leaves for the cells whenever the area is that large.
constexpr std::int64_t kMinSplitInner = 120;

// Keeps the first `max_count` finite positive values, scales them to sum 1 with every share at least 0.05,
// rounds to 4 decimals with the last share taking the rounding rest; [1.0] when nothing is kept.
std::vector<double> normalize_split_fractions(std::span<const double> values, std::size_t max_count);

// At most one column, at most one row and no padding: a split that divides nothing.
bool is_trivial_split(const settings::SplitConfig& split);
// The split stored for exactly this monitor key, or null.
const settings::SplitConfig* split_config_of(const settings::MonitorSplits& splits, std::string_view stable_id);

// n + 1 pixel edges for n shares of `size` from `start`; never decreasing, the last exactly start + size
// (saturated to the 32-bit range).
std::vector<std::int32_t> cumulative_edges(std::int32_t start, std::int32_t size, std::span<const double> shares);

// The split's padding as it fits the rectangle: scaled down so that 120 pixels stay for the cells. Gives
// the inner rectangle, at least 1 pixel wide and high.
settings::Rect padded_rect(const settings::Rect& rect, const settings::Padding& padding);
// The cells of the split over the rectangle, row by row and left to right.
std::vector<settings::Rect> split_cells(const settings::Rect& rect, const settings::SplitConfig& split);
// The areas of a work area under the monitor's split; the work area alone without a split worth the name.
std::vector<settings::Rect> split_areas(const settings::Rect& work_area, const settings::MonitorSplits& splits,
                                        std::string_view stable_id);

// The area whose cell holds the rectangle's centre, else the one it overlaps most (the later of equal
// overlaps); none when it overlaps none.
std::optional<std::size_t> area_for_rect(std::span<const settings::Rect> areas, const settings::Rect& rect);

// The zone's pixel rectangle in the area: inset by the gap at the area's border and by half of it between
// zones, at least 50 pixels wide and high.
settings::Rect zone_cell_rect(const settings::Rect& area, const settings::Zone& zone, std::uint32_t gap);

// The zone rectangles of a monitor (by its key and work area) under its layout ("halves" when it has none
// or its layout is gone), per split area when `splitUsage.snap` is on; empty without a usable layout.
std::vector<settings::Rect> zone_rects(const settings::Settings& s, std::string_view stable_id,
                                       const settings::Rect& work_area);

// The fractions of a snap action ("snapLeft" .. "snapRightTwoThirds"), or none.
std::optional<settings::Zone> snap_fractions(std::string_view action);

// Rounds half away from zero and saturates to the 32-bit range; NaN gives 0.
std::int32_t round_saturated(double v);
// Saturates a 64-bit value to the 32-bit range.
std::int32_t saturate32(std::int64_t v);

}  // namespace corvane
