/*
 * Reads the full display configuration from three sources: the enumerated monitors, the display
 * paths of the configuration query, and adapter names from device enumeration. read_monitor_config
 * builds its entries in three passes. Active paths give one entry per source, with DPI, HDR and
 * scaling. Enumerated monitors that still lack an entry come next. Available but inactive targets
 * are added last as switched-off entries, each with its preferred mode and a number. The entries
 * are stably sorted by number, and serialize_monitor_configs writes them as a compact JSON array.
 */
#include "display/monitor_config.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "json/writer.h"
#include "platform/display_settings.h"
#include "platform/utf16.h"
#include "text/unicode.h"

namespace corvane::display {

namespace {

// GDI name of each display source -> the name of the graphics adapter driving it.
std::unordered_map<std::string, std::string> adapter_names() {
    std::unordered_map<std::string, std::string> names;
    // At most 64 indexes are tried, and the loop stops at the first index that enumeration
    // refuses; a later device with the same GDI name overwrites the earlier one.
    for (std::uint32_t number = 0; number < 64; ++number) {
        platform::DisplayDevice device;
        if (!platform::enum_display_devices(number, device, 0)) break;
        names[platform::utf8_from_utf16(platform::until_nul(device.DeviceName))] =
            platform::utf8_from_utf16(platform::until_nul(device.DeviceString));
    }
    return names;
}

std::string lookup(const std::unordered_map<std::string, std::string>& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

std::uint32_t percent_of_scale(double scale) {
    double pct = std::round(scale * 100.0);
    if (!(pct >= 0.0)) return 0;
    return static_cast<std::uint32_t>(std::min(pct, 4294967295.0));
}

// Clamps to 2147483647 so that a very large preferred size does not wrap to a negative width.
std::int32_t to_i32(std::uint32_t v) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(v, 2147483647u));
}

// The configuration entry of a switched-on monitor, from what enumeration read.
MonitorConfig entry_from_monitor(const MonitorInfo& m) {
    // Every entry built here is active and keyed by the monitor's stableId; DPI, GPU, HDR and
    // scaling are left for the caller.
    MonitorConfig c;
    c.key = m.stableId;
    c.id = m.id;
    c.devicePath = m.devicePath;
    c.name = m.name;
    c.active = true;
    c.primary = m.primary;
    c.index = m.index;
    c.x = m.x;
    c.y = m.y;
    c.width = m.width;
    c.height = m.height;
    c.refreshHz = m.refreshHz;
    c.refreshExact = m.refreshExact;
    c.orientation = m.orientation;
    c.scalePct = percent_of_scale(m.scale);
    return c;
}

// Keeps (adapter LUID, target id) pairs in a vector searched linearly. One instance serves both
// path passes, so a target taken in the first pass is skipped in the third.
struct SeenTargets {
    std::vector<std::pair<platform::Luid, std::uint32_t>> list;
    // True the first time a target is seen.
    bool first_time(const platform::PathTargetInfo& t) {
        for (const auto& [adapter, id] : list)
            if (adapter == t.adapterId && id == t.id) return false;
        list.emplace_back(t.adapterId, t.id);
        return true;
    }
};

}  // namespace

