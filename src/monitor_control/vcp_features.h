// Five MCCS VCP features of a monitor over DDC/CI (contrast, colour preset, volume, mute, power): reading
// them with the monitor's capabilities string (parsed once per monitor and run into a cache keyed by
// stableId) and a reason for every feature that cannot be used, and setting one of them with the checks
// against the last read, the power confirmation and a 2-second gap per monitor.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/monitor_info.h"
#include "json/value.h"
#include "monitor_control/ddc_access.h"
#include "platform/clock.h"
#include "result.h"
#include "text/vcp_caps.h"

namespace corvane::monitor_control {

enum class DdcFeature { contrast, colorPreset, volume, mute, power };

struct FeatureInfo {
    DdcFeature feature;
    std::string_view name;
    std::uint8_t code;
    bool continuous;
};
inline constexpr std::array<FeatureInfo, 5> kDdcFeatures{{{DdcFeature::contrast, "contrast", 0x12, true},
                                                           {DdcFeature::colorPreset, "colorPreset", 0x14, false},
                                                           {DdcFeature::volume, "volume", 0x62, true},
                                                           {DdcFeature::mute, "mute", 0x8D, false},
                                                           {DdcFeature::power, "power", 0xD6, false}}};
const FeatureInfo& feature_info(DdcFeature feature);
// The feature of an exact, case-sensitive name.
std::optional<DdcFeature> feature_by_name(std::string_view name);

struct FeatureState {
    DdcFeature feature = DdcFeature::contrast;
    bool supported = false;
    std::optional<std::string> reason;
    std::optional<std::uint32_t> value;
    std::optional<std::uint32_t> max;
    std::optional<std::uint32_t> percent;
    std::vector<std::uint32_t> values;
    bool operator==(const FeatureState&) const = default;
};
json::Value feature_state_json(const FeatureState& state);

using CapsMap = VcpCapsMap;
using corvane::parse_vcp_capabilities;
using corvane::parse_vcp_hex;

enum class CapsState { undetermined, none, known };

struct CapsCacheEntry {
    CapsState capsState = CapsState::undetermined;
    CapsMap capsMap;
    std::map<DdcFeature, FeatureState> features;
};

struct Ddc18State {
    std::mutex caps_lock;
    std::map<std::string, CapsCacheEntry> caps_cache;  // by stableId; never emptied
    std::mutex gap_lock;
    std::map<std::string, platform::MonoTime> change_gaps;  // by stableId
};

std::vector<std::uint32_t> default_feature_values(DdcFeature feature);
// The five states from the reads (none: no answer) and the capabilities (none: unavailable).
std::vector<FeatureState> build_feature_states(const std::array<std::optional<VcpReading>, 5>& reads,
                                               const std::optional<CapsMap>& caps);

// The ddc18_read answer for a found monitor. Problems of the monitor itself are inside the answer.
json::Value ddc18_read(Ddc18State& state, DdcAccess& ddc, const display::MonitorInfo& monitor, bool refresh);
// Sends one feature value to a found monitor; the answer {id, stableId, feature, value, sent}.
[[nodiscard]] Result<json::Value> ddc18_set(Ddc18State& state, DdcAccess& ddc, const display::MonitorInfo& monitor,
                                            DdcFeature feature, std::uint32_t value, bool confirmed);

}  // namespace corvane::monitor_control
