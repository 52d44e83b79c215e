// Zone layouts, the layout chosen per monitor, and monitor splits in the settings repair.
#include <algorithm>
#include <cmath>

#include "settings/zone_defaults.h"
#include "store/sanitize_steps.h"
#include "store/sanitize_text.h"
#include "text/unicode.h"
#include "window_tools/splits.h"

namespace corvane::store {

namespace {

using settings::Zone;
using settings::ZoneLayout;

constexpr std::size_t kMaxZoneLayouts = 100;
constexpr std::size_t kMaxZones = 64;
constexpr double kMinZoneSize = 0.01;
constexpr std::uint32_t kMaxPadding = 2000;

double finite_or_zero(double v) {
    return std::isfinite(v) ? v : 0.0;
}

// Zones inside the unit square and not degenerate; false when none is left.
bool clean_zones(std::vector<Zone>& zones) {
    if (zones.size() > kMaxZones) zones.resize(kMaxZones);
    for (Zone& z : zones) {
        z.x = std::clamp(finite_or_zero(z.x), 0.0, 1.0);
        z.y = std::clamp(finite_or_zero(z.y), 0.0, 1.0);
        z.w = std::clamp(finite_or_zero(z.w), 0.0, 1.0 - z.x);
        z.h = std::clamp(finite_or_zero(z.h), 0.0, 1.0 - z.y);
    }
    std::erase_if(zones, [](const Zone& z) { return z.w < kMinZoneSize || z.h < kMinZoneSize; });
    return !zones.empty();
}

// The shares as normalising leaves them once more normalising changes nothing. The rounding rest can
// leave the last share just below the minimum, which the next normalisation would lift; repeating here
// (twice at most in practice) keeps a stored split stable.
std::vector<double> stable_split_fractions(const std::vector<double>& values, std::size_t max_count) {
    std::vector<double> shares = normalize_split_fractions(values, max_count);
    for (int round = 0; round < 8; ++round) {
        std::vector<double> next = normalize_split_fractions(shares, max_count);
        if (next == shares) break;
        shares = std::move(next);
    }
    return shares;
}

}  // namespace

void sanitize_zone_layouts(settings::Settings& s) {
    std::vector<ZoneLayout> kept;
    std::set<std::string, std::less<>> ids;
    for (ZoneLayout& layout : s.zoneLayouts) {
        const std::string_view id = trim_white_space(layout.id);
        if (!is_safe_id(id) || ids.contains(id)) continue;
        layout.id = std::string(id);
        layout.name = clean_text(layout.name, 64);
        if (layout.name.empty()) layout.name = layout.id;
        if (!clean_zones(layout.zones)) continue;
        ids.insert(layout.id);
        kept.push_back(std::move(layout));
    }

    // The longest prefix of the user's layouts that fits beside the built-ins it does not replace. A
    // user layout with a built-in's id stands in for that built-in, so cutting it brings the built-in
    // back; judging by the prefix keeps every built-in id present and the total at most 100.
    const std::vector<ZoneLayout> builtins = settings::default_zone_layouts();
    auto is_builtin_id = [&](std::string_view id) {
        return std::any_of(builtins.begin(), builtins.end(), [&](const ZoneLayout& b) { return b.id == id; });
    };
    std::size_t prefix = 0;
    std::size_t builtins_replaced = 0;
    while (prefix < kept.size()) {
        const std::size_t replaced = builtins_replaced + (is_builtin_id(kept[prefix].id) ? 1 : 0);
        if (prefix + 1 + (builtins.size() - replaced) > kMaxZoneLayouts) break;
        builtins_replaced = replaced;
        ++prefix;
    }
    kept.resize(prefix);
    for (const ZoneLayout& builtin : builtins) {
        const bool replaced = std::any_of(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(prefix),
                                          [&](const ZoneLayout& l) { return l.id == builtin.id; });
        if (!replaced) kept.push_back(builtin);
    }
    s.zoneLayouts = std::move(kept);
}

void sanitize_monitor_zones(settings::Settings& s) {
    std::set<std::string_view> ids;
    for (const ZoneLayout& layout : s.zoneLayouts)
        ids.insert(layout.id);
    settings::StringMap zones;
    for (auto& [key, id] : s.monitorZones) {
        if (zones.size() >= kMonitorMapCap) break;
        if (is_monitor_key(key) && ids.contains(id)) zones.emplace(key, std::move(id));
    }
    s.monitorZones = std::move(zones);
}

void sanitize_monitor_splits(settings::Settings& s) {
    settings::MonitorSplits splits;
    for (auto& [key, config] : s.monitorSplits) {
        if (splits.size() >= kMonitorMapCap) break;
        if (!is_monitor_key(key)) continue;
        config.columns = stable_split_fractions(config.columns, 8);
        config.rows = stable_split_fractions(config.rows, 6);
        settings::Padding& pad = config.padding;
        const bool no_padding = pad.left == 0 && pad.top == 0 && pad.right == 0 && pad.bottom == 0;
        if (config.columns.size() == 1 && config.rows.size() == 1 && no_padding) continue;
        pad.left = std::min(pad.left, kMaxPadding);
        pad.top = std::min(pad.top, kMaxPadding);
        pad.right = std::min(pad.right, kMaxPadding);
        pad.bottom = std::min(pad.bottom, kMaxPadding);
        splits.emplace(key, std::move(config));
    }
    s.monitorSplits = std::move(splits);
}

}  // namespace corvane::store
