/*
 * Handles display modes through the older per-device settings API. Supported modes are listed
 * sorted and without repeats. Several device changes run as one transaction: each is tested, then
 * written with the reset held back, then committed together, and devices already written are put
 * back if a later step fails. Also builds the JSON body of a monitor's modes with fractional
 * refresh rates, matches a saved profile's monitors to the current ones, and builds a profile from
 * the current monitors with positions relative to the primary.
 */
#include "display/display_modes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "display/topology.h"
#include "json/writer.h"
#include "platform/utf16.h"
#include "store/logging.h"
#include "store/settings_file.h"

namespace corvane::display {

namespace {
// Log target for the outcome lines of apply_modes_legacy.
constexpr const char* kDisplayModesLog = "corvane_lib::display_config";

// True for the 90-degree value and for the 270-degree value or anything above it, meaning width
// and height are swapped compared with landscape.
bool turned(std::uint32_t dmdo) { return dmdo == platform::dmdo_90 || dmdo >= platform::dmdo_270; }
}  // namespace

// Indices are enumerated until the call fails, with 4096 as a cap. Modes below 640x480 or below 16
// bits per pixel are dropped.
Result<std::vector<DisplayMode>> list_display_modes(std::string_view id, const MonitorNumbering& numbering) {
    auto monitor = monitor_by_id(id, numbering);
    if (!monitor) return fail(monitor.error());
    const std::u16string device = platform::utf16_from_utf8(monitor->id);
    std::vector<DisplayMode> modes;
    for (std::int32_t n = 0; n < 4096; ++n) {
        platform::DevMode mode{};
        if (!platform::enum_display_settings_ex(device, n, mode, 0)) break;
        if (mode.dmPelsWidth >= 640 && mode.dmPelsHeight >= 480 && mode.dmBitsPerPel >= 16)
            modes.push_back({mode.dmPelsWidth, mode.dmPelsHeight, mode.dmDisplayFrequency, mode.dmBitsPerPel});
    }
    // Descending order by pixel count, then width, refresh and depth, so 1920x1080@60 comes before
    // 1920x1080@59, which comes before 1600x900. Equal modes share a key and end up next to each
    // other, which is what lets unique drop the repeats.
    std::stable_sort(modes.begin(), modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
        auto key = [](const DisplayMode& m) {
            return std::tuple(std::uint64_t(m.width) * m.height, m.width, m.refreshHz, m.bitsPerPixel);
        };
        return key(a) > key(b);
    });
    modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
    return modes;
}

// Reads the mode currently in use, not the saved one; none when the device cannot be read.
std::optional<platform::DevMode> read_current_settings(std::string_view device) {
    platform::DevMode mode{};
    if (!platform::enum_display_settings_ex(platform::utf16_from_utf8(device), platform::enum_current_settings,
                                            mode, 0))
        return std::nullopt;
    return mode;
}

// Returns the raw platform code. 0 means success, and disp_change_message turns the rest into
// text.
std::int32_t change_display_settings(std::string_view device, const platform::DevMode& mode, std::uint32_t flags) {
    const std::u16string wide = platform::utf16_from_utf8(device);
    return platform::change_display_settings_ex(std::u16string_view(wide), &mode, flags);
}

namespace {
// A null device with a null mode applies every change staged earlier with the no-reset flag.
std::int32_t commit() { return platform::change_display_settings_ex(std::nullopt, nullptr, 0); }
}  // namespace

// Resets size and extra-data fields and flags exactly position, orientation, size and frequency,
// so only those are put back. A mode sitting at (0,0) is made primary again, because the primary
// monitor is at the desktop origin. Failures of single devices are ignored; only the commit result
// is returned.
std::int32_t restore_saved_modes(const std::vector<std::pair<std::string, platform::DevMode>>& saved) {
    for (const auto& [name, previous] : saved) {
        platform::DevMode mode = previous;
        mode.dmSize = 220;
        mode.dmDriverExtra = 0;
        mode.dmFields = platform::dm_position | platform::dm_displayorientation | platform::dm_pelswidth |
                        platform::dm_pelsheight | platform::dm_displayfrequency;
        std::uint32_t flags = platform::cds_updateregistry | platform::cds_noreset;
        if (previous.dmPosition.x == 0 && previous.dmPosition.y == 0) flags |= platform::cds_set_primary;
        (void)change_display_settings(name, mode, flags);
    }
    return commit();
}

