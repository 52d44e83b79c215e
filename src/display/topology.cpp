/*
 * Identifies monitor layouts and pairs saved monitors with connected ones. A fingerprint hashes
 * the sorted "id@wxh" texts of a list, so order does not matter, and a saved list and a live list
 * with the same ids and sizes hash alike. match_saved_monitors gives each saved monitor at most
 * one current monitor, and each current monitor goes to at most one saved monitor. It works in
 * passes from strongest evidence to weakest: device path, then GDI name for entries with nothing
 * else, then model or EDID name with the same size, then exact position, then nearest. The `used`
 * vector, shared by all passes, keeps a monitor matched early from being taken again.
 */
#include "display/topology.h"

#include <fmt/core.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "text/unicode.h"

namespace corvane {

// XORs each byte into a 64-bit state and then multiplies, wrapping. The result is 16 lowercase hex
// digits with leading zeros.
std::string fingerprint_hash(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return fmt::format("{:016x}", hash);
}

std::string topology_fingerprint(std::span<const FingerprintMonitor> monitors) {
    // An empty list gives an empty string, not the hash of empty text.
    if (monitors.empty()) return {};
    std::vector<std::string> texts;
    texts.reserve(monitors.size());
    for (const FingerprintMonitor& m : monitors)
        texts.push_back(fmt::format("{}@{}x{}", m.stableId, m.width, m.height));
    // Sorting makes the result independent of order, and duplicates stay. Example: "B@1x1" and
    // "A@2x2" join as "A@2x2|B@1x1".
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) joined += '|';
        joined += texts[i];
    }
    return fingerprint_hash(joined);
}

std::string saved_monitors_fingerprint(std::span<const settings::SavedMonitor> monitors) {
    std::vector<FingerprintMonitor> views;
    views.reserve(monitors.size());
    for (const settings::SavedMonitor& m : monitors)
        views.push_back({m.stableId, m.width, m.height});
    return topology_fingerprint(views);
}

std::string topology_fingerprint(std::span<const display::MonitorInfo> monitors) {
    std::vector<FingerprintMonitor> views;
    views.reserve(monitors.size());
    for (const display::MonitorInfo& m : monitors)
        views.push_back({m.stableId, m.width, m.height});
    return topology_fingerprint(views);
}

// An out-of-range value gives an empty word.
std::string_view match_kind_word(MatchKind kind) {
    switch (kind) {
        case MatchKind::devicePath: return "devicePath";
        case MatchKind::model: return "model";
        case MatchKind::position: return "position";
        case MatchKind::nearest: return "nearest";
        case MatchKind::gdiName: return "gdiName";
    }
    return "";
}

namespace {

// Only the bytes a-z change, so UTF-8 bytes pass through untouched.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Saved entries without all four sizes positive are left out of the model, position and nearest
// passes.
bool has_geometry(const settings::SavedMonitor& m) {
    return m.width > 0 && m.height > 0 && m.workWidth > 0 && m.workHeight > 0;
}

std::int64_t abs64(std::int64_t v) {
    return v < 0 ? -v : v;
}

// dx² + ds² + dy², held at the largest 64-bit value: saved coordinates come from files and other programs.
std::int64_t nearest_cost(const settings::SavedMonitor& s, const display::MonitorInfo& c) {
    // Centres use integer halves. __int128 keeps the squares of 64-bit differences from
    // overflowing before the clamp. Example: 1920x1080 at (0,0) against the same size at (100,0)
    // costs 100² = 10000.
    __int128 dx = (std::int64_t{s.x} + s.width / 2) - (std::int64_t{c.x} + c.width / 2);
    __int128 dy = (std::int64_t{s.y} + s.height / 2) - (std::int64_t{c.y} + c.height / 2);
    __int128 ds = abs64(std::int64_t{s.width} - c.width) + abs64(std::int64_t{s.height} - c.height);
    __int128 sum = dx * dx + ds * ds + dy * dy;
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    return sum > most ? most : static_cast<std::int64_t>(sum);
}

}  // namespace

// Ids with the "EDID:" or "GDI:" prefix have no model key. The text is split on '#'. The second
// part is taken for device paths starting with "\\?\" or "DISPLAY#" in any case, otherwise the
// first part, trimmed and uppercased. Example: "abc1#5" gives "ABC1", and a too-short path gives
// empty.
std::string model_key(std::string_view text) {
    std::string_view t = trim_white_space(text);
    if (t.empty() || (t.size() > 4 && t.starts_with("EDID:")) || (t.size() >= 4 && t.starts_with("GDI:")))
        return {};
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t hash = t.find('#', start);
        parts.push_back(t.substr(start, hash == std::string_view::npos ? std::string_view::npos : hash - start));
        if (hash == std::string_view::npos) break;
        start = hash + 1;
    }
    std::size_t wanted = 0;
    if (t.starts_with("\\\\?\\") || ascii_upper(t).starts_with("DISPLAY#")) wanted = 1;
    if (wanted >= parts.size()) return {};
    return ascii_upper(trim_white_space(parts[wanted]));
}

