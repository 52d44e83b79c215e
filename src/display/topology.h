// The topology fingerprint: 16 hex digits naming a set of connected monitors by their stable ids and
// pixel sizes, whatever their order or positions; and the matching of monitors saved with a layout to the
// monitors connected now. Pure: reads its arguments only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "display/monitor_info.h"
#include "settings/geometry.h"

namespace corvane {

// What the fingerprint reads of one monitor.
struct FingerprintMonitor {
    std::string_view stableId;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// FNV-1a 64 of the bytes as 16 lower-case hex digits with leading zeros.
std::string fingerprint_hash(std::string_view bytes);

// The empty text for no monitors; else the hash of the sorted "{stableId}@{width}x{height}" texts joined by
// "|".
std::string topology_fingerprint(std::span<const FingerprintMonitor> monitors);

// The same formula over the monitors saved with a profile.
std::string saved_monitors_fingerprint(std::span<const settings::SavedMonitor> monitors);

// The fingerprint of an enumerated monitor list.
std::string topology_fingerprint(std::span<const display::MonitorInfo> monitors);

// How a saved monitor was found among the current ones. The values are the codes the restore plan keeps.
enum class MatchKind : std::uint8_t { devicePath = 0, model = 1, position = 2, nearest = 3, gdiName = 4 };
// "devicePath", "model", "position", "nearest" or "gdiName".
std::string_view match_kind_word(MatchKind kind);

struct MonitorMatch {
    std::size_t current = 0;  // index into the current monitors
    MatchKind kind = MatchKind::devicePath;
    bool operator==(const MonitorMatch&) const = default;
};
// One slot per saved monitor, in saved order; a current monitor stands in at most one slot.
using MonitorMatches = std::vector<std::optional<MonitorMatch>>;

struct MatchCandidate {
    std::size_t saved = 0;
    std::size_t current = 0;
    std::int64_t cost = 0;
};

// The hardware model (manufacturer and product code, upper case) of a device path or of a stable id of
// the device-path form; empty for the "EDID:" and "GDI:" forms and for empty texts.
std::string model_key(std::string_view text);

// Fills slots from the candidates of one pass, cheapest first (then lower saved index, then lower current
// index), skipping filled slots and used monitors.
void assign_matches(std::vector<MatchCandidate> candidates, MonitorMatches& matches, std::vector<bool>& used,
                    MatchKind kind);

// Pairs saved monitors with current ones in five passes: same device path, same GDI name (entries that
// carry nothing else), same model and size, same corner, nearest.
MonitorMatches match_saved_monitors(std::span<const settings::SavedMonitor> saved,
                                    std::span<const display::MonitorInfo> current);

}  // namespace corvane