std::string disp_change_message(std::int32_t code) {
    switch (code) {
        case 1: return "The computer must be restarted for the change to take effect";
        case -1: return "The display driver rejected the change";
        case -2: return "The display mode is not supported";
        case -3: return "Unable to write display settings to the registry";
        case -4:
        case -5: return "Invalid display settings";
        case -6: return "The system is DualView capable; change rejected";
        default: return fmt::format("Display change failed (code {})", code);
    }
}

// For example, a request named A with size 1920x1080 and 60 Hz gives "A 1920x1080 60Hz", with "; "
// between requests.
std::string describe_mode_requests(const std::vector<ModeRequest>& requests) {
    std::string out;
    for (const ModeRequest& r : requests) {
        if (!out.empty()) out += "; ";
        out += r.name;
        if (r.size) out += fmt::format(" {}x{}", r.size->first, r.size->second);
        if (r.refreshHz) out += fmt::format(" {}Hz", *r.refreshHz);
        if (r.orientation) out += fmt::format(" {}deg", *r.orientation);
        if (r.position) out += fmt::format(" @{},{}", r.position->first, r.position->second);
        if (r.primary) out += " primary";
    }
    return out;
}

namespace {

// previous is kept for rollback, next is the mode to write, and flags are the flags to write it
// with.
struct Staged {
    std::string name;
    platform::DevMode previous;
    platform::DevMode next;
    std::uint32_t flags = 0;
};

// Starts from the current mode with dmFields cleared, so only fields the request sets are flagged.
// A given size puts the longer side in width when the target is landscape and in height when it is
// turned: (1080,1920) at 0 degrees gives 1920x1080, and at 90 gives 1080x1920. Without a size, the
// current sides are swapped only when the change crosses between landscape and portrait.
Result<platform::DevMode> build_mode(const ModeRequest& r, const platform::DevMode& previous) {
    platform::DevMode mode = previous;
    mode.dmFields = 0;
    if (r.size || r.orientation) {
        // Values above 3 are treated as 270 degrees when working out the current orientation.
        const std::uint32_t current = std::min<std::uint32_t>(previous.dmDisplayOrientation, 3);
        const std::uint32_t target = r.orientation ? *r.orientation : current * 90;
        const bool target_turned = target == 90 || target == 270;
        if (r.size) {
            auto [lo, hi] = std::minmax(r.size->first, r.size->second);
            mode.dmPelsWidth = target_turned ? lo : hi;
            mode.dmPelsHeight = target_turned ? hi : lo;
        } else if (turned(previous.dmDisplayOrientation) != target_turned) {
            std::swap(mode.dmPelsWidth, mode.dmPelsHeight);
        }
        mode.dmFields |= platform::dm_pelswidth | platform::dm_pelsheight;
    }
    if (r.orientation) {
        mode.dmDisplayOrientation = *r.orientation / 90;
        mode.dmFields |= platform::dm_displayorientation;
    }
    if (r.refreshHz) {
        mode.dmDisplayFrequency = *r.refreshHz;
        mode.dmFields |= platform::dm_displayfrequency;
    }
    if (r.position) {
        mode.dmPosition = platform::PointL{r.position->first, r.position->second};
        mode.dmFields |= platform::dm_position;
    }
    return mode;
}

// The first loop reads and tests every request before anything is written, so any refusal returns
// with no device touched. The second loop writes to the registry with the reset held back and
// records each success for rollback. One commit then makes all of them take effect together.
Status run_transaction(const std::vector<ModeRequest>& requests) {
    std::vector<Staged> staged;
    for (const ModeRequest& r : requests) {
        auto previous = read_current_settings(r.name);
        if (!previous) return fail(fmt::format("Cannot read display settings of {}", r.name));
        auto next = build_mode(r, *previous);
        if (!next) return fail(next.error());
        if (std::int32_t code = change_display_settings(r.name, *next, platform::cds_test); code != 0)
            return fail(fmt::format("{}: {}", r.name, disp_change_message(code)));
        std::uint32_t flags = platform::cds_updateregistry | platform::cds_noreset;
        if (r.primary) flags |= platform::cds_set_primary;
        staged.push_back({r.name, *previous, *next, flags});
    }
    std::vector<std::pair<std::string, platform::DevMode>> saved;
    for (const Staged& s : staged) {
        // On a write failure, only devices already written in this loop are restored.
        if (std::int32_t code = change_display_settings(s.name, s.next, s.flags); code != 0) {
            (void)restore_saved_modes(saved);
            return fail(fmt::format("{}: {}", s.name, disp_change_message(code)));
        }
        saved.emplace_back(s.name, s.previous);
    }
    if (std::int32_t code = commit(); code != 0) {
        (void)restore_saved_modes(saved);
        return fail(disp_change_message(code));
    }
    return {};
}

}  // namespace

