#include "display/monitors.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <thread>

#include "json/writer.h"
#include "platform/display_config.h"
#include "platform/display_settings.h"
#include "platform/utf16.h"
#include "text/unicode.h"

namespace corvane::display {

namespace {

// What the active display paths tell of one GDI name. The names are the thread's converted ones, valid
// for the enumeration that read them.
struct ActivePath {
    std::string_view gdi;
    std::string_view friendlyName;
    std::string_view devicePath;
    double exactRate = 0.0;
};

// Where an active display source stands on the desktop, as its source mode tells.
struct SourcePlace {
    std::string_view gdi;
    platform::RectL rect;
};

struct ActiveDisplays {
    // The first active path of each GDI name whose target named itself; cloned outputs share a name, and
    // the later paths are dropped. A desk has a few: a list looked through costs less than a table.
    std::vector<ActivePath> paths;
    // Each GDI name's source once, in path order.
    std::vector<SourcePlace> sources;
    // The query answered, and every active path's source gave its GDI name and its source mode: `sources`
    // then lists every monitor of the desktop as GDI would.
    bool placed = false;
};

// The source mode a path points at, or null.
const platform::SourceMode* source_mode_of(const platform::PathInfo& path, const std::vector<platform::ModeInfo>& modes) {
    const std::uint32_t index = path.sourceInfo.modeInfoIdx;
    if (index >= modes.size() || modes[index].infoType != platform::displayconfig_mode_info_type_source) return nullptr;
    return &modes[index].sourceMode;
}

// The display paths' names as converted from UTF-16, each beside the UTF-16 text it came from. The phone's
// state answer enumerates many times a second while the names stay as they are until the display
// configuration changes: a name whose UTF-16 text is the one converted before is taken from here, any
// other converted afresh, so the answer is always that of the current names. One table per thread, no
// lock; it is emptied once it holds more names than a desk has.
class ConvertedNames {
public:
    // Stays valid until the next call of `begin`.
    std::string_view name(std::u16string_view wide) {
        for (const Entry& e : entries_)
            if (e.wide.size() == wide.size() && std::memcmp(e.wide.data(), wide.data(), wide.size() * sizeof(char16_t)) == 0)
                return e.utf8;
        entries_.push_back(Entry{std::u16string(wide), platform::utf8_from_utf16(wide)});
        return entries_.back().utf8;
    }
    // Before an enumeration's first `name`.
    void begin() {
        if (entries_.size() > kMaxNames) entries_.clear();
    }

private:
    static constexpr std::size_t kMaxNames = 48;
    struct Entry {
        std::u16string wide;
        std::string utf8;
    };
    // A deque keeps the names given out in place while more are added.
    std::deque<Entry> entries_;
};

ConvertedNames& converted_names() {
    thread_local ConvertedNames names;
    return names;
}

ActiveDisplays read_active_paths() {
    ActiveDisplays active;
    ConvertedNames& names = converted_names();
    names.begin();
    // The arrays the query fills, kept by the thread for its next enumeration; taken out while in use, so
    // that an enumeration run from inside a platform call (a display message handled) makes its own.
    thread_local std::vector<platform::PathInfo> kept_paths;
    thread_local std::vector<platform::ModeInfo> kept_modes;
    std::vector<platform::PathInfo> paths = std::move(kept_paths);
    std::vector<platform::ModeInfo> modes = std::move(kept_modes);
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::uint32_t num_paths = 0;
        std::uint32_t num_modes = 0;
        if (platform::get_display_config_buffer_sizes(platform::qdc_only_active_paths, num_paths, num_modes) != 0)
            break;
        paths.assign(num_paths, platform::PathInfo{});
        modes.assign(num_modes, platform::ModeInfo{});
        std::int32_t result = platform::query_display_config(platform::qdc_only_active_paths, paths, modes);
        if (result == platform::display_error::insufficient_buffer) continue;
        if (result != platform::display_error::success) break;
        active.placed = true;
        active.paths.reserve(paths.size());
        active.sources.reserve(paths.size());
        for (const platform::PathInfo& path : paths) {
            platform::SourceDeviceName source;
            if (platform::get_source_name(path.sourceInfo.adapterId, path.sourceInfo.id, source) != 0) {
                active.placed = false;
                continue;
            }
            const std::string_view gdi = names.name(platform::until_nul(source.viewGdiDeviceName));
            const bool first = std::none_of(active.sources.begin(), active.sources.end(),
                                            [&](const SourcePlace& s) { return s.gdi == gdi; });
            if (first) {
                if (const platform::SourceMode* mode = source_mode_of(path, modes)) {
                    const platform::PointL at = mode->position;
                    active.sources.push_back(
                        {gdi, platform::RectL{at.x, at.y, static_cast<std::int32_t>(at.x + std::int64_t{mode->width}),
                                              static_cast<std::int32_t>(at.y + std::int64_t{mode->height})}});
                } else {
                    active.placed = false;
                }
            }
            platform::TargetDeviceName target;
            if (platform::get_target_name(path.targetInfo.adapterId, path.targetInfo.id, target) != 0) continue;
            const platform::Rational& rate = path.targetInfo.refreshRate;
            double exact = rate.denominator == 0 ? 0.0
                                                 : static_cast<double>(rate.numerator) / rate.denominator;
            if (std::none_of(active.paths.begin(), active.paths.end(), [&](const ActivePath& p) { return p.gdi == gdi; }))
                active.paths.push_back(ActivePath{gdi, names.name(platform::until_nul(target.monitorFriendlyDeviceName)),
                                                  names.name(platform::until_nul(target.monitorDevicePath)), exact});
        }
        break;
    }
    kept_paths = std::move(paths);
    kept_modes = std::move(modes);
    return active;
}

// The active path of a GDI name, or null.
const ActivePath* path_of(const ActiveDisplays& active, std::string_view gdi) {
    for (const ActivePath& p : active.paths)
        if (p.gdi == gdi) return &p;
    return nullptr;
}

double round_to_hundredths(double value) {
    return std::round(value * 100.0) / 100.0;
}

// The path's exact rate when it tells more than the whole-hertz mode (59.94 on a 59 or 60 Hz mode), else
// the mode's rate.
double exact_refresh(double rate, std::uint32_t hz) {
    double diff = rate - static_cast<double>(hz);
    if (rate > 0.0 && std::isfinite(rate) && std::fabs(diff) >= 0.05 && diff >= -0.5 && diff < 1.0)
        return round_to_hundredths(rate);
    return static_cast<double>(hz);
}

double monitor_scale(platform::Hmonitor handle) {
    std::uint32_t dpi_x = 96;
    std::uint32_t dpi_y = 96;
    if (platform::get_dpi_for_monitor(handle, platform::mdt_effective_dpi, dpi_x, dpi_y) != platform::s_ok ||
        dpi_x == 0)
        return 1.0;
    return std::round(static_cast<double>(dpi_x) / 96.0 * 100.0) / 100.0;
}

std::string ascii_upper(std::string out) {
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// An unsigned 32-bit decimal with an optional leading "+", or none.
std::optional<std::uint32_t> whole_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

CachedDdc cached_ddc_state(const DdcCacheView* cache, std::string_view gdi_name) {
    if (!cache || !cache->lock || !cache->entry) return {};
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::unique_lock lock(*cache->lock, std::try_to_lock);
        if (lock.owns_lock()) return cache->entry(gdi_name).value_or(CachedDdc{});
        std::this_thread::yield();
    }
    return {};
}

std::optional<GdiMonitor> monitor_info(platform::Hmonitor handle) {
    platform::MonitorInfoEx info;
    info.cbSize = 104;
    if (!platform::get_monitor_info(handle, info)) return std::nullopt;
    return GdiMonitor{platform::utf8_from_utf16(platform::until_nul(info.szDevice)), info.rcMonitor, info.rcWork,
                      (info.dwFlags & platform::monitorinfof_primary) != 0};
}

std::string stable_monitor_id(std::string_view device_path, std::string_view name, std::int64_t width,
                              std::int64_t height, std::string_view gdi_name) {
    // The device path's second and third '#'-separated parts (model and instance), when the model is given.
    if (const std::size_t first = device_path.find('#'); first != std::string_view::npos) {
        if (const std::size_t second = device_path.find('#', first + 1); second != std::string_view::npos) {
            const std::string_view model = trim_white_space(device_path.substr(first + 1, second - first - 1));
            if (!model.empty()) {
                const std::size_t third = device_path.find('#', second + 1);
                const std::string_view instance = trim_white_space(
                    device_path.substr(second + 1, third == std::string_view::npos ? std::string_view::npos : third - second - 1));
                std::string id;
                id.reserve(model.size() + 1 + instance.size());
                id += model;
                id += '#';
                id += instance;
                return ascii_upper(std::move(id));
            }
        }
    }
    std::string_view trimmed = trim_white_space(name);
    if (!trimmed.empty()) return fmt::format("EDID:{}:{}x{}", trimmed, width, height);
    return fmt::format("GDI:{}", gdi_name);
}

std::vector<MonitorInfo> enumerate_monitors(const MonitorNumbering& numbering, const DdcCacheView* ddc,
                                            MonitorDetail detail) {
    const ActiveDisplays active = read_active_paths();
    const bool full = detail == MonitorDetail::full;

    std::vector<MonitorInfo> list;
    auto add_path_names = [&](MonitorInfo& m) {
        if (const ActivePath* path = path_of(active, m.id)) {
            m.name = path->friendlyName;
            m.devicePath = path->devicePath;
        }
    };
    if (!full && active.placed) {
        // The source modes the path query gave tell where each monitor is: GDI's monitors are the active
        // sources, each where its source mode puts it, and the primary one stands at the origin.
        list.reserve(active.sources.size());
        for (const SourcePlace& source : active.sources) {
            MonitorInfo m;
            m.id = source.gdi;
            m.x = source.rect.left;
            m.y = source.rect.top;
            m.width = source.rect.right - source.rect.left;
            m.height = source.rect.bottom - source.rect.top;
            m.primary = m.x == 0 && m.y == 0;
            add_path_names(m);
            list.push_back(std::move(m));
        }
    } else {
        for (platform::Hmonitor handle : platform::enum_display_monitors()) {
            auto gdi = monitor_info(handle);
            if (!gdi) continue;
            MonitorInfo m;
            m.id = gdi->device;
            m.x = gdi->monitor.left;
            m.y = gdi->monitor.top;
            m.width = gdi->monitor.right - gdi->monitor.left;
            m.height = gdi->monitor.bottom - gdi->monitor.top;
            m.primary = gdi->primary;
            add_path_names(m);
            if (full) {
                m.workX = gdi->work.left;
                m.workY = gdi->work.top;
                m.workWidth = gdi->work.right - gdi->work.left;
                m.workHeight = gdi->work.bottom - gdi->work.top;
                platform::DevMode mode;
                if (platform::enum_display_settings_ex(platform::utf16_from_utf8(m.id),
                                                       platform::enum_current_settings, mode, 0)) {
                    m.orientation = std::min<std::uint32_t>(mode.dmDisplayOrientation, 3) * 90;
                    m.bitsPerPixel = mode.dmBitsPerPel;
                    m.refreshHz = mode.dmDisplayFrequency;
                }
                const ActivePath* path = path_of(active, m.id);
                m.refreshExact = exact_refresh(path ? path->exactRate : 0.0, m.refreshHz);
                m.scale = monitor_scale(handle);
            }
            list.push_back(std::move(m));
        }
    }

    // Sorted by insertion, which keeps equal monitors in order: a desk has a few, and the library's stable
    // sort takes a buffer for them first.
    const auto before = [](const MonitorInfo& a, const MonitorInfo& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        return a.id < b.id;
    };
    for (std::size_t i = 1; i < list.size(); ++i)
        for (std::size_t j = i; j > 0 && before(list[j], list[j - 1]); --j)
            std::swap(list[j], list[j - 1]);
    for (MonitorInfo& m : list)
        m.stableId = stable_monitor_id(m.devicePath, m.name, m.width, m.height, m.id);
    std::vector<std::uint32_t> numbers = number_monitors(list, numbering);
    for (std::size_t p = 0; p < list.size(); ++p) {
        list[p].index = numbers[p];
        // The fallback counts positions, not numbers: it names where the monitor stands.
        if (trim_white_space(list[p].name).empty()) list[p].name = fmt::format("Display {}", p + 1);
        CachedDdc state = cached_ddc_state(ddc, list[p].id);
        list[p].ddcSupported = state.supported;
        list[p].brightness = state.brightness;
    }
    return list;
}

std::optional<MonitorInfo> monitor_for_rect(std::span<const MonitorInfo> monitors, const settings::Rect& rect) {
    if (monitors.empty()) return std::nullopt;
    if (monitors.size() == 1) return monitors.front();
    // Sums of coordinates from other programs run in 64 bits.
    const std::int64_t rx = rect.x, ry = rect.y, rw = rect.w, rh = rect.h;
    std::size_t best = 0;
    std::int64_t best_area = -1;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const MonitorInfo& m = monitors[i];
        std::int64_t w = std::min<std::int64_t>(rx + rw, std::int64_t{m.x} + m.width) - std::max<std::int64_t>(rx, m.x);
        std::int64_t h = std::min<std::int64_t>(ry + rh, std::int64_t{m.y} + m.height) - std::max<std::int64_t>(ry, m.y);
        std::int64_t area = std::max<std::int64_t>(w, 0) * std::max<std::int64_t>(h, 0);
        if (area >= best_area) {
            best_area = area;
            best = i;
        }
    }
    if (best_area > 0) return monitors[best];

