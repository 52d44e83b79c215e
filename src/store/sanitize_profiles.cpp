// Window profiles in the settings repair: legacy layouts converted, the profile list checked, and the
// per-profile normaliser that capture, editing and the last-layout store also use.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "display/topology.h"
#include "store/sanitize.h"
#include "store/sanitize_steps.h"
#include "store/sanitize_text.h"
#include "text/unicode.h"
#include "text/util.h"
#include "window_profiles/exe_path.h"
#include "window_profiles/window_matching.h"

namespace corvane::store {

namespace {

using settings::ProfileEntry;
using settings::SavedMonitor;
using settings::WindowProfile;

constexpr std::size_t kMaxWindowProfiles = 200;
constexpr std::size_t kMaxSavedMonitors = 32;
constexpr std::size_t kMaxEntries = 500;
// Coordinates are clamped to ±65536, and sizes are capped at the same value.
constexpr std::int32_t kCoordLimit = 65536;

std::int32_t clamp_coord(std::int32_t v) {
    return std::clamp(v, -kCoordLimit, kCoordLimit);
}

// Anything below 1 becomes 0 (-5 gives 0, 70000 gives 65536).
std::int32_t clamp_size(std::int32_t v) {
    return v < 1 ? 0 : std::min(v, kCoordLimit);
}

// A non-finite scale becomes 1.0 before the clamp: NaN gives 1.0, 0.2 gives 0.5.
double clamp_scale(double v) {
    return std::clamp(std::isfinite(v) ? v : 1.0, 0.5, 5.0);
}

// A non-finite value becomes 0 and is then clamped into [lo, hi].
double clamp_finite(double v, double lo, double hi) {
    return std::clamp(std::isfinite(v) ? v : 0.0, lo, hi);
}

void clean_rect(settings::Rect& r) {
    r.x = clamp_coord(r.x);
    r.y = clamp_coord(r.y);
    r.w = clamp_size(r.w);
    r.h = clamp_size(r.h);
}

// Any non-empty text of at most 128 bytes with no control characters passes, which includes the
// two named words.
bool is_fallback(std::string_view fallback) {
    return fallback == "nearest" || fallback == "primary" ||
           (!fallback.empty() && fallback.size() <= 128 && !has_control_chars(fallback));
}

// Exactly 16 lowercase hex digits; uppercase is rejected here.
bool is_fingerprint(std::string_view text) {
    return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
               return is_ascii_digit(c) || (c >= 'a' && c <= 'f');
           });
}

bool is_title_match(std::string_view word) {
    return word == "smart" || word == "exact" || word == "contains" || word == "regex" || word == "ignore";
}

// Truncates to 32 before removing duplicates, so duplicates and empty ids still use up slots. Each
// monitor is cleaned first; then the first monitor with a given non-empty stable id wins.
void normalize_monitors(std::vector<SavedMonitor>& monitors) {
    if (monitors.size() > kMaxSavedMonitors) monitors.resize(kMaxSavedMonitors);
    std::vector<SavedMonitor> kept;
    std::set<std::string, std::less<>> seen;
    for (SavedMonitor& m : monitors) {
        clean_text_in_place(m.stableId, 256, Trim::no);
        clean_text_in_place(m.devicePath, 512, Trim::no);
        clean_text_in_place(m.edidName, 128, Trim::no);
        clean_text_in_place(m.gdiId, 64, Trim::no);
        m.x = clamp_coord(m.x);
        m.y = clamp_coord(m.y);
        m.workX = clamp_coord(m.workX);
        m.workY = clamp_coord(m.workY);
        m.width = clamp_size(m.width);
        m.height = clamp_size(m.height);
        m.workWidth = clamp_size(m.workWidth);
        m.workHeight = clamp_size(m.workHeight);
        m.scale = clamp_scale(m.scale);
        if (m.stableId.empty() || !seen.insert(m.stableId).second) continue;
        kept.push_back(std::move(m));
    }
    monitors = std::move(kept);
}

bool pattern_compiles(const std::string& pattern) {
    return compile_title_pattern(pattern).has_value();
}

// Both the length in scalars and the path check must pass.
bool program_path_kept(const std::string& path) {
    return count_scalars(path) <= 512 && check_exe_path(path).has_value();
}