// A greedy pick: the cheapest pairs go first, and ties go to the lower saved index, then the lower
// current index. A pair is skipped once either side is taken. Example: (s1,c0)=3, (s0,c0)=5,
// (s0,c1)=7 gives s1→c0, then s0→c1.
void assign_matches(std::vector<MatchCandidate> candidates, MonitorMatches& matches, std::vector<bool>& used,
                    MatchKind kind) {
    std::sort(candidates.begin(), candidates.end(), [](const MatchCandidate& a, const MatchCandidate& b) {
        if (a.cost != b.cost) return a.cost < b.cost;
        if (a.saved != b.saved) return a.saved < b.saved;
        return a.current < b.current;
    });
    for (const MatchCandidate& c : candidates) {
        if (matches[c.saved] || used[c.current]) continue;
        matches[c.saved] = MonitorMatch{c.current, kind};
        used[c.current] = true;
    }
}

MonitorMatches match_saved_monitors(std::span<const settings::SavedMonitor> saved,
                                    std::span<const display::MonitorInfo> current) {
    MonitorMatches matches(saved.size());
    std::vector<bool> used(current.size(), false);

    // The device paths must match exactly, ignoring ASCII case, and the length test is a cheap
    // early out. The first free current monitor wins, and saved order settles a shared path.
    for (std::size_t s = 0; s < saved.size(); ++s) {
        if (saved[s].devicePath.empty()) continue;
        for (std::size_t c = 0; c < current.size(); ++c) {
            if (used[c] || current[c].devicePath.size() != saved[s].devicePath.size() ||
                !equals_ignore_ascii_case(current[c].devicePath, saved[s].devicePath))
                continue;
            matches[s] = MonitorMatch{c, MatchKind::devicePath};
            used[c] = true;
            break;
        }
    }

    // Only entries with no path, no EDID name and no geometry, but with a GDI id, are matched by
    // GDI name. Those entries cannot take part in the later passes, which need geometry.
    for (std::size_t s = 0; s < saved.size(); ++s) {
        const settings::SavedMonitor& m = saved[s];
        if (matches[s] || !m.devicePath.empty() || !trim_white_space(m.edidName).empty() || has_geometry(m) ||
            m.gdiId.empty())
            continue;
        for (std::size_t c = 0; c < current.size(); ++c) {
            if (used[c] || current[c].id != m.gdiId) continue;
            matches[s] = MonitorMatch{c, MatchKind::gdiName};
            used[c] = true;
            break;
        }
    }

    // The later passes compare every open saved monitor that has geometry with every free monitor.
    auto pass = [&](MatchKind kind, auto&& cost_of) {
        std::vector<MatchCandidate> candidates;
        for (std::size_t s = 0; s < saved.size(); ++s) {
            if (matches[s] || !has_geometry(saved[s])) continue;
            for (std::size_t c = 0; c < current.size(); ++c) {
                if (used[c]) continue;
                if (std::optional<std::int64_t> cost = cost_of(saved[s], current[c]))
                    candidates.push_back({s, c, *cost});
            }
        }
        assign_matches(std::move(candidates), matches, used, kind);
    };

    // A pair qualifies on the same trimmed EDID name, ignoring case, or else on the same model
    // key, and both also need the same size. The cost is the top-left Manhattan distance, so the
    // closest monitor of the same model wins.
    pass(MatchKind::model,
         [](const settings::SavedMonitor& s, const display::MonitorInfo& c) -> std::optional<std::int64_t> {
             std::string_view edid = trim_white_space(s.edidName);
             bool same_name = !edid.empty() && equals_ignore_ascii_case(edid, trim_white_space(c.name));
             bool same_model = false;
             if (!same_name) {
                 std::string key = model_key(s.devicePath);
                 same_model = !key.empty() && key == model_key(c.devicePath);
             }
             if (!(same_name || same_model) || s.width != c.width || s.height != c.height) return std::nullopt;
             return abs64(std::int64_t{s.x} - c.x) + abs64(std::int64_t{s.y} - c.y);
         });
    // A pair qualifies only at the same top-left corner, and a smaller size difference is
    // preferred.
    pass(MatchKind::position,
         [](const settings::SavedMonitor& s, const display::MonitorInfo& c) -> std::optional<std::int64_t> {
             if (s.x != c.x || s.y != c.y) return std::nullopt;
             return abs64(std::int64_t{s.width} - c.width) + abs64(std::int64_t{s.height} - c.height);
         });
    // Every pair qualifies, so each saved monitor with geometry is matched while free monitors
    // remain.
    pass(MatchKind::nearest,
         [](const settings::SavedMonitor& s, const display::MonitorInfo& c) -> std::optional<std::int64_t> {
             return nearest_cost(s, c);
         });
    return matches;
}

}  // namespace corvane
