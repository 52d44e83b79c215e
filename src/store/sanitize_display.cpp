// Display profiles in the settings repair.
#include <algorithm>

#include "store/sanitize_steps.h"
#include "store/sanitize_text.h"
#include "text/util.h"

namespace corvane::store {

namespace {

using settings::ProfileMonitor;

constexpr std::size_t kMaxDisplayProfiles = 200;
constexpr std::size_t kMaxProfileMonitors = 32;

bool is_scaling(std::string_view word) {
    return word == "identity" || word == "centered" || word == "stretched" || word == "aspectRatio" ||
           word == "custom" || word == "preferred";
}

// An output is addressed by its GDI id; one that was off has none and is kept by its stable id, which is
// judged as it will be stored.
bool is_addressable(const ProfileMonitor& m) {
    if (is_monitor_key(m.id)) return true;
    return !m.enabled && is_monitor_key(m.stableId) && !clean_text(m.stableId, 160).empty();
}

void clean_monitor(ProfileMonitor& m) {
    m.stableId = clean_text(m.stableId, 160);
    m.devicePath = clean_text(m.devicePath, 512);
    m.edidName = clean_text(m.edidName, 128);
    m.x = std::clamp(m.x, -65536, 65536);
    m.y = std::clamp(m.y, -65536, 65536);
    m.width = std::min<std::uint32_t>(m.width, 16384);
    m.height = std::min<std::uint32_t>(m.height, 16384);
    m.refreshHz = std::min<std::uint32_t>(m.refreshHz, 1000);
    if (m.orientation != 0 && m.orientation != 90 && m.orientation != 180 && m.orientation != 270)
        m.orientation = 0;
    if (m.scalePct != 0 && (m.scalePct < 100 || m.scalePct > 500)) m.scalePct = 0;
    if (!is_scaling(m.scaling)) m.scaling.clear();
}

}  // namespace

void sanitize_display_profiles(settings::Settings& s) {
    std::vector<settings::DisplayProfile> kept;
    std::set<std::string> keys;
    for (settings::DisplayProfile& p : s.displayProfiles) {
        if (kept.size() >= kMaxDisplayProfiles) break;
        auto name = validate_name(p.name);
        if (!name || !keys.insert(name_key(*name)).second) continue;
        p.name = std::move(*name);
        p.createdAt = clean_text(p.createdAt, 40, Trim::no);

        std::erase_if(p.monitors, [](const ProfileMonitor& m) { return !is_addressable(m); });
        if (p.monitors.size() > kMaxProfileMonitors) p.monitors.resize(kMaxProfileMonitors);
        for (ProfileMonitor& m : p.monitors)
            clean_monitor(m);

        const bool any_enabled = std::any_of(p.monitors.begin(), p.monitors.end(),
                                             [](const ProfileMonitor& m) { return m.enabled; });
        if (!any_enabled && !p.monitors.empty()) {
            for (ProfileMonitor& m : p.monitors)
                m.enabled = true;
            // Switched on, an output without a GDI id can no longer be addressed; dropping it now gives
            // what the next pass would, so a stored profile stays as it is.
            std::erase_if(p.monitors, [](const ProfileMonitor& m) { return !is_addressable(m); });
        }
        kept.push_back(std::move(p));
    }
    s.displayProfiles = std::move(kept);
}

}  // namespace corvane::store
