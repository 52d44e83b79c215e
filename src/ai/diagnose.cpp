/*
 * Runs local checks on the monitor arrangement and returns the findings in a fixed order: mixed
 * scaling, low refresh per monitor, monitors without DDC, edge offset or resolution mismatch per
 * adjacent pair, then isolated monitors. find_adjacent_monitor_pairs supplies the pairs whose
 * edges touch over a positive length, and both the edge checks and the isolation check read those
 * pairs. Each finding carries monitor indices, a key-sorted params object and, for some codes, a
 * fix that findings_for_ai later serialises.
 */
#include "ai/diagnose.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvane::ai {

namespace {

// Edges are compared in 64 bits so that a rectangle at the end of the 32-bit range cannot wrap.
struct Span {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

Span vertical_span(const display::MonitorInfo& m) { return {m.y, std::int64_t{m.y} + m.height}; }
Span horizontal_span(const display::MonitorInfo& m) { return {m.x, std::int64_t{m.x} + m.width}; }

// Positive means the spans share that many pixels; touching only at a point gives 0 and separate
// spans a negative value. Example: [0, 1080) and [1080, 2160) give 0.
std::int64_t overlap(Span a, Span b) { return std::min(a.end, b.end) - std::max(a.start, b.start); }

std::uint32_t scale_percent(double scale) {
    // Example: scale 1.25 gives 125. Zero, negative and NaN scales give 0, because !(percent >
    // 0.0) is also true for NaN; anything at or above the 32-bit maximum is clamped to it.
    const double percent = std::round(scale * 100.0);  // halves away from zero
    if (!(percent > 0.0)) return 0;
    if (percent >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(percent);
}

// Example: {100, 150} with suffix "%" gives "100, 150%" style output per item, that is "100%,
// 150%".
std::string join_numbers(const std::vector<std::uint32_t>& numbers, std::string_view suffix) {
    std::string out;
    for (std::uint32_t n : numbers) {
        if (!out.empty()) out += ", ";
        out += std::to_string(n);
        out += suffix;
    }
    return out;
}

json::Value number(std::uint64_t n) { return json::Value(n); }

// Only modes at the monitor's current resolution count. A finding is raised when the best of them
// exceeds the current rate by more than 1 Hz: 59 current with 60 best gives nothing, 60 with 144
// gives a warning whose fix asks for 144 Hz at the current size. A monitor with no entry in modes
// is skipped.
std::optional<DiagnoseIssue> low_refresh(const display::MonitorInfo& m, const MonitorModes& modes) {
    const auto entry = std::ranges::find_if(modes, [&](const auto& e) { return e.first == m.id; });
    if (entry == modes.end()) return std::nullopt;
    std::optional<std::uint32_t> best;
    for (const display::DisplayMode& mode : entry->second) {
        if (std::int64_t{mode.width} != m.width || std::int64_t{mode.height} != m.height) continue;
        if (!best || mode.refreshHz > *best) best = mode.refreshHz;
    }
    if (!best || std::uint64_t{*best} <= std::uint64_t{m.refreshHz} + 1) return std::nullopt;
    DiagnoseIssue issue{"lowRefresh", "warn", {m.index},
                        sorted_object({{"monitor", number(m.index)},
                                       {"name", json::Value(m.name)},
                                       {"current", number(m.refreshHz)},
                                       {"max", number(*best)}}),
                        DiagnoseFix{"maxRefresh", m.id, static_cast<std::uint32_t>(std::max(0, m.width)),
                                    static_cast<std::uint32_t>(std::max(0, m.height)), *best}};
    return issue;
}

}  // namespace

// Pairs are directional: b must start exactly where a ends, so a is the left or upper monitor. The
// loops try both orders, but for a touching pair only one order matches each side. Monitors are
// skipped by id, not by position in the list.
std::vector<AdjacentPair> find_adjacent_monitor_pairs(const std::vector<display::MonitorInfo>& monitors) {
    std::vector<AdjacentPair> pairs;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const display::MonitorInfo& a = monitors[i];
        for (std::size_t j = 0; j < monitors.size(); ++j) {
            const display::MonitorInfo& b = monitors[j];
            if (a.id == b.id) continue;
            if (std::int64_t{b.x} == std::int64_t{a.x} + a.width && overlap(vertical_span(a), vertical_span(b)) > 0)
                pairs.push_back({i, j, EdgeSide::vertical});
            if (std::int64_t{b.y} == std::int64_t{a.y} + a.height &&
                overlap(horizontal_span(a), horizontal_span(b)) > 0)
                pairs.push_back({i, j, EdgeSide::horizontal});
        }
    }
    return pairs;
}

std::vector<DiagnoseIssue> diagnose_display_setup(const std::vector<display::MonitorInfo>& monitors,
                                                  const MonitorModes& modes, bool sticky_edge_fix) {
    std::vector<DiagnoseIssue> out;

    // Rounded percents are deduplicated; two or more distinct values raise one mixedScaling
    // finding listing every monitor.
    std::vector<std::uint32_t> scales;
    for (const display::MonitorInfo& m : monitors) scales.push_back(scale_percent(m.scale));
    std::ranges::sort(scales);
    scales.erase(std::unique(scales.begin(), scales.end()), scales.end());
    if (scales.size() >= 2) {
        std::vector<std::uint32_t> all;
        for (const display::MonitorInfo& m : monitors) all.push_back(m.index);
        out.push_back({"mixedScaling", "info", std::move(all),
                       sorted_object({{"scales", json::Value(join_numbers(scales, "%"))}}), std::nullopt});
    }

    for (const display::MonitorInfo& m : monitors)
        if (auto issue = low_refresh(m, modes)) out.push_back(std::move(*issue));

    std::vector<std::uint32_t> no_ddc;
    for (const display::MonitorInfo& m : monitors)
        if (!m.ddcSupported) no_ddc.push_back(m.index);
    if (!no_ddc.empty()) {
        // The text is built before no_ddc is moved into the finding; reversing these steps would
        // join an emptied vector.
        json::Value text(join_numbers(no_ddc, ""));
        out.push_back({"noDdc", "info", std::move(no_ddc), sorted_object({{"monitors", std::move(text)}}), std::nullopt});
    }

    bool fix_given = false;
    const std::vector<AdjacentPair> pairs = find_adjacent_monitor_pairs(monitors);
    for (const AdjacentPair& pair : pairs) {
        const display::MonitorInfo& a = monitors[pair.a];
        const display::MonitorInfo& b = monitors[pair.b];
        const bool vertical = pair.side == EdgeSide::vertical;
        const Span sa = vertical ? vertical_span(a) : horizontal_span(a);
        const Span sb = vertical ? vertical_span(b) : horizontal_span(b);
        // Identical spans give no finding. Spans of equal length but different start give
        // edgeOffset only when the offset is at most 200 px: starts 0 and 150 on two 1080-pixel
        // edges report 150, an offset of 300 reports nothing.
        if (sa.start == sb.start && sa.end == sb.end) continue;
        if (sa.end - sa.start == sb.end - sb.start) {
            const std::uint64_t offset = static_cast<std::uint64_t>(std::llabs(sa.start - sb.start));
            if (offset > 200) continue;
            out.push_back({"edgeOffset", "info", {a.index, b.index},
                           sorted_object({{"a", number(a.index)}, {"b", number(b.index)}, {"px", number(offset)}}),
                           std::nullopt});
            continue;
        }
        // Different lengths give resolutionMismatch with the shared length; it is info rather than
        // a warning when the sticky edge fix is already on.
        const std::int64_t shared = std::max<std::int64_t>(0, overlap(sa, sb));
        DiagnoseIssue issue{"resolutionMismatch", sticky_edge_fix ? "info" : "warn", {a.index, b.index},
                            sorted_object({{"a", number(a.index)},
                                           {"b", number(b.index)},
                                           {"shared", number(static_cast<std::uint64_t>(shared))}}),
                            std::nullopt};
        // Only the first mismatch carries the one switch that resolves them all.
        if (!sticky_edge_fix && !fix_given) {
            issue.fix = DiagnoseFix{"enableStickyFix", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
            fix_given = true;
        }
        out.push_back(std::move(issue));
    }

    // A monitor that appears in no adjacent pair is isolated; with a single monitor nothing is
    // reported.
    if (monitors.size() >= 2) {
        for (std::size_t i = 0; i < monitors.size(); ++i) {
            const bool touches = std::ranges::any_of(pairs, [&](const AdjacentPair& p) { return p.a == i || p.b == i; });
            if (touches) continue;
            out.push_back({"isolated", "warn", {monitors[i].index},
                           sorted_object({{"monitor", number(monitors[i].index)}}), std::nullopt});
        }
    }
    return out;
}

}  // namespace corvane::ai