Status apply_modes_legacy(const std::vector<ModeRequest>& requests) {
    // The summary is built before the transaction so that both log lines can describe the request.
    const std::string summary = describe_mode_requests(requests);
    Status result = run_transaction(requests);
    if (result)
        CV_INFO(kDisplayModesLog, "display change applied: {}", summary);
    else
        CV_WARN(kDisplayModesLog, "display change failed ({}): {}", result.error(), summary);
    return result;
}

// The size is accepted in either order because the listed modes use the current orientation's
// sides. build_mode then places the sides for that orientation. The refresh must match a listed
// mode exactly.
Status apply_display_mode(std::string_view id, std::uint32_t width, std::uint32_t height, std::uint32_t refresh,
                          const MonitorNumbering& numbering) {
    auto modes = list_display_modes(id, numbering);
    if (!modes) return fail(modes.error());
    const bool listed = std::any_of(modes->begin(), modes->end(), [&](const DisplayMode& m) {
        return m.refreshHz == refresh &&
               ((m.width == width && m.height == height) || (m.width == height && m.height == width));
    });
    if (!listed) return fail(fmt::format("{}x{} @ {} Hz is not supported by this monitor", width, height, refresh));
    ModeRequest r;
    r.name = std::string(id);
    r.size = std::pair(width, height);
    r.refreshHz = refresh;
    return apply_modes_legacy({r});
}

namespace {

// When the mode matches the monitor's current size and rate, the measured rate is used if it lies
// within [-0.5, 1) of the whole number and at least 0.05 away from it: 59 Hz with 59.94 measured
// gives 59.94. Other modes are shown as fractional only when the same size also lists the next
// video rate up: 59 beside 60 gives 59.94, and 23 beside 24 gives 23.98.
double exact_rate(const DisplayMode& mode, const std::vector<DisplayMode>& modes, const MonitorInfo* monitor) {
    if (monitor && mode.refreshHz == monitor->refreshHz &&
        ((std::int64_t(mode.width) == monitor->width && std::int64_t(mode.height) == monitor->height) ||
         (std::int64_t(mode.width) == monitor->height && std::int64_t(mode.height) == monitor->width))) {
        const double r = monitor->refreshExact, h = mode.refreshHz;
        if (r > 0 && std::isfinite(r) && std::fabs(r - h) >= 0.05 && r - h >= -0.5 && r - h < 1)
            return std::round(r * 100.0) / 100.0;
        return h;
    }
    static constexpr std::uint32_t kVideoRates[] = {24, 30, 48, 60, 72, 90, 120, 144, 240};
    const std::uint32_t up = mode.refreshHz + 1;
    if (std::find(std::begin(kVideoRates), std::end(kVideoRates), up) != std::end(kVideoRates) &&
        std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& o) {
            return o.width == mode.width && o.height == mode.height && o.refreshHz == up;
        }))
        return std::round(double(up) * 1000.0 / 1001.0 * 100.0) / 100.0;
    return mode.refreshHz;
}

}  // namespace

