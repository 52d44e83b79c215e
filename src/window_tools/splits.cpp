/*
 * Pure geometry for monitor splits and zones. `normalize_split_fractions` cleans stored shares,
 * and `split_cells` pads a rectangle, then cuts it along the cumulative edges of the column and
 * row shares. `split_areas` falls back to the whole work area for a missing or trivial split.
 * `area_for_rect` assigns a rectangle to one of those areas, and `zone_rects` lays a zone layout's
 * fractions over each area with gaps through `zone_cell_rect`. Sums of 32-bit coordinates are
 * formed in 64 bits and brought back with `saturate32` or `round_saturated`.
 */
#include "window_tools/splits.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <utility>

namespace corvane {

namespace {

// Twenty shares of 0.05 already fill the whole; with more, the minimum share cannot hold and the last
// share would have to go negative.
constexpr std::size_t kMaxSplitShares = 20;

// Rounds to 4 decimals, half away from zero: 0.33336 gives 0.3334.
double round4(double v) {
    return std::round(v * 10000.0) / 10000.0;
}

}  // namespace

std::vector<double> normalize_split_fractions(std::span<const double> values, std::size_t max_count) {
    const std::size_t limit = std::min(max_count, kMaxSplitShares);
    std::vector<double> kept;
    for (double v : values) {
        if (kept.size() >= limit) break;
        // NaN, infinities, zero and negative values are skipped and do not use up one of the
        // `limit` slots.
        if (std::isfinite(v) && v > 0.0) kept.push_back(v);
    }
    if (kept.empty()) return {1.0};

    // Dividing by the largest first keeps the sums below overflow for huge inputs.
    const double largest = *std::max_element(kept.begin(), kept.end());
    for (double& v : kept)
        v /= largest;

    // Shares that would fall below the minimum are pinned at 0.05, and the rest are rescaled over
    // what remains. Pinning shrinks `free_total`, which can push another share under, so the loop
    // repeats until nothing changes. Example {1, 1, 0.02}: 0.02/2.02 is below 0.05 and gets
    // pinned; the rest then share 0.95 as 0.475 each, giving {0.475, 0.475, 0.05}.
    std::vector<bool> fixed(kept.size(), false);
    std::size_t fixed_count = 0;
    double free_sum = 0.0;
    double free_total = 1.0;
    while (true) {
        free_total = 1.0 - kMinSplitShare * static_cast<double>(fixed_count);
        free_sum = 0.0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (!fixed[i]) free_sum += kept[i];
        }
        // With no free share left there is nothing to rescale.
        if (free_sum <= 0.0) break;
        bool changed = false;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (!fixed[i] && kept[i] / free_sum * free_total < kMinSplitShare) {
                fixed[i] = true;
                changed = true;
            }
        }
        if (!changed) break;
        fixed_count = static_cast<std::size_t>(std::count(fixed.begin(), fixed.end(), true));
    }

    double sum = 0.0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        kept[i] = round4(fixed[i] ? kMinSplitShare : kept[i] / free_sum * free_total);
        sum += kept[i];
    }
    // The last share absorbs the rounding remainder so that the shares add up to 1.
    kept.back() = round4(1.0 - sum + kept.back());
    return kept;
}

bool is_trivial_split(const settings::SplitConfig& split) {
    const settings::Padding& p = split.padding;
    return split.columns.size() <= 1 && split.rows.size() <= 1 && p.left == 0 && p.top == 0 && p.right == 0 &&
           p.bottom == 0;
}

const settings::SplitConfig* split_config_of(const settings::MonitorSplits& splits, std::string_view stable_id) {
    // The lookup needs an exact key match; a `std::string` is built because the map is searched by
    // `std::string`.
    auto it = splits.find(std::string(stable_id));
    return it == splits.end() ? nullptr : &it->second;
}

std::int32_t saturate32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::int32_t round_saturated(double v) {
    // Range checks come before the cast, because converting an out-of-range double to `int32` is
    // undefined.
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (r >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<std::int32_t>(r);
}

std::vector<std::int32_t> cumulative_edges(std::int32_t start, std::int32_t size, std::span<const double> shares) {
    std::vector<std::int32_t> edges{start};
    double sum = 0.0;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        sum += shares[i];
        // The last edge uses `size` itself rather than the rounded running sum, so floating error
        // never leaves a gap or an overshoot at the end. Example: shares {0.3333, 0.3333, 0.3334}
        // over 1000 from 0 give edges 0, 333, 667, 1000.
        const std::int64_t offset = i + 1 == shares.size() ? std::int64_t{size} : round_saturated(sum * size);
        // `max` with the previous edge keeps edges non-decreasing, so no cell can get a negative
        // size.
        edges.push_back(std::max(edges.back(), saturate32(std::int64_t{start} + offset)));
    }
    return edges;
}