Result<std::vector<MonitorConfig>> read_monitor_config(const MonitorNumbering& numbering, const DdcCacheView* ddc) {
    const std::vector<MonitorInfo> monitors = enumerate_monitors(numbering, ddc);
    auto config = query_display_config(platform::qdc_all_paths);
    if (!config) return fail(config.error());
    const auto adapters = adapter_names();

    std::vector<MonitorConfig> entries;
    SeenTargets seen;
    auto has_entry_with_id = [&](const std::string& id) {
        return std::any_of(entries.begin(), entries.end(), [&](const MonitorConfig& c) { return c.id == id; });
    };

    for (const platform::PathInfo& path : config->paths) {
        if (!(path.flags & platform::displayconfig_path_active)) continue;
        // The target is claimed before the GDI lookup, so an active target that yields no entry is
        // not considered again later.
        if (!seen.first_time(path.targetInfo)) continue;
        const std::string gdi = source_gdi_name(path.sourceInfo.adapterId, path.sourceInfo.id);
        auto monitor = std::find_if(monitors.begin(), monitors.end(), [&](const MonitorInfo& m) { return m.id == gdi; });
        // A second target on the same source is a clone: the source already has its entry.
        if (monitor == monitors.end() || has_entry_with_id(gdi)) continue;
        MonitorConfig c = entry_from_monitor(*monitor);
        c.dpi = read_dpi_scale(path.sourceInfo.adapterId, path.sourceInfo.id);
        // A successful DPI read replaces the percentage rounded from the monitor's scale.
        if (c.dpi) c.scalePct = c.dpi->current;
        c.gpu = lookup(adapters, gdi);
        c.hdr = read_hdr_state(path.targetInfo.adapterId, path.targetInfo.id);
        c.scaling = std::string(scaling_word_of(path.targetInfo.scaling));
        entries.push_back(std::move(c));
    }

    for (const MonitorInfo& m : monitors) {
        if (has_entry_with_id(m.id)) continue;
        MonitorConfig c = entry_from_monitor(m);
        c.gpu = lookup(adapters, m.id);
        entries.push_back(std::move(c));
    }

    // Collects the numbers already taken; each number given out below is added to it, so none
    // repeats one already in the list.
    std::vector<std::uint32_t> used;
    for (const MonitorConfig& c : entries)
        used.push_back(c.index);
    for (const platform::PathInfo& path : config->paths) {
        if ((path.flags & platform::displayconfig_path_active) || !path.targetInfo.targetAvailable) continue;
        if (!seen.first_time(path.targetInfo)) continue;
        TargetName target = target_device_name(path.targetInfo.adapterId, path.targetInfo.id);
        // When the preferred mode cannot be read, 1920x1080 at 60 Hz is assumed, both for the
        // entry and for its stable id.
        PreferredMode preferred =
            target_preferred_mode(path.targetInfo.adapterId, path.targetInfo.id).value_or(PreferredMode{1920, 1080, 60});
        std::string key = stable_monitor_id(target.devicePath, target.friendlyName, preferred.width,
                                            preferred.height, "");
        if (key == "GDI:") continue;  // nothing names this output
        if (std::any_of(entries.begin(), entries.end(), [&](const MonitorConfig& c) { return c.key == key; }))
            continue;

        // A fixed number from the settings is used only when it is between 1 and 16 and still
        // free; otherwise the output gets one above the highest number in use. With used {1,2}:
        // fixed 2 gives 3, fixed 5 gives 5, and no fixed number gives 3.
        std::uint32_t number = 0;
        auto fixed = numbering.fixedNumbers.find(key);
        if (fixed != numbering.fixedNumbers.end() && fixed->second >= 1 && fixed->second <= 16 &&
            std::find(used.begin(), used.end(), fixed->second) == used.end())
            number = fixed->second;
        else
            number = used.empty() ? 1 : *std::max_element(used.begin(), used.end()) + 1;
        used.push_back(number);

        MonitorConfig c;
        c.key = std::move(key);
        c.devicePath = target.devicePath;
        // A blank friendly name becomes "Display <number>", e.g. "Display 3".
        c.name = trim_white_space(target.friendlyName).empty() ? fmt::format("Display {}", number)
                                                               : target.friendlyName;
        c.gpu = lookup(adapters, source_gdi_name(path.sourceInfo.adapterId, path.sourceInfo.id));
        c.index = number;
        c.width = to_i32(preferred.width);
        c.height = to_i32(preferred.height);
        c.refreshHz = preferred.refreshHz;
        c.hdr = read_hdr_state(path.targetInfo.adapterId, path.targetInfo.id);
        entries.push_back(std::move(c));
    }

    // The stable sort keeps the pass order among entries with equal numbers.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const MonitorConfig& a, const MonitorConfig& b) { return a.index < b.index; });
    return entries;
}

std::string serialize_monitor_configs(std::span<const MonitorConfig> configs) {
    std::string out = "[";
    for (std::size_t i = 0; i < configs.size(); ++i) {
        const MonitorConfig& c = configs[i];
        if (i > 0) out += ',';
        bool first = true;
        // key writes a comma before every key except the first of each object; first is reset for
        // every entry.
        auto key = [&](std::string_view name) {
            if (!first) out += ',';
            first = false;
            json::write_string(out, name);
            out += ':';
        };
        auto boolean = [&](bool b) { out += b ? "true" : "false"; };
        out += '{';
        key("key");
        json::write_string(out, c.key);
        key("id");
        json::write_string(out, c.id);
        key("devicePath");
        json::write_string(out, c.devicePath);
        key("name");
        json::write_string(out, c.name);
        key("gpu");
        json::write_string(out, c.gpu);
        key("active");
        boolean(c.active);
        key("primary");
        boolean(c.primary);
        key("index");
        json::write_u64(out, c.index);
        key("x");
        json::write_i64(out, c.x);
        key("y");
        json::write_i64(out, c.y);
        key("width");
        json::write_i64(out, c.width);
        key("height");
        json::write_i64(out, c.height);
        key("refreshHz");
        json::write_u64(out, c.refreshHz);
        key("refreshExact");
        json::write_f64(out, c.refreshExact);
        key("orientation");
        json::write_u64(out, c.orientation);
        key("scalePct");
        json::write_u64(out, c.scalePct);
        key("dpi");
        // Only the active-path pass sets dpi, so entries added by the other two passes write null.
        if (c.dpi) {
            out += "{\"current\":";
            json::write_u64(out, c.dpi->current);
            out += ",\"recommended\":";
            json::write_u64(out, c.dpi->recommended);
            out += ",\"available\":[";
            for (std::size_t k = 0; k < c.dpi->available.size(); ++k) {
                if (k > 0) out += ',';
                json::write_u64(out, c.dpi->available[k]);
            }
            out += "]}";
        } else {
            out += "null";
        }
        key("hdr");
        out += "{\"supported\":";
        boolean(c.hdr.supported);
        out += ",\"enabled\":";
        boolean(c.hdr.enabled);
        out += '}';
        key("scaling");
        json::write_string(out, c.scaling);
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace corvane::display