// A check of texts remembered for one pass: profiles repeat their patterns and programs, and the write
// path repairs the whole tree on every change. Bounded so a hostile document cannot grow it.
template <bool (*Check)(const std::string&)>
class RememberedCheck {
public:
    // The first result for a text is reused for the rest of the pass. Once 1024 texts are held,
    // new texts are checked on every call and are not stored.
    bool operator()(const std::string& text) {
        if (auto known = results_.find(text); known != results_.end()) return known->second;
        const bool ok = Check(text);
        if (results_.size() < kMaxRemembered) results_.emplace(text, ok);
        return ok;
    }

private:
    static constexpr std::size_t kMaxRemembered = 1024;
    std::unordered_map<std::string, bool> results_;
};

// One instance serves every profile in `sanitize_window_profiles`; `normalize_window_profile`
// makes a fresh one for each call.
struct EntryChecks {
    RememberedCheck<&pattern_compiles> patterns;
    RememberedCheck<&program_path_kept> program_paths;
};

void normalize_entry(ProfileEntry& e, EntryChecks& checks) {
    e.exe = normalize_exe_name(e.exe);
    clean_text_in_place(e.title, 512, Trim::no);
    clean_text_in_place(e.titlePattern, 512, Trim::no);
    clean_text_in_place(e.className, 256, Trim::no);
    clean_text_in_place(e.launchArgs, 512, Trim::no);
    clean_text_in_place(e.monitor, 256, Trim::no);
    // An unknown match word becomes "smart".
    if (!is_title_match(e.titleMatch)) e.titleMatch = "smart";
    if (e.titleMatch == "regex") {
        // The pattern checked is `titlePattern`, or `title` when the pattern is blank after
        // trimming. A pattern that does not compile turns the match into "contains", and the entry
        // is kept.
        const std::string& pattern = trim_white_space(e.titlePattern).empty() ? e.title : e.titlePattern.str();
        if (!checks.patterns(pattern)) e.titleMatch = "contains";
    }
    if (!e.exePath.empty() && !checks.program_paths(e.exePath)) e.exePath.clear();
    if (!e.workingDir.empty() && (count_scalars(e.workingDir) > 512 || !validate_path(e.workingDir)))
        e.workingDir.clear();
    // With no program path left, the entry cannot keep `launchIfMissing` set.
    if (e.exePath.empty()) e.launchIfMissing = false;
    clean_rect(e.rect);
    clean_rect(e.normalRect);
    e.rel.x = clamp_finite(e.rel.x, -4.0, 4.0);
    e.rel.y = clamp_finite(e.rel.y, -4.0, 4.0);
    e.rel.w = clamp_finite(e.rel.w, 0.0, 4.0);
    e.rel.h = clamp_finite(e.rel.h, 0.0, 4.0);
    // `showCmd` is capped at 11, and the flags keep only their low three bits (13 gives 5).
    e.showCmd = std::min<std::uint32_t>(e.showCmd, 11);
    e.placementFlags &= 7u;
    e.zOrder = std::min<std::uint32_t>(e.zOrder, 100000);
    e.scale = clamp_scale(e.scale);
}

// Empty unless every monitor has positive sizes for both its bounds and its work area.
std::string profile_fingerprint(const std::vector<SavedMonitor>& monitors) {
    if (monitors.empty()) return {};
    for (const SavedMonitor& m : monitors)
        if (m.width < 1 || m.height < 1 || m.workWidth < 1 || m.workHeight < 1) return {};
    return saved_monitors_fingerprint(monitors);
}

