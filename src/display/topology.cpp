#include "display/topology.h"

#include <fmt/core.h>

#include <algorithm>
#include <vector>

namespace corvane {

std::string fingerprint_hash(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return fmt::format("{:016x}", hash);
}

std::string topology_fingerprint(std::span<const FingerprintMonitor> monitors) {
    if (monitors.empty()) return {};
    std::vector<std::string> texts;
    texts.reserve(monitors.size());
    for (const FingerprintMonitor& m : monitors)
        texts.push_back(fmt::format("{}@{}x{}", m.stableId, m.width, m.height));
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

}  // namespace corvane