namespace {

// Scales one axis's padding down so that `kMinSplitInner` pixels stay; gives (before, after).
std::pair<std::int64_t, std::int64_t> fit_padding(std::int64_t size, std::uint32_t before, std::uint32_t after) {
    const std::int64_t room = std::max<std::int64_t>(size - kMinSplitInner, 0);
    const std::int64_t total = std::int64_t{before} + after;
    // When the padding does not fit, it is split in proportion. Example: size 1000 with padding
    // 500 and 500 leaves room 880, giving 440 and 440.
    if (total <= room) return {before, after};
    // room * before needs up to 63 bits + 32 bits.
    const auto first = static_cast<std::int64_t>(static_cast<unsigned __int128>(room) * before / total);
    // The second side gets `room - first` so that, despite the truncating division, the two always
    // add up to exactly `room`.
    return {first, room - first};
}

}  // namespace

settings::Rect padded_rect(const settings::Rect& rect, const settings::Padding& padding) {
    const auto [left, right] = fit_padding(rect.w, padding.left, padding.right);
    const auto [top, bottom] = fit_padding(rect.h, padding.top, padding.bottom);
    std::int64_t inner_w = std::int64_t{rect.w} - left - right;
    std::int64_t inner_h = std::int64_t{rect.h} - top - bottom;
    // Degenerate inputs, including zero or negative sizes, end up as a 1-pixel extent rather than
    // an empty or inverted one.
    if (inner_w < 2) inner_w = 1;
    if (inner_h < 2) inner_h = 1;
    return {saturate32(std::int64_t{rect.x} + left), saturate32(std::int64_t{rect.y} + top), saturate32(inner_w),
            saturate32(inner_h)};
}

std::vector<settings::Rect> split_cells(const settings::Rect& rect, const settings::SplitConfig& split) {
    const settings::Rect inner = padded_rect(rect, split.padding);
    // An empty column or row list stands for one share covering the whole span.
    static const std::vector<double> whole{1.0};
    const std::vector<double>& columns = split.columns.empty() ? whole : split.columns;
    const std::vector<double>& rows = split.rows.empty() ? whole : split.rows;
    const std::vector<std::int32_t> xs = cumulative_edges(inner.x, inner.w, columns);
    const std::vector<std::int32_t> ys = cumulative_edges(inner.y, inner.h, rows);
    std::vector<settings::Rect> cells;
    cells.reserve(columns.size() * rows.size());
    // Cells are emitted row by row, so cell r*columns + c is row r, column c.
    for (std::size_t r = 0; r + 1 < ys.size(); ++r)
        for (std::size_t c = 0; c + 1 < xs.size(); ++c)
            cells.push_back({xs[c], ys[r], saturate32(std::int64_t{xs[c + 1]} - xs[c]),
                             saturate32(std::int64_t{ys[r + 1]} - ys[r])});
    return cells;
}

std::vector<settings::Rect> split_areas(const settings::Rect& work_area, const settings::MonitorSplits& splits,
                                        std::string_view stable_id) {
    const settings::SplitConfig* split = split_config_of(splits, stable_id);
    // A missing or trivial split gives the work area alone, so the result is never empty.
    if (!split || is_trivial_split(*split)) return {work_area};
    return split_cells(work_area, *split);
}

std::optional<std::size_t> area_for_rect(std::span<const settings::Rect> areas, const settings::Rect& rect) {
    // Other programs' rectangles may be anything: every sum is taken in 64 bits.
    const std::int64_t cx = std::int64_t{rect.x} + rect.w / 2;
    const std::int64_t cy = std::int64_t{rect.y} + rect.h / 2;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const settings::Rect& a = areas[i];
        // Containment is half-open, so a centre on a shared edge belongs to the cell to its right
        // or below it. The first match wins.
        if (a.x <= cx && cx < std::int64_t{a.x} + a.w && a.y <= cy && cy < std::int64_t{a.y} + a.h) return i;
    }
    std::optional<std::size_t> best;
    __int128 best_overlap = 0;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const settings::Rect& a = areas[i];
        const std::int64_t ow = std::max<std::int64_t>(
            0, std::min(std::int64_t{a.x} + a.w, std::int64_t{rect.x} + rect.w) - std::max(a.x, rect.x));
        const std::int64_t oh = std::max<std::int64_t>(
            0, std::min(std::int64_t{a.y} + a.h, std::int64_t{rect.y} + rect.h) - std::max(a.y, rect.y));
        // Each side can approach 2^33, so the product is taken in 128 bits.
        const __int128 overlap = static_cast<__int128>(ow) * oh;
        // `>=` lets a later area with equal overlap win. A rectangle touching no area gives none.
        if (overlap > 0 && overlap >= best_overlap) {
            best = i;
            best_overlap = overlap;
        }
    }
    return best;
}

