/*
 * Reads and sets five VCP features of a monitor. ddc18_read fetches the capabilities string only
 * while a monitor's cache state calls for it, reads each feature from the first physical handle
 * that answers, and lets build_feature_states turn the reads and capabilities into per-feature
 * states with reasons. It then stores those states in caps_cache under the stableId. ddc18_set
 * checks a value against those cached states and the change gap, sends it through every handle,
 * then updates the cached state. caps_lock, gap_lock and the DDC I/O lock are taken in separate
 * blocks and never nested.
 */
#include "monitor_control/vcp_features.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "monitor_control/input_switch.h"
#include "store/logging.h"

namespace corvane::monitor_control {

namespace {

constexpr std::string_view kDdc18Log = "corvane_lib::ddc18";

// NaN and values ≤ 0 give 0, and large values saturate at the uint32 maximum. Otherwise std::round
// rounds halves away from zero, so 50.5 gives 51.
std::uint32_t round_u32(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(std::round(v));
}

// A missing number becomes JSON null.
json::Value optional_number_json(std::optional<std::uint32_t> v) {
    return v ? json::Value(std::int64_t{*v}) : json::Value();
}

// The feature is unsupported, has no values and carries the reason "noDdc".
FeatureState no_ddc_state(DdcFeature f) {
    FeatureState s;
    s.feature = f;
    s.reason = "noDdc";
    return s;
}

}  // namespace

const FeatureInfo& feature_info(DdcFeature feature) {
    // This indexing relies on kDdcFeatures listing the features in enum order.
    return kDdcFeatures[static_cast<std::size_t>(feature)];
}

std::optional<DdcFeature> feature_by_name(std::string_view name) {
    for (const FeatureInfo& f : kDdcFeatures)
        if (f.name == name) return f.feature;
    return std::nullopt;
}

json::Value feature_state_json(const FeatureState& s) {
    json::Array values;
    for (std::uint32_t v : s.values)
        values.emplace_back(std::int64_t{v});
    return json::Object{{"feature", std::string(feature_info(s.feature).name)},
                        {"supported", s.supported},
                        {"reason", s.reason ? json::Value(*s.reason) : json::Value()},
                        {"value", optional_number_json(s.value)},
                        {"max", optional_number_json(s.max)},
                        {"percent", optional_number_json(s.percent)},
                        {"values", std::move(values)}};
}

// The fallback choices for the two discrete features that have them. colorPreset has none, which
// is why it can end up with "noValues".
std::vector<std::uint32_t> default_feature_values(DdcFeature feature) {
    if (feature == DdcFeature::mute) return {1, 2};
    if (feature == DdcFeature::power) return {1, 4};
    return {};
}

std::vector<FeatureState> build_feature_states(const std::array<std::optional<VcpReading>, 5>& reads,
                                               const std::optional<CapsMap>& caps) {
    std::vector<FeatureState> out;
    for (const FeatureInfo& f : kDdcFeatures) {
        FeatureState s;
        s.feature = f.feature;
        const auto& read = reads[static_cast<std::size_t>(f.feature)];
        if (read) {
            if (f.continuous) {
                // A reported maximum of 0 is taken as 100, and the current value is limited to the
                // maximum. Example: current 30 with maximum 60 gives value 30, max 60 and percent
                // 50.
                const std::uint32_t max = read->maximum == 0 ? 100 : read->maximum;
                const std::uint32_t v = std::min(read->current, max);
                s.value = v;
                s.max = max;
                s.percent = round_u32(static_cast<double>(v) / max * 100.0);
            } else {
                // For discrete features only the low byte of the current value is kept.
                s.value = read->current & 0xFF;
            }
        }
        // Without capabilities, a feature is supported only if it answered, and its reason is
        // "noCaps". A discrete feature with no fallback values is turned back to unsupported with
        // "noValues".
        if (!caps) {
            if (read) {
                s.supported = true;
                s.reason = "noCaps";
                s.values = default_feature_values(f.feature);
                if (!f.continuous && s.values.empty()) {
                    s.supported = false;
                    s.reason = "noValues";
                }
            } else {
                s.reason = "noAnswer";
            }
        } else if (auto it = caps->find(f.code); it == caps->end()) {
            s.reason = "notListed";
        } else if (f.continuous) {
            // A listed continuous feature counts as supported even when its read gave no value.
            s.supported = true;
        } else {
            s.supported = true;
            // Listed zero values are dropped, and an empty result falls back to the defaults.
            for (std::uint32_t v : it->second)
                if (v != 0) s.values.push_back(v);
            if (s.values.empty()) s.values = default_feature_values(f.feature);
            // Mute always offers {1, 2}, whatever the monitor lists.
            if (f.feature == DdcFeature::mute) s.values = {1, 2};
            if (f.feature == DdcFeature::power) {
                // Power keeps only codes 1..5 and always offers 1, placed first when added.
                // Example: a listing of {4, 5, 8} becomes {1, 4, 5}.
                std::erase_if(s.values, [](std::uint32_t v) { return v < 1 || v > 5; });
                if (std::find(s.values.begin(), s.values.end(), 1u) == s.values.end())
                    s.values.insert(s.values.begin(), 1);
            }
            if (f.feature == DdcFeature::colorPreset && s.values.empty()) {
                s.supported = false;
                s.reason = "noValues";
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

namespace {

// minGapSecs is always 2 in the answer.
json::Value read_answer(const display::MonitorInfo& m, bool ddc, bool caps_known,
                        const std::vector<FeatureState>& states) {
    json::Array features;
    for (const FeatureState& s : states)
        features.push_back(feature_state_json(s));
    return json::Object{{"id", m.id},
                        {"stableId", m.stableId},
                        {"index", std::int64_t{m.index}},
                        {"name", m.name},
                        {"ddc", ddc},
                        {"capsKnown", caps_known},
                        {"features", std::move(features)},
                        {"minGapSecs", std::int64_t{2}}};
}

}  // namespace

json::Value ddc18_read(Ddc18State& state, DdcAccess& ddc, const display::MonitorInfo& m, bool refresh) {
    // refresh forces a capabilities request. Otherwise a "known" entry supplies its map, a "none"
    // entry skips the request with no capabilities, and an "undetermined" entry (or no entry) asks
    // again.
    bool ask_caps = true;
    std::optional<CapsMap> cached_caps;
    if (!refresh) {
        std::lock_guard lock(state.caps_lock);
        if (auto it = state.caps_cache.find(m.stableId); it != state.caps_cache.end()) {
            if (it->second.capsState == CapsState::known) cached_caps = it->second.capsMap;
            ask_caps = it->second.capsState == CapsState::undetermined;
        }
    }

    std::optional<std::string> caps_text;
    std::array<std::optional<VcpReading>, 5> reads;
    {
        auto io = lock_ddc_io(ddc);
        auto entry = physical_monitors_for(ddc, m.id);
        // With no physical handles, every feature gets "noDdc" and the cache is left untouched.
        if (!entry || entry->handles.empty()) {
            std::vector<FeatureState> states;
            for (const FeatureInfo& f : kDdcFeatures)
                states.push_back(no_ddc_state(f.feature));
            return read_answer(m, false, false, states);
        }
        // The first handle that returns a capabilities string wins.
        if (ask_caps)
            for (platform::PhysicalMonitorHandle h : entry->handles)
                if ((caps_text = read_capabilities_string(h))) break;
        bool any = false;
        for (const FeatureInfo& f : kDdcFeatures) {
            auto& read = reads[static_cast<std::size_t>(f.feature)];
            for (platform::PhysicalMonitorHandle h : entry->handles)
                if ((read = read_vcp(h, f.code))) break;
            any = any || read.has_value();
        }
        // When neither the capabilities nor any feature answered, the physical monitors of this id
        // are forgotten.
        if (!caps_text && !any) forget_physical_monitors(ddc, m.id);
    }

    std::optional<CapsMap> caps = cached_caps;
    if (ask_caps && caps_text) caps = parse_vcp_capabilities(*caps_text);
    const std::vector<FeatureState> states = build_feature_states(reads, caps);
    const bool any_answer = std::any_of(reads.begin(), reads.end(), [](const auto& r) { return r.has_value(); });
    {
        std::lock_guard lock(state.caps_lock);
        CapsCacheEntry& entry = state.caps_cache[m.stableId];
        if (caps) {
            entry.capsState = CapsState::known;
            entry.capsMap = *caps;
        } else {
            // Without capabilities, a monitor that answered some feature is marked "none" and not
            // asked for capabilities again unless refresh is set. One that answered nothing stays
            // "undetermined" and is asked next time.
            entry.capsState = any_answer ? CapsState::none : CapsState::undetermined;
            entry.capsMap.clear();
        }
        // The stored states are replaced wholesale by this read; ddc18_set checks against them.
        entry.features.clear();
        for (const FeatureState& s : states)
            entry.features[s.feature] = s;
    }
    return read_answer(m, true, caps.has_value(), states);
}

Result<json::Value> ddc18_set(Ddc18State& state, DdcAccess& ddc, const display::MonitorInfo& m, DdcFeature feature,
                              std::uint32_t value, bool confirmed) {
    const FeatureInfo& f = feature_info(feature);
    // With no cached entry or state for the feature, the support check is skipped and `listed`
    // stays empty, which accepts any value below.
    std::vector<std::uint32_t> listed;
    {
        std::lock_guard lock(state.caps_lock);
        auto it = state.caps_cache.find(m.stableId);
        if (it != state.caps_cache.end()) {
            if (auto s = it->second.features.find(feature); s != it->second.features.end()) {
                if (!s->second.supported) {
                    // The message depends on the cached reason: "notListed" means the capabilities
                    // leave the feature out, and every other reason is reported as no answer.
                    if (s->second.reason == "notListed")
                        return fail(fmt::format("This monitor does not offer {} over DDC/CI", f.name));
                    return fail(fmt::format("This monitor did not answer {} over DDC/CI", f.name));
                }
                listed = s->second.values;
            }
        }
    }
    auto is_listed = [&](std::uint32_t v) {
        return listed.empty() || std::find(listed.begin(), listed.end(), v) != listed.end();
    };
    switch (feature) {
        case DdcFeature::contrast:
        case DdcFeature::volume:
            // Contrast and volume are given as percents and converted to raw units per handle
            // below.
            if (value > 100) return fail("The value must be between 0 and 100");
            break;
        case DdcFeature::colorPreset:
            if (value < 1 || value > 255) return fail("The color preset code must be between 1 and 255");
            if (!is_listed(value)) return fail("This monitor does not list that color preset");
            break;
        case DdcFeature::mute:
            if (value != 0 && value != 1) return fail("Mute must be 0 (sound on) or 1 (muted)");
            break;
        case DdcFeature::power:
            if (value < 1 || value > 5)
                return fail("The power state must be 1 (on), 2 (standby), 3 (suspend), 4 or 5 (off)");
            if (!is_listed(value)) return fail("This monitor does not list that power state");
            // Every power state except 1 needs `confirmed`.
            if (value != 1 && !confirmed) return fail("Turning a monitor off or to standby needs confirmation");
            break;
    }
    {
        std::lock_guard lock(state.gap_lock);
        if (auto wait = check_switch_gap(state.change_gaps, m.stableId, platform::mono_now()))
            return fail(fmt::format("Wait {} s before changing this monitor again", *wait));
    }

    // The API's mute values are mapped to raw codes: 1 (muted) is sent as 1, and 0 (sound on) is
    // sent as 2.
    const std::uint32_t discrete_raw = feature == DdcFeature::mute ? (value == 1 ? 1 : 2) : value;
    {
        auto io = lock_ddc_io(ddc);
        auto entry = physical_monitors_for(ddc, m.id);
        // An unknown id and a monitor without handles are reported separately.
        if (!entry) return fail(fmt::format("Monitor {} is not connected", m.id));
        if (entry->handles.empty()) return fail("This monitor does not offer DDC/CI (no physical monitor handle)");
        bool sent = false;
        // The value goes to every handle, and the change counts as sent when at least one accepts
        // it.
        for (platform::PhysicalMonitorHandle h : entry->handles) {
            std::uint32_t raw = discrete_raw;
            if (f.continuous) {
                // Each handle's own maximum is read fresh, with 100 used when the read fails or
                // reports 0. Example: 40 % on a maximum of 80 sends 32.
                auto r = read_vcp(h, f.code);
                const std::uint32_t max = r && r->maximum != 0 ? r->maximum : 100;
                raw = round_u32(static_cast<double>(max) * value / 100.0);
            }
            sent = platform::set_vcp_feature(h, f.code, raw) || sent;
        }
        if (!sent) {
            // When no handle accepted the value, the physical monitors are forgotten before the
            // failure is returned.
            forget_physical_monitors(ddc, m.id);
            return fail("The monitor did not accept the change (DDC/CI may be switched off in its menu)");
        }
    }
    {
        std::lock_guard lock(state.caps_lock);
        auto it = state.caps_cache.find(m.stableId);
        if (it != state.caps_cache.end())
            if (auto s = it->second.features.find(feature); s != it->second.features.end()) {
                // The cached state is updated without rereading the monitor. value comes from the
                // cached max, and it is left empty when no max was cached.
                if (f.continuous) {
                    s->second.percent = value;
                    s->second.value = s->second.max ? std::optional<std::uint32_t>(round_u32(
                                                          static_cast<double>(*s->second.max) * value / 100.0))
                                                    : std::nullopt;
                } else {
                    // Discrete features store the raw code, so muting off is stored as 2.
                    s->second.value = discrete_raw;
                }
            }
    }
    CV_INFO(kDdc18Log, "ddc: monitor {} {} sent", m.index, f.name);
    // The answer echoes the requested value, not the raw code that was sent.
    return json::Value(json::Object{{"id", m.id},
                                    {"stableId", m.stableId},
                                    {"feature", std::string(f.name)},
                                    {"value", std::int64_t{value}},
                                    {"sent", true}});
}

}  // namespace corvane::monitor_control