    const std::int64_t cx = rx + rw / 2, cy = ry + rh / 2;
    std::optional<std::size_t> nearest;
    // Far-off rectangles square past 64 bits.
    __int128 nearest_distance = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const MonitorInfo& m = monitors[i];
        __int128 dx = std::int64_t{m.x} + m.width / 2 - cx;
        __int128 dy = std::int64_t{m.y} + m.height / 2 - cy;
        __int128 distance = dx * dx + dy * dy;
        if (!nearest || distance < nearest_distance) {
            nearest = i;
            nearest_distance = distance;
        }
    }
    return monitors[*nearest];
}

Result<MonitorInfo> monitor_by_id(std::string_view id, const MonitorNumbering& numbering, const DdcCacheView* ddc) {
    if (id.empty() || id.size() > 64) return fail("Invalid monitor id");
    for (MonitorInfo& m : enumerate_monitors(numbering, ddc))
        if (m.id == id) return std::move(m);
    return fail(fmt::format("Monitor {} is not connected", id));
}

std::optional<MonitorInfo> find_monitor_by_arg(std::string_view text, std::span<const MonitorInfo> monitors) {
    std::string_view arg = trim_white_space(text);
    if (auto number = whole_number(arg)) {
        for (const MonitorInfo& m : monitors)
            if (m.index == *number) return m;
        return std::nullopt;
    }
    for (const MonitorInfo& m : monitors)
        if (m.id == arg) return m;
    return std::nullopt;
}

