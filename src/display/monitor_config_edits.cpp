// Validation of configuration edits: merge, per-monitor checks in key order, the primary monitor, the
// placing of monitors switched on, and in strict mode the overlap check and the arrangement repair.
#include <fmt/core.h>

#include <algorithm>
#include <limits>
#include <set>

#include "display/monitor_config.h"
#include "text/unicode.h"

namespace corvane::display {

namespace {

// The ±65536 limit is applied only to x and y taken from an edit in apply_entry; positions made by
// placement or repair are only held to the 32-bit range by to_i32.
constexpr std::int64_t kFarthest = 65536;  // positions are held to -65536 ..= 65536

// v capped at hi, then raised to lo, so an empty range still gives a value.
std::int64_t clamp_to(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    // Lower bound wins when the range is empty: clamp_to(5, 10, 3) takes min(5, 3) = 3, then
    // max(3, 10) = 10.
    return std::max(std::min(v, hi), lo);
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647 and -3000000000 becomes the 32-bit
// minimum.
std::int32_t to_i32(std::int64_t v) {
    return static_cast<std::int32_t>(
        clamp_to(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

EdgeRect rect_of(const MonitorConfig& c) {
    return EdgeRect{c.x, c.y, c.width, c.height};
}

// Control characters are removed first, then at most max_chars Unicode scalars are kept, so user
// text echoed in an error message stays bounded.
std::string cleaned(std::string_view text, std::size_t max_chars) {
    std::string without = remove_control_chars(text);
    return std::string(take_scalars(without, max_chars));
}

// Index 0 gives the bare name; index 2 with name "Left" gives "2. Left".
std::string label_of(const MonitorConfig& c) {
    return c.index == 0 ? c.name : fmt::format("{}. {}", c.index, c.name);
}

bool portrait(std::uint32_t orientation) {
    return orientation == 90 || orientation == 270;
}

// Exact, case-sensitive match against the five accepted scaling words; anything else counts as
// unknown.
bool is_scaling_word(std::string_view word) {
    return word == "identity" || word == "centered" || word == "stretched" || word == "aspectRatio" ||
           word == "preferred";
}

// Later edits for the same monitor override earlier ones field by field, and unset fields keep the
// earlier value: {x=0, width=1920, height=1080} then {x=100} gives x=100 with the earlier size.
// The key is not copied here.
void merge_into(MonitorEdit& entry, const MonitorEdit& edit) {
    auto take = [](auto& to, const auto& from) {
        if (from) to = from;
    };
    take(entry.enabled, edit.enabled);
    take(entry.x, edit.x);
    take(entry.y, edit.y);
    take(entry.width, edit.width);
    take(entry.height, edit.height);
    take(entry.refreshHz, edit.refreshHz);
    take(entry.orientation, edit.orientation);
    take(entry.primary, edit.primary);
    take(entry.scalePct, edit.scalePct);
    take(entry.hdr, edit.hdr);
    take(entry.scaling, edit.scaling);
}

// The key is not counted, so an entry whose every field was dropped by the checks reports false.
bool carries_fields(const MonitorEdit& e) {
    return e.enabled || e.x || e.y || e.width || e.height || e.refreshHz || e.orientation || e.primary ||
           e.scalePct || e.hdr || e.scaling;
}

// A monitor counts as placed when its edit set x or y, even if only one of them.
bool has_position(const std::map<std::string, MonitorEdit>& edits, const std::string& key) {
    auto it = edits.find(key);
    return it != edits.end() && (it->second.x || it->second.y);
}

// Returns a pointer into the vector, or nullptr when no config has the key; the vector is never
// resized while such a pointer is held.
MonitorConfig* find_config(std::vector<MonitorConfig>& configs, std::string_view key) {
    for (MonitorConfig& c : configs)
        if (c.key == key) return &c;
    return nullptr;
}

// The checks of one merged edit, applied to its configuration. Not strict, what cannot be done is
// dropped from the edit without a message.
Status apply_entry(MonitorEdit& entry, MonitorConfig& config, bool strict) {
    const std::string label = label_of(config);
    // The on/off switch is applied first so that every later check sees the new state.
    if (entry.enabled) config.active = *entry.enabled;
    // A monitor that ends up off keeps only its key and switch in the edit, and it loses the
    // primary flag so that primary selection cannot pick it.
    if (!config.active) {
        MonitorEdit only_switch;
        only_switch.key = entry.key;
        only_switch.enabled = entry.enabled;
        entry = std::move(only_switch);
        config.primary = false;
        return {};
    }
    if (entry.orientation) {
        const std::uint32_t o = *entry.orientation;
        if (o != 0 && o != 90 && o != 180 && o != 270) return fail("Orientation must be 0, 90, 180 or 270");
        // A portrait/landscape flip without a new size swaps the current size: 1920x1080 at 0
        // degrees set to 90 becomes 1080x1920. A 0 to 180 change swaps nothing.
        if (!entry.width && !entry.height && portrait(o) != portrait(config.orientation))
            std::swap(config.width, config.height);
        config.orientation = o;
    }
    if (entry.width.has_value() != entry.height.has_value()) return fail("Width and height must be changed together");
    if (entry.width) {
        // Width must be 320 to 16384 and height 200 to 16384; the earlier check guarantees that
        // both are set here.
        if (*entry.width < 320 || *entry.width > 16384 || *entry.height < 200 || *entry.height > 16384)
            return fail("Invalid display mode");
        config.width = static_cast<std::int32_t>(*entry.width);
        config.height = static_cast<std::int32_t>(*entry.height);
    }
    if (entry.refreshHz) {
        if (*entry.refreshHz < 1 || *entry.refreshHz > 1000) return fail("Invalid refresh rate");
        config.refreshHz = *entry.refreshHz;
    }
    // An x of 100000 is stored as 65536.
    if (entry.x) config.x = static_cast<std::int32_t>(clamp_to(*entry.x, -kFarthest, kFarthest));
    if (entry.y) config.y = static_cast<std::int32_t>(clamp_to(*entry.y, -kFarthest, kFarthest));
    // A percentage is accepted only when it is in the monitor's available DPI list. An unlisted
    // value equal to the current one stays in the edit but changes nothing; any other unlisted
    // value is dropped, and in strict mode the call fails.
    if (entry.scalePct) {
        const std::uint32_t pct = *entry.scalePct;
        if (config.dpi && std::find(config.dpi->available.begin(), config.dpi->available.end(), pct) !=
                              config.dpi->available.end()) {
            config.scalePct = pct;
            config.dpi->current = pct;
        } else if (pct != config.scalePct) {
            entry.scalePct.reset();
            if (strict) return fail(fmt::format("{} % scaling is not available on {}", pct, label));
        }
    }
    if (entry.hdr) {
        const bool want = *entry.hdr;
        if (config.hdr.supported) {
            config.hdr.enabled = want;
        } else {
            entry.hdr.reset();
            // Asking to turn HDR off on a monitor without HDR support is dropped silently, even in
            // strict mode; only asking to turn it on fails.
            if (want && strict) return fail(fmt::format("{} does not support HDR", label));
        }
    }
    if (entry.scaling) {
        if (is_scaling_word(*entry.scaling)) {
            config.scaling = *entry.scaling;
        } else {
            // The echoed word is cleaned and cut to 32 scalars before it goes into the message.
            std::string word = cleaned(*entry.scaling, 32);
            entry.scaling.reset();
            if (strict) return fail(fmt::format("Unknown scaling mode \"{}\"", word));
        }
    }
    return {};
}

// Pulls a moved monitor back against the others: pushes it out of overlaps, and when it then touches
// nothing, moves it to the nearest free spot along another monitor's edge.
void repair_position(std::vector<MonitorConfig>& configs, MonitorConfig& moved, MonitorEdit& entry) {
    // Monitors that are off, monitors with zero width, and the moved monitor itself are left out
    // of every test below.
    std::vector<const MonitorConfig*> others;
    for (const MonitorConfig& c : configs)
        if (c.active && c.key != moved.key && c.width > 0) others.push_back(&c);
    if (others.empty()) return;

    const std::int64_t w = moved.width, h = moved.height;
    std::int64_t x = moved.x, y = moved.y;
    auto at = [&](std::int64_t px, std::int64_t py) { return EdgeRect{px, py, w, h}; };

    // At most 8 rounds; each one pushes the rectangle out of the first monitor it overlaps.
    // Example: moved at x=1800, y=0, 1920x1080 over another at 0,0 of 1920x1080 gives the moves
    // left -3720, right 120, up -1080 and down 1080, so right wins and x becomes 1920.
    for (int round = 0; round < 8; ++round) {
        const MonitorConfig* hit = nullptr;
        for (const MonitorConfig* o : others)
            if (rects_overlap(at(x, y), rect_of(*o))) {
                hit = o;
                break;
            }
        if (!hit) break;
        const EdgeRect o = rect_of(*hit);
        // Left, right, up, down; the shortest wins, the earliest on a tie.
        const std::int64_t moves[4][2] = {{o.x - (x + w), 0}, {o.x + o.w - x, 0}, {0, o.y - (y + h)}, {0, o.y + o.h - y}};
        int best = 0;
        for (int k = 1; k < 4; ++k)
            if (std::abs(moves[k][0]) + std::abs(moves[k][1]) < std::abs(moves[best][0]) + std::abs(moves[best][1]))
                best = k;
        x += moves[best][0];
        y += moves[best][1];
    }

    auto overlaps_any = [&](const EdgeRect& r) {
        return std::any_of(others.begin(), others.end(), [&](const MonitorConfig* o) { return rects_overlap(r, rect_of(*o)); });
    };
    const bool touches = std::any_of(others.begin(), others.end(),
                                     [&](const MonitorConfig* o) { return rects_touch(at(x, y), rect_of(*o)); });
    // A fallback search runs when the monitor touches nothing or still overlaps after the rounds.
    // It tries four spots beside each other monitor, with the free coordinate clamped so the edges
    // share at least one pixel, and takes the free spot nearest by x plus y distance. The first
    // spot found wins a tie, and the position stays as it is when no spot is free.
    if (!touches || overlaps_any(at(x, y))) {
        std::optional<std::pair<std::int64_t, std::int64_t>> best;
        std::int64_t best_distance = 0;
        for (const MonitorConfig* other : others) {
            const EdgeRect o = rect_of(*other);
            const std::int64_t cy = clamp_to(y, o.y - h + 1, o.y + o.h - 1);
            const std::int64_t cx = clamp_to(x, o.x - w + 1, o.x + o.w - 1);
            const std::pair<std::int64_t, std::int64_t> candidates[] = {
                {o.x - w, cy}, {o.x + o.w, cy}, {cx, o.y - h}, {cx, o.y + o.h}};
            for (const auto& [px, py] : candidates) {
                if (overlaps_any(at(px, py))) continue;
                const std::int64_t distance = std::abs(x - px) + std::abs(y - py);
                if (!best || distance < best_distance) {
                    best = std::pair{px, py};
                    best_distance = distance;
                }
            }
        }
        if (best) {
            x = best->first;
            y = best->second;
        }
    }
    // The result is written to both the config and the edit, so the plan treats this monitor as
    // moved.
    moved.x = to_i32(x);
    moved.y = to_i32(y);
    entry.x = moved.x;
    entry.y = moved.y;
}

}  // namespace

// Edges must share a segment of positive length: a at 0,0 of 10x10 and b at 10,10 meet only at a
// corner, because max(0, 10) < min(10, 20) fails, so they do not touch.
bool rects_touch(const EdgeRect& a, const EdgeRect& b) {
    const std::int64_t a_right = a.x + a.w, a_bottom = a.y + a.h, b_right = b.x + b.w, b_bottom = b.y + b.h;
    if ((a_right == b.x || a.x == b_right) && std::max(a.y, b.y) < std::min(a_bottom, b_bottom)) return true;
    return (a_bottom == b.y || b_bottom == a.y) && std::max(a.x, b.x) < std::min(a_right, b_right);
}

// Area must be positive on both axes, so rectangles that only share an edge do not overlap.
bool rects_overlap(const EdgeRect& a, const EdgeRect& b) {
    return std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x) > 0 &&
           std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y) > 0;
}

Result<ValidatedEdits> validate_monitor_edits(const std::vector<MonitorConfig>& input,
                                              const std::vector<MonitorEdit>& requested, bool strict) {
    // Keyed by monitor key, so repeated edits for one monitor merge into a single entry and the
    // checks run in key order.
    std::map<std::string, MonitorEdit> edits;
    for (const MonitorEdit& edit : requested) {
        const bool connected =
            std::any_of(input.begin(), input.end(), [&](const MonitorConfig& c) { return c.key == edit.key; });
        // An edit for a key not in the input fails the call in strict mode; otherwise it is
        // skipped.
        if (!connected) {
            if (strict) return fail(fmt::format("Monitor {} is not connected", cleaned(edit.key, 80)));
            continue;
        }
        auto [it, added] = edits.try_emplace(edit.key);
        if (added) it->second.key = edit.key;
        merge_into(it->second, edit);
    }

    // Only the copy is changed; input keeps the state from before the edits, which the old-primary
    // and was-on tests read.
    std::vector<MonitorConfig> configs = input;

    std::optional<std::string> requested_primary;
    for (auto& [key, entry] : edits) {
        // Every key in edits was found in input, and configs is a copy of input, so the pointer is
        // never null here.
        MonitorConfig* config = find_config(configs, key);
        // The first failing entry aborts the call; changes that earlier entries made to the copy
        // are discarded with it.
        if (auto s = apply_entry(entry, *config, strict); !s) return fail(s.error());
        // When several monitors ask to be primary, the last one in key order wins.
        if (config->active && entry.primary == true) requested_primary = key;
    }

    // The primary monitor: the requested one when it is on, else the one already primary, else the lowest
    // number.
    const MonitorConfig* primary = nullptr;
    if (requested_primary) {
        const MonitorConfig* c = find_config(configs, *requested_primary);
        if (c && c->active) primary = c;
    }
    if (!primary)
        for (const MonitorConfig& c : configs)
            if (c.active && c.primary) {
                primary = &c;
                break;
            }
    // Among active monitors the lowest index wins.
    if (!primary)
        for (const MonitorConfig& c : configs)
            if (c.active && (!primary || c.index < primary->index)) primary = &c;
    if (!primary) return fail("At least one monitor must stay on");
    const std::string primary_key = primary->key;
    for (MonitorConfig& c : configs)
        c.primary = c.key == primary_key;
    const MonitorConfig* old_primary = nullptr;
    for (const MonitorConfig& c : input)
        if (c.active && c.primary) {
            old_primary = &c;
            break;
        }
    // When the primary changes, the new primary gets an edit with primary=true, created if
    // missing, so the plan and the final filter keep it.
    if (!old_primary || old_primary->key != primary_key) {
        MonitorEdit& e = edits[primary_key];
        e.key = primary_key;
        e.primary = true;
    }

    // Monitors switched on without a position go right of the rightmost monitor that has one.
    std::set<std::string> was_on;
    for (const MonitorConfig& c : input)
        if (c.active) was_on.insert(c.key);
    // Placed monitors receive a position edit, so a second monitor switched on in the same call
    // goes right of the first one. Example: with the rightmost edge at x=1920 and width 2560, the
    // first goes to x=4480 and the next to 4480 plus its width. The >= lets the later config win a
    // tie. With no reference monitor the position is 0,0.
    for (MonitorConfig& c : configs) {
        if (!c.active || was_on.contains(c.key) || has_position(edits, c.key)) continue;
        const MonitorConfig* reference = nullptr;
        for (const MonitorConfig& r : configs) {
            if (&r == &c || !r.active || !(was_on.contains(r.key) || has_position(edits, r.key))) continue;
            if (!reference || std::int64_t{r.x} + r.width >= std::int64_t{reference->x} + reference->width)
                reference = &r;
        }
        const std::int64_t x = reference ? std::int64_t{reference->x} + reference->width : 0;
        const std::int64_t y = reference ? reference->y : 0;
        c.x = to_i32(x);
        c.y = to_i32(y);
        MonitorEdit& e = edits[c.key];
        e.key = c.key;
        e.x = c.x;
        e.y = c.y;
    }

    if (strict) {
        std::vector<std::size_t> shown;
        for (std::size_t i = 0; i < configs.size(); ++i)
            if (configs[i].active && configs[i].width > 0 && configs[i].height > 0) shown.push_back(i);
        for (std::size_t a = 0; a < shown.size(); ++a)
            for (std::size_t b = a + 1; b < shown.size(); ++b)
                if (rects_overlap(rect_of(configs[shown[a]]), rect_of(configs[shown[b]])))
                    return fail(fmt::format("Monitors {} and {} overlap", std::max(configs[shown[a]].index, 1u),
                                            std::max(configs[shown[b]].index, 1u)));
        // Flood fill from the first shown monitor over shared edges, repeated until a full pass
        // reaches no new monitor.
        if (shown.size() >= 2) {
            std::vector<bool> reached(shown.size(), false);
            reached[0] = true;
            for (bool grew = true; grew;) {
                grew = false;
                for (std::size_t i = 0; i < shown.size(); ++i) {
                    if (reached[i]) continue;
                    for (std::size_t j = 0; j < shown.size(); ++j)
                        if (reached[j] && rects_touch(rect_of(configs[shown[i]]), rect_of(configs[shown[j]]))) {
                            reached[i] = grew = true;
                            break;
                        }
                }
            }
            // When some monitor is unreached, each active monitor with a position edit is repaired
            // in key order, and each repair sees the positions that earlier repairs wrote.
            if (std::find(reached.begin(), reached.end(), false) != reached.end())
                for (auto& [key, entry] : edits) {
                    if (!entry.x && !entry.y) continue;
                    MonitorConfig* c = find_config(configs, key);
                    if (c && c->active) repair_position(configs, *c, entry);
                }
        }
    }

    // Entries with no fields left, such as one whose only field was dropped, are removed before
    // returning.
    std::erase_if(edits, [](const auto& item) { return !carries_fields(item.second); });
    return ValidatedEdits{std::move(configs), std::move(edits)};
}

}  // namespace corvane::display