// Builds one saved monitor for each distinct GDI id, keyed "GDI:" plus the id, and one entry per
// window. Each entry's z-order is its index, and `showCmd` is 3 when maximised, else 1. For
// example, three windows, two on the same id, give two monitors and three entries. The name is not
// validated here; `sanitize_window_profiles` does that later.
WindowProfile profile_from_legacy(settings::LegacyWindowLayout& layout) {
    WindowProfile profile = settings::default_window_profile();
    if (layout.windows.size() > kMaxEntries) layout.windows.resize(kMaxEntries);
    for (std::size_t i = 0; i < layout.windows.size(); ++i) {
        settings::LegacyLayoutWindow& w = layout.windows[i];
        const std::string gdi_id = clean_text(w.monitorId, 64, Trim::no);
        const std::string key = "GDI:" + gdi_id;
        const bool known = std::any_of(profile.monitors.begin(), profile.monitors.end(),
                                       [&](const SavedMonitor& m) { return m.stableId == key; });
        if (!known) {
            SavedMonitor m;
            m.stableId = key;
            m.gdiId = gdi_id;
            m.scale = 1.0;
            profile.monitors.push_back(std::move(m));
        }
        ProfileEntry entry = settings::default_profile_entry();
        entry.exe = std::move(w.exe);
        entry.title = std::move(w.title);
        entry.monitor = key;
        entry.rect = settings::Rect{w.x, w.y, w.width, w.height};
        entry.normalRect = entry.rect;
        entry.maximized = w.maximized;
        entry.showCmd = w.maximized ? 3 : 1;
        entry.zOrder = static_cast<std::uint32_t>(i);
        profile.entries.push_back(std::move(entry));
    }
    profile.name = std::move(layout.name);
    // Copied before `createdAt` is moved into `updatedAt`; swapping these lines would leave
    // `createdAt` unspecified.
    profile.createdAt = layout.createdAt;
    profile.updatedAt = std::move(layout.createdAt);
    return profile;
}

void normalize_profile(WindowProfile& p, EntryChecks& checks) {
    clean_text_in_place(p.createdAt, 40, Trim::no);
    clean_text_in_place(p.updatedAt, 40, Trim::no);
    // Filled only after both dates are cleaned, so an over-long date does not carry across.
    if (p.updatedAt.empty()) p.updatedAt = p.createdAt;
    if (!is_fallback(p.fallback)) p.fallback = "nearest";
    if (p.bindToTopology && !is_fingerprint(*p.bindToTopology)) p.bindToTopology.reset();
    p.hotkey = normalized_hotkey(p.hotkey);
    normalize_monitors(p.monitors);
    // Truncated to 500 before cleaning. Entries whose program name normalises to empty are then
    // erased, so the final count can be lower.
    if (p.entries.size() > kMaxEntries) p.entries.resize(kMaxEntries);
    for (ProfileEntry& e : p.entries)
        normalize_entry(e, checks);
    std::erase_if(p.entries, [](const ProfileEntry& e) { return e.exe.empty(); });
    // Any stored fingerprint is replaced by one computed from the cleaned monitors.
    p.fingerprint = profile_fingerprint(p.monitors);
}

}  // namespace

void normalize_window_profile(WindowProfile& p) {
    EntryChecks checks;
    normalize_profile(p, checks);
}

// Moves the legacy list out, so a second run finds nothing to convert. Names are compared trimmed
// and lowercased against existing profiles and against each other: an existing profile wins, and a
// blank or repeated layout name is dropped. Conversion stops once 200 profiles exist.
void convert_legacy_layouts(settings::Settings& s) {
    std::vector<settings::LegacyWindowLayout> layouts = std::move(s.windowLayouts);
    // A moved-from vector is valid but in an unspecified state; clearing it leaves it empty.
    s.windowLayouts.clear();
    std::set<std::string> keys;
    for (const WindowProfile& p : s.windowProfiles)
        keys.insert(to_lower_full(trim_white_space(p.name)));
    for (settings::LegacyWindowLayout& layout : layouts) {
        if (s.windowProfiles.size() >= kMaxWindowProfiles) break;
        const std::string_view trimmed = trim_white_space(layout.name);
        if (trimmed.empty() || !keys.insert(to_lower_full(trimmed)).second) continue;
        s.windowProfiles.push_back(profile_from_legacy(layout));
    }
}

// Keeps the first profile for each name key, up to 200. Hotkeys are claimed after the action
// table's, so an action keeps a combination that a profile also uses.
void sanitize_window_profiles(settings::Settings& s, HotkeyClaims& claims) {
    std::vector<WindowProfile> kept;
    std::set<std::string> keys;
    EntryChecks checks;
    for (WindowProfile& p : s.windowProfiles) {
        if (kept.size() >= kMaxWindowProfiles) break;
        auto name = validate_name(p.name);
        if (!name || !keys.insert(name_key(*name)).second) continue;
        p.name = std::move(*name);
        normalize_profile(p, checks);
        claims.claim_or_clear(p.hotkey);
        kept.push_back(std::move(p));
    }
    s.windowProfiles = std::move(kept);
}

}  // namespace corvane::store
