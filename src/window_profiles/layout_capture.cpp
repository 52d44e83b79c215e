/*
 * Turns a list of open windows and the connected monitors into a stored window profile. Each
 * window that passes the filters becomes an entry with its program, cleaned title and class, a
 * vetted program path, its monitor, absolute and work-area-relative rectangles, its placement, and
 * its index in the input as stacking order. The monitors are saved beside the entries, and the
 * finished profile goes through the store's normalizer before it is returned.
 */
#include "window_profiles/layout_capture.h"

#include "store/sanitize.h"
#include "store/sanitize_text.h"
#include "store/settings_file.h"
#include "text/unicode.h"
#include "window_profiles/exe_path.h"
#include "window_profiles/profile_engine.h"
#include "window_profiles/restore_plan.h"
#include "window_profiles/windows_ops.h"

namespace corvane::window_profiles {
namespace {

constexpr std::size_t kMaxPathChars = 512;
constexpr std::size_t kMaxTitleChars = 512;
constexpr std::size_t kMaxClassChars = 256;

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so the two bytes C3 A9 count
// as one character.
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// A path too long to keep is dropped rather than cut, so no entry ever names a different program.
std::string captured_exe_path(const std::string& path) {
    std::string clean = remove_control_chars(path);
    if (clean.empty() || char_count(clean) > kMaxPathChars || !check_exe_path(clean)) return {};
    return clean;
}

}  // namespace

settings::WindowProfile build_profile_from_windows(std::string_view name, std::span<const WindowInfo> windows,
                                                   std::span<const display::MonitorInfo> monitors,
                                                   bool include_minimized, bool launch_missing) {
    const std::string now = store::utc_now_iso();
    settings::WindowProfile profile = settings::default_window_profile();
    // Stops once kMaxCapturedEntries entries are kept. Skipped windows do not count toward the
    // limit.
    for (std::size_t i = 0; i < windows.size() && profile.entries.size() < kMaxCapturedEntries; ++i) {
        const WindowInfo& w = windows[i];
        if (w.exe.empty()) continue;
        // A minimised window is kept only with include_minimized, whatever its size; any other
        // window needs a positive width and height.
        if (w.minimized ? !include_minimized : (w.width <= 0 || w.height <= 0)) continue;
        auto monitor = monitor_of_window(monitors, w);
        // Windows that lie on none of the given monitors are dropped.
        if (!monitor) continue;
        const auto placement = read_window_placement(w.hwnd);

        settings::ProfileEntry e = settings::default_profile_entry();
        e.exe = w.exe;
        e.title = store::clean_text(w.title, kMaxTitleChars, store::Trim::no);
        e.className = store::clean_text(w.className, kMaxClassChars, store::Trim::no);
        e.exePath = captured_exe_path(w.exePath);
        e.monitor = monitor->stableId;
        e.scale = monitor->scale;
        e.rect = {w.x, w.y, w.width, w.height};
        // A work area narrower or shorter than 2 pixels divides by 1, so rel never divides by
        // zero. Example: x 1960 on a work area at x 1920, 1920 wide, gives rel x (1960-1920)/1920
        // ≈ 0.021.
        const double width = monitor->workWidth < 2 ? 1.0 : monitor->workWidth;
        const double height = monitor->workHeight < 2 ? 1.0 : monitor->workHeight;
        e.rel = {(w.x - monitor->workX) / width, (w.y - monitor->workY) / height, w.width / width, w.height / height};
        e.normalRect = placement ? placement->normal : e.rect;
        // Without a placement read, showCmd falls back to 2 when minimised, 3 when maximised,
        // otherwise 1.
        e.showCmd = placement ? placement->showCmd : w.minimized ? 2u : w.maximized ? 3u : 1u;
        // Keeps only the bit of value 2 from the read flags; 0 when no placement was read.
        e.placementFlags = placement ? (placement->flags & 2u) : 0u;
        e.minimized = w.minimized;
        e.maximized = w.maximized;
        e.topmost = w.topmost;
        // The index counts skipped windows too, so stacking numbers can have gaps.
        e.zOrder = static_cast<std::uint32_t>(i);
        // Marked for launching only when a path survived captured_exe_path.
        e.launchIfMissing = launch_missing && !e.exePath.empty();
        profile.entries.push_back(std::move(e));
    }
    profile.name = std::string(name);
    profile.createdAt = now;
    profile.updatedAt = now;
    for (const display::MonitorInfo& m : monitors)
        profile.monitors.push_back(saved_monitor_from_monitor(m));
    profile.includeMinimized = include_minimized;
    profile.launchMissing = launch_missing;
    store::normalize_window_profile(profile);
    return profile;
}

}  // namespace corvane::window_profiles