settings::Rect zone_cell_rect(const settings::Rect& area, const settings::Zone& zone, std::uint32_t gap) {
    const double g = static_cast<double>(gap);
    const double half = g / 2.0;
    const double ax = area.x, ay = area.y, aw = area.w, ah = area.h;
    // A zone starting at the area's border (fraction ≤ 0.001) is inset by the full gap, and an
    // inner edge by half, so neighbours end one full gap apart. Example: area x 0, width 1000, gap
    // 10, zone {0, 0.5}: left 10, right 495; the neighbour {0.5, 0.5} runs 505 to 990.
    const std::int32_t left = round_saturated(ax + zone.x * aw + (zone.x <= 0.001 ? g : half));
    const std::int32_t top = round_saturated(ay + zone.y * ah + (zone.y <= 0.001 ? g : half));
    const double x_end = zone.x + zone.w;
    const double y_end = zone.y + zone.h;
    const std::int32_t right = round_saturated(ax + x_end * aw - (x_end >= 0.999 ? g : half));
    const std::int32_t bottom = round_saturated(ay + y_end * ah - (y_end >= 0.999 ? g : half));
    // Widths and heights are floored at 50 pixels, so a zone can reach past the area's edge.
    return {left, top, saturate32(std::max<std::int64_t>(std::int64_t{right} - left, kMinZonePixels)),
            saturate32(std::max<std::int64_t>(std::int64_t{bottom} - top, kMinZonePixels))};
}

std::vector<settings::Rect> zone_rects(const settings::Settings& s, std::string_view stable_id,
                                       const settings::Rect& work_area) {
    // Without an entry for this monitor, the "halves" layout is asked for.
    std::string_view id = "halves";
    if (auto it = s.monitorZones.find(std::string(stable_id)); it != s.monitorZones.end()) id = it->second;
    auto find = [&](std::string_view want) -> const settings::ZoneLayout* {
        for (const settings::ZoneLayout& l : s.zoneLayouts)
            if (l.id == want) return &l;
        return nullptr;
    };
    const settings::ZoneLayout* layout = find(id);
    // An assigned layout that no longer exists falls back to "halves"; if that is also missing, no
    // zones are made.
    if (!layout) layout = find("halves");
    if (!layout) return {};
    const std::vector<settings::Rect> areas =
        s.splitUsage.snap ? split_areas(work_area, s.monitorSplits, stable_id) : std::vector{work_area};
    std::vector<settings::Rect> out;
    // The output is grouped area by area, with each area holding every zone in layout order.
    out.reserve(areas.size() * layout->zones.size());
    for (const settings::Rect& area : areas)
        for (const settings::Zone& z : layout->zones)
            out.push_back(zone_cell_rect(area, z, s.snap.gap));
    return out;
}

std::optional<settings::Zone> snap_fractions(std::string_view action) {
    constexpr double third = 1.0 / 3.0;
    constexpr double two_thirds = 2.0 / 3.0;
    struct Row {
        std::string_view name;
        settings::Zone zone;
    };
    // Right-aligned shares are computed as 1 - share so that they end exactly at 1.
    static const Row rows[] = {
        {"snapLeft", {0, 0, 0.5, 1}},
        {"snapRight", {0.5, 0, 0.5, 1}},
        {"snapTop", {0, 0, 1, 0.5}},
        {"snapBottom", {0, 0.5, 1, 0.5}},
        {"snapTopLeft", {0, 0, 0.5, 0.5}},
        {"snapTopRight", {0.5, 0, 0.5, 0.5}},
        {"snapBottomLeft", {0, 0.5, 0.5, 0.5}},
        {"snapBottomRight", {0.5, 0.5, 0.5, 0.5}},
        {"snapLeftThird", {0, 0, third, 1}},
        {"snapCenterThird", {third, 0, third, 1}},
        {"snapRightThird", {two_thirds, 0, 1.0 - two_thirds, 1}},
        {"snapLeftTwoThirds", {0, 0, two_thirds, 1}},
        {"snapRightTwoThirds", {third, 0, 1.0 - third, 1}},
    };
    // A linear lookup by exact action name; an unknown action gives none.
    for (const Row& r : rows)
        if (r.name == action) return r.zone;
    return std::nullopt;
}

}  // namespace corvane
