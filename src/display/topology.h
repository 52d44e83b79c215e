// The topology fingerprint: 16 hex digits naming a set of connected monitors by their stable ids and
// pixel sizes, whatever their order or positions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

}  // namespace corvane