void serialize_monitor(std::string& out, const MonitorInfo& m) {
    auto key = [&](std::string_view name, bool first = false) {
        if (!first) out += ',';
        json::write_string(out, name);
        out += ':';
    };
    out += '{';
    key("id", true);
    json::write_string(out, m.id);
    key("stableId");
    json::write_string(out, m.stableId);
    key("devicePath");
    json::write_string(out, m.devicePath);
    key("index");
    json::write_u64(out, m.index);
    key("name");
    json::write_string(out, m.name);
    const std::pair<std::string_view, std::int32_t> ints[] = {
        {"x", m.x},           {"y", m.y},         {"width", m.width},          {"height", m.height},
        {"workX", m.workX},   {"workY", m.workY}, {"workWidth", m.workWidth}, {"workHeight", m.workHeight}};
    for (const auto& [name, value] : ints) {
        key(name);
        json::write_i64(out, value);
    }
    key("scale");
    json::write_f64(out, m.scale);
    key("refreshHz");
    json::write_u64(out, m.refreshHz);
    key("refreshExact");
    json::write_f64(out, m.refreshExact);
    key("bitsPerPixel");
    json::write_u64(out, m.bitsPerPixel);
    key("orientation");
    json::write_u64(out, m.orientation);
    key("primary");
    out += m.primary ? "true" : "false";
    key("ddcSupported");
    out += m.ddcSupported ? "true" : "false";
    key("brightness");
    if (m.brightness)
        json::write_u64(out, *m.brightness);
    else
        out += "null";
    out += '}';
}

std::string serialize_monitors(std::span<const MonitorInfo> monitors) {
    std::string out = "[";
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (i > 0) out += ',';
        serialize_monitor(out, monitors[i]);
    }
    out += ']';
    return out;
}

}  // namespace corvane::display