Result<std::string> get_display_modes_body(std::string_view id, const MonitorNumbering& numbering) {
    auto modes = list_display_modes(id, numbering);
    if (!modes) return fail(modes.error());
    std::optional<MonitorInfo> monitor;
    // The current monitor is found by GDI id; if several match, the last one wins.
    for (MonitorInfo& m : enumerate_monitors(numbering))
        if (m.id == id) monitor = std::move(m);
    // The JSON is built by hand; no modes gives "[]", and a comma goes before every entry after
    // the first.
    std::string out = "[";
    for (const DisplayMode& m : *modes) {
        if (out.size() > 1) out += ',';
        out += fmt::format("{{\"width\":{},\"height\":{},\"refreshHz\":{},\"bitsPerPixel\":{},\"refreshExact\":", m.width,
                           m.height, m.refreshHz, m.bitsPerPixel);
        json::write_f64(out, exact_rate(m, *modes, monitor ? &*monitor : nullptr));
        out += '}';
    }
    out += ']';
    return out;
}

// Each profile entry becomes a saved-monitor record. Only entries whose stable id is not a
// GDI-name id carry path, name and geometry, with the work area equal to the full area and scale
// 1. Only device-path, model and GDI-name matches are kept.
std::vector<std::optional<std::size_t>> match_profile_monitors(const std::vector<settings::ProfileMonitor>& profile,
                                                               const std::vector<MonitorInfo>& current) {
    std::vector<settings::SavedMonitor> saved;
    for (const settings::ProfileMonitor& p : profile) {
        settings::SavedMonitor s;
        s.stableId = p.stableId;
        s.gdiId = p.id;
        if (!p.stableId.empty() && !p.stableId.starts_with("GDI:")) {
            s.devicePath = p.devicePath;
            s.edidName = p.edidName;
            s.x = s.workX = p.x;
            s.y = s.workY = p.y;
            s.width = s.workWidth = static_cast<std::int32_t>(p.width);
            s.height = s.workHeight = static_cast<std::int32_t>(p.height);
            s.scale = 1.0;
            s.primary = p.primary;
        }
        saved.push_back(std::move(s));
    }
    const MonitorMatches matches = match_saved_monitors(saved, current);
    std::vector<std::optional<std::size_t>> slots(profile.size());
    for (std::size_t i = 0; i < matches.size() && i < slots.size(); ++i)
        if (matches[i] && (matches[i]->kind == MatchKind::devicePath || matches[i]->kind == MatchKind::model ||
                           matches[i]->kind == MatchKind::gdiName))
            slots[i] = matches[i]->current;
    // Fallback for unmatched entries: the first current monitor with the same stable id is taken,
    // but only if no slot holds it yet. The search stops at that first match either way.
    for (std::size_t i = 0; i < profile.size(); ++i) {
        if (slots[i] || profile[i].stableId.empty()) continue;
        for (std::size_t c = 0; c < current.size(); ++c) {
            if (current[c].stableId != profile[i].stableId) continue;
            if (std::find(slots.begin(), slots.end(), std::optional<std::size_t>(c)) == slots.end()) slots[i] = c;
            break;
        }
    }
    return slots;
}

// Positions are stored relative to the primary monitor, or to the first monitor when none is
// primary. A primary at (-1920,0) and another monitor at (0,0) give (0,0) and (1920,0).
settings::DisplayProfile profile_from_monitors(const std::vector<MonitorInfo>& monitors, std::string name) {
    std::int32_t ox = 0, oy = 0;
    auto primary = std::find_if(monitors.begin(), monitors.end(), [](const MonitorInfo& m) { return m.primary; });
    if (primary != monitors.end()) ox = primary->x, oy = primary->y;
    else if (!monitors.empty()) ox = monitors.front().x, oy = monitors.front().y;
    settings::DisplayProfile profile{std::move(name), store::utc_now_iso(), {}};
    for (const MonitorInfo& m : monitors) {
        settings::ProfileMonitor p;
        p.id = m.id;
        p.stableId = m.stableId;
        p.devicePath = m.devicePath;
        p.edidName = m.name;
        p.x = m.x - ox;
        p.y = m.y - oy;
        // Negative sizes become 0 before the cast to unsigned.
        p.width = static_cast<std::uint32_t>(std::max(m.width, 0));
        p.height = static_cast<std::uint32_t>(std::max(m.height, 0));
        p.refreshHz = m.refreshHz;
        p.orientation = m.orientation;
        p.primary = m.primary;
        p.enabled = true;
        profile.monitors.push_back(std::move(p));
    }
    return profile;
}

}  // namespace corvane::display
