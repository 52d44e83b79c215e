/*
 * Gathers what the program can see of monitors, hotkeys, restores, saved items and the automatic
 * update into one Diagnostics value, then renders it as a JSON document or as anonymised text.
 * collect_diagnostics merges three display views: the monitor configuration, the enumerated
 * monitor list with DDC cache and brightness, and the raw display targets. Configuration rows come
 * first, list-only monitors are added after them, and the result is sorted by index.
 * diagnostics_text builds its lines through monitor_lines and auto_update_line, then caps the
 * total length. diag_command_rows shares one const copy of the sources, so every call to either
 * row collects everything afresh.
 */
#include "updates/diagnostics.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "display/display_device.h"
#include "display/monitor_config.h"
#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "display/topology.h"
#include "monitor_control/brightness.h"
#include "monitor_control/ddc_access.h"
#include "monitor_control/input_switch.h"
#include "monitor_control/monitor_control_state.h"
#include "platform/display_config.h"
#include "platform/utf16.h"
#include "platform/webview.h"
#include "store/settings_file.h"
#include "store/state.h"
#include "text/unicode.h"
#include "updates/report.h"
#include "updates/windows_version.h"

namespace corvane::updates {
namespace {

// Log target of the two diagnostics rows.
constexpr std::string_view kCommands13Log = "corvane_lib::commands13";
// Counted in Unicode scalars, not bytes; the limit includes the trailing ellipsis.
constexpr std::size_t kTextChars = 3800;
// At most this many failing hotkeys are listed one by one; the rest are reported only as a count.
constexpr std::size_t kHotkeyLines = 20;

// Maps an output-technology value to a word, which the JSON stores as connection, and to a label,
// which the text shows.
struct Connector {
    std::int32_t value;
    std::string_view word;
    std::string_view shown;
};

// A value missing from the table, such as 7, makes connector_kind return "unknown".
constexpr Connector kConnectors[] = {
    {-1, "other", "other"},
    {0, "vga", "VGA"},
    {1, "sVideo", "S-Video"},
    {2, "composite", "Composite"},
    {3, "component", "Component"},
    {4, "dvi", "DVI"},
    {5, "hdmi", "HDMI"},
    {6, "lvds", "internal (LVDS)"},
    {8, "dJpn", "D-Terminal"},
    {9, "sdi", "SDI"},
    {10, "displayPort", "DisplayPort"},
    {11, "embeddedDisplayPort", "internal (eDP)"},
    {12, "udi", "UDI"},
    {13, "udiEmbedded", "internal (UDI)"},
    {14, "sdtv", "SDTV dongle"},
    {15, "miracast", "Miracast (wireless)"},
    {16, "indirectWired", "indirect (wired)"},
    {17, "indirectVirtual", "virtual display"},
    {18, "usbC", "USB-C (DisplayPort)"},
    {std::numeric_limits<std::int32_t>::min(), "internal", "internal"},
};

// Looked up by word because DiagMonitor keeps only the word. The default "unknown" is not in the
// table, so it comes back as "unknown".
std::string_view connector_shown(std::string_view word) {
    for (const Connector& c : kConnectors)
        if (c.word == word) return c.shown;
    return "unknown";
}

// Fixed buffers of the display calls: up to the first zero unit, unpaired surrogates replaced.
template <std::size_t N>
std::string buffer_text(const std::array<char16_t, N>& buffer) {
    return platform::utf8_from_utf16(platform::until_nul(buffer));
}

// An empty GDI name returns null, so a configuration row without a name never matches a list entry
// whose id is empty.
const display::MonitorInfo* by_gdi(const std::vector<display::MonitorInfo>& list, std::string_view gdi) {
    if (gdi.empty()) return nullptr;
    for (const auto& m : list)
        if (m.id == gdi) return &m;
    return nullptr;
}

// Two reads: a monitor busy with another exchange often answers the second.
std::optional<std::uint32_t> read_input(monitor_control::MonitorControlState& mc, const display::MonitorInfo* m) {
    // With no monitor, or no DDC support, the monitor is not probed at all.
    if (!m || !m->ddcSupported) return std::nullopt;
    auto code = monitor_control::ddc_probe(mc.ddc, m->id);
    if (!code) code = monitor_control::ddc_probe(mc.ddc, m->id);
    if (!code) return std::nullopt;
    return std::uint32_t{*code};
}

// A null target leaves connection at "unknown" and connectionCode empty.
void set_target(DiagMonitor& d, const DisplayTarget* t) {
    if (!t) return;
    d.connection = std::string(connector_kind(t->technology));
    d.connectionCode = t->technology;
}

// Example: a scale of 1.5 gives 150. NaN, zero and negative scales fail pct > 0 and give 0, and
// anything too large is clamped to the largest uint32.
std::uint32_t saturated_percent(double scale) {
    const double pct = std::round(scale * 100.0);  // half away from zero
    if (!(pct > 0)) return 0;
    if (pct >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(pct);
}

// A missing event becomes JSON null, not an empty object.
json::Value restore_event_json(const std::optional<RestoreEvent>& e) {
    if (!e) return json::Value();
    json::Object o;
    o.emplace_back("time", e->time);
    o.emplace_back("source", e->source);
    o.emplace_back("profile", e->profile);
    o.emplace_back("ok", e->ok);
    o.emplace_back("moved", std::int64_t{e->moved});
    o.emplace_back("launched", std::int64_t{e->launched});
    o.emplace_back("skipped", std::int64_t{e->skipped});
    o.emplace_back("missing", std::int64_t{e->missing});
    o.emplace_back("error", e->error);
    return json::Value(std::move(o));
}

// A missing key, or a value of the wrong kind, gives the empty string; the helpers below give 0
// and false the same way.
std::string text_of(const json::Value& status, std::string_view key) {
    const json::Value* v = status.find(key);
    return v && v->is_string() ? v->as_string() : std::string();
}

std::int64_t number_of(const json::Value& status, std::string_view key) {
    const json::Value* v = status.find(key);
    // Only integer values count; a floating-point value reads as 0.
    return v && v->kind() == json::Kind::integer ? v->as_i64() : 0;
}

bool flag_of(const json::Value& status, std::string_view key) {
    const json::Value* v = status.find(key);
    return v && v->is_bool() && v->as_bool();
}

// Rounded to two decimals, half away from zero; a whole number without decimals.
std::string refresh_text(double hz) {
    if (!std::isfinite(hz)) return "?";
    const double rounded = std::round(hz * 100.0) / 100.0;
    if (std::fabs(rounded - std::round(rounded)) < 1e-9) return fmt::format("{}", static_cast<std::int64_t>(std::round(rounded)));
    return fmt::format("{}", rounded);
}

// Any state not named here falls back to "could not be registered" plus the detail. A duplicate
// with no otherKind ends right after "also assigned to ".
std::string problem_text(const automation::HotkeyStatus& h) {
    if (h.state == "inUse") return "in use by another program (or reserved by Windows)";
    if (h.state == "invalid") return "not a valid key combination";
    if (h.state == "inactive") return "not active (free now; re-registered on the next change)";
    if (h.state == "duplicate")
        return "also assigned to " + (h.otherKind ? hotkey_owner_label(*h.otherKind, h.other.value_or("")) : "");
    return "could not be registered: " + h.detail.value_or("");
}

// Three lines per monitor: a header with index, name, tags and ids; a hardware line; and an HDR,
// DDC/CI, position and input line.
std::vector<std::string> monitor_lines(const DiagMonitor& m) {
    std::vector<std::string> tags;
    if (m.primary) tags.emplace_back("primary");
    if (!m.active) tags.emplace_back("off");
    std::string tag_text;
    if (!tags.empty()) tag_text = " [" + fmt::format("{}", fmt::join(tags, ", ")) + "]";
    std::string scale = "DPI unknown";
    // The recommended value is shown only when both percentages are nonzero.
    if (m.scalePct != 0 && m.scaleRecommended != 0)
        scale = fmt::format("DPI {}% (recommended {}%)", m.scalePct, m.scaleRecommended);
    else if (m.scalePct != 0)
        scale = fmt::format("DPI {}%", m.scalePct);
    const std::string hdr = m.hdrSupported && m.hdrEnabled ? "on" : m.hdrSupported ? "supported, off" : "not supported";
    const std::string ddc = !m.ddc           ? "no"
                            : m.brightness ? fmt::format("yes (brightness {}%)", *m.brightness)
                                           : "yes";
    // "no answer" means DDC is claimed and the monitor is on but neither probe answered; any other
    // empty read shows "no".
    const std::string input = m.input ? fmt::format("readable (code 0x{:02X}, {})", *m.input,
                                                    monitor_control::input_source_name(*m.input))
                              : m.ddc && m.active ? "no answer"
                                                  : "no";
    return {
        fmt::format("{}. {}{} \u2014 id {}{}", m.index, m.name, tag_text, m.stableId, m.gdi.empty() ? "" : ", " + m.gdi),
        fmt::format("   {}, {}, {}x{} @ {} Hz, {} bpp, {}\u00B0, {}", m.gpu.empty() ? "GPU unknown" : m.gpu,
                    connector_shown(m.connection), m.width, m.height, refresh_text(m.refresh), m.bitsPerPixel,
                    m.orientation, scale),
        fmt::format("   HDR {}; DDC/CI {}; position {},{}; DDC/CI input source {}", hdr, ddc, m.x, m.y, input),
    };
}

// When off, only the switch is shown, and an unsupported copy gets just a note. Otherwise phase,
// version, defer, gate and skipped version are appended in that order. The failures part, such as
// "; failures 2/3", appears only when there are failures or a last error.
std::string auto_update_line(const json::Value& status) {
    const bool enabled = flag_of(status, "enabled");
    std::string line = fmt::format("Automatic update installation: {}", enabled ? "on" : "off");
    if (!enabled) return line;
    if (!flag_of(status, "supported")) return line + " (this copy cannot install in place)";
    line += ", " + text_of(status, "phase");
    if (const auto v = text_of(status, "version"); !v.empty()) line += " " + v;
    if (const auto v = text_of(status, "defer"); !v.empty()) line += " (waiting: " + v + ")";
    if (const auto v = text_of(status, "gate"); !v.empty()) line += " (not started: " + v + ")";
    if (const auto v = text_of(status, "skipVersion"); !v.empty()) line += "; skipped version " + v;
    const std::int64_t failures = number_of(status, "failures");
    const std::string last_error = text_of(status, "lastError");
    if (failures > 0 || !last_error.empty()) {
        line += fmt::format("; failures {}/{}", failures, number_of(status, "maxFailures"));
        if (!last_error.empty()) line += ", last error: " + last_error;
    }
    return line;
}

}  // namespace

// Returns the first entry whose value matches.
std::string_view connector_kind(std::int32_t technology) {
    for (const Connector& c : kConnectors)
        if (c.value == technology) return c.word;
    return "unknown";
}

std::string webview_version_text() {
    std::string version;
    // Either a nonzero return or an empty version gives "unknown".
    if (platform::get_available_core_webview2_browser_version_string(version) != 0 || version.empty())
        return "unknown";
    return version;
}

std::vector<DisplayTarget> read_display_targets() {
    auto config = display::query_display_config(platform::qdc_all_paths);
    if (!config) return {};
    std::vector<DisplayTarget> targets;
    for (const platform::PathInfo& path : config->paths) {
        // Targets that are not available are left out entirely.
        if (!path.targetInfo.targetAvailable) continue;
        DisplayTarget t;
        platform::TargetDeviceName target_name;
        // If the name read fails, devicePath stays empty. Such targets never merge: listed is
        // end(), so they are always appended.
        if (platform::get_target_name(path.targetInfo.adapterId, path.targetInfo.id, target_name) == 0)
            t.devicePath = buffer_text(target_name.monitorDevicePath);
        const bool active = path.flags & platform::displayconfig_path_active;
        platform::SourceDeviceName source_name;
        // The GDI name is read only for active paths.
        if (active && platform::get_source_name(path.sourceInfo.adapterId, path.sourceInfo.id, source_name) == 0)
            t.gdiName = buffer_text(source_name.viewGdiDeviceName);
        t.technology = static_cast<std::int32_t>(path.targetInfo.outputTechnology);
        auto listed = t.devicePath.empty()
                          ? targets.end()
                          : std::find_if(targets.begin(), targets.end(),
                                         [&](const DisplayTarget& o) { return o.devicePath == t.devicePath; });
        // The first target for a device path is kept, unless a later active path arrives while the
        // kept one has no GDI name; then that later path replaces it.
        if (listed == targets.end())
            targets.push_back(std::move(t));
        else if (active && listed->gdiName.empty())
            *listed = std::move(t);
    }
    return targets;
}

Diagnostics collect_diagnostics(const DiagSources& src) {
    Diagnostics d;
    monitor_control::MonitorControlState& mc = *src.monitor_control;
    // One numbering feeds both the enumeration and the configuration read, so their indexes agree.
    const display::MonitorNumbering numbering = display::monitor_numbering(src.state->published);
    const display::DdcCacheView cache = monitor_control::ddc_cache_view(mc.ddc);
    std::vector<display::MonitorInfo> list = display::enumerate_monitors(numbering, &cache);
    monitor_control::fill_monitor_brightness(mc.ddc, list);
    std::vector<display::MonitorConfig> configs =
        display::read_monitor_config(numbering, &cache).value_or(std::vector<display::MonitorConfig>{});
    const std::vector<DisplayTarget> targets = read_display_targets();
    d.fingerprint = topology_fingerprint(std::span<const display::MonitorInfo>(list));

    // Each configuration row takes its monitor by GDI name. Its target is the first one whose GDI
    // name matches, or whose device path matches ignoring ASCII case.
    for (const display::MonitorConfig& c : configs) {
        const display::MonitorInfo* m = by_gdi(list, c.id);
        const DisplayTarget* t = nullptr;
        for (const DisplayTarget& target : targets) {
            if ((!c.id.empty() && target.gdiName == c.id) ||
                (!c.devicePath.empty() && equals_ignore_ascii_case(target.devicePath, c.devicePath))) {
                t = &target;
                break;
            }
        }
        DiagMonitor r;
        r.index = c.index;
        r.name = c.name;
        r.stableId = c.key;
        r.gdi = c.id;
        r.gpu = c.gpu;
        r.active = c.active;
        r.primary = c.primary;
        r.x = c.x;
        r.y = c.y;
        r.width = c.width;
        r.height = c.height;
        r.orientation = c.orientation;
        r.scalePct = c.scalePct;
        r.hdrSupported = c.hdr.supported;
        r.hdrEnabled = c.hdr.enabled;
        // The exact refresh rate is used when positive; otherwise the whole-hertz value.
        r.refresh = c.refreshExact > 0 ? c.refreshExact : static_cast<double>(c.refreshHz);
        r.scaleRecommended = c.dpi ? c.dpi->recommended : 0;
        set_target(r, t);
        if (m) {
            r.bitsPerPixel = m->bitsPerPixel;
            r.ddc = m->ddcSupported;
            r.brightness = m->brightness;
        }
        // Live read: each DDC-capable monitor costs up to two probes on every collection.
        r.input = read_input(mc, m);
        r.inputDdc = r.input.has_value();
        d.monitors.push_back(std::move(r));
    }
    // List monitors with no configuration row of the same GDI name are added as active. Their
    // scale comes from saturated_percent, while recommended scale and HDR stay at their defaults.
    for (const display::MonitorInfo& m : list) {
        const bool listed = std::any_of(d.monitors.begin(), d.monitors.end(),
                                        [&](const DiagMonitor& r) { return r.gdi == m.id; });
        if (listed) continue;
        DiagMonitor r;
        r.index = m.index;
        r.name = m.name;
        r.stableId = m.stableId;
        r.gdi = m.id;
        r.primary = m.primary;
        r.x = m.x;
        r.y = m.y;
        r.width = m.width;
        r.height = m.height;
        r.bitsPerPixel = m.bitsPerPixel;
        r.orientation = m.orientation;
        r.ddc = m.ddcSupported;
        r.brightness = m.brightness;
        r.refresh = m.refreshExact;
        r.scalePct = saturated_percent(m.scale);
        r.active = true;
        for (const DisplayTarget& target : targets) {
            if (target.gdiName == m.id) {
                set_target(r, &target);
                break;
            }
        }
        r.input = read_input(mc, &m);
        r.inputDdc = r.input.has_value();
        d.monitors.push_back(std::move(r));
    }
    // A stable sort keeps configuration rows ahead of list-only rows that share an index.
    std::stable_sort(d.monitors.begin(), d.monitors.end(),
                     [](const DiagMonitor& a, const DiagMonitor& b) { return a.index < b.index; });

    const settings::Settings s = store::settings_snapshot(*src.state);
    d.autoRestore.onMonitorChange = s.autoRestoreLayoutOnMonitorChange;
    d.autoRestore.appMemory = s.appMemory.enabled;
    d.autoRestore.startupRestore = s.restoreLastLayoutOnStartup;
    // Only auto-applied profiles count. A profile is bound to bindToTopology when that is set and
    // non-empty, otherwise to its own fingerprint, and it is counted here when that matches the
    // current fingerprint.
    for (const auto& p : s.windowProfiles) {
        if (!p.autoApplyOnTopology) continue;
        ++d.autoRestore.boundProfiles;
        const std::string& bound = p.bindToTopology && !p.bindToTopology->empty() ? *p.bindToTopology : p.fingerprint;
        if (bound == d.fingerprint) ++d.autoRestore.boundHere;
    }
    d.counts.windowProfiles = static_cast<std::uint32_t>(s.windowProfiles.size());
    d.counts.displayProfiles = static_cast<std::uint32_t>(s.displayProfiles.size());
    d.counts.rules = static_cast<std::uint32_t>(s.rules.size());

    d.hotkeys = automation::hotkey_status(src.automation, false);
    d.counts.hotkeys = static_cast<std::uint32_t>(d.hotkeys.size());

    window_profiles::RestoreHistory& history = src.window_profiles->history;
    {
        // Each lock is held only for its own copy, so lastAuto and lastAny may come from different
        // moments.
        std::lock_guard lock(history.auto_mutex);
        d.autoRestore.lastAuto = history.last_auto;
    }
    {
        std::lock_guard lock(history.any_mutex);
        d.autoRestore.lastAny = history.last_any;
    }

    d.generatedAt = store::utc_now_iso();
    d.app = DiagAppFacts{src.version, src.build, windows_version_text(), webview_version_text(),
                         src.updates->portable()};
    d.autoUpdate = build_auto_status(*src.updates);
    return d;
}

// Keys appear in insertion order. Empty optionals become null, and so does a refresh rate that is
// not finite.
json::Value diagnostics_json(const Diagnostics& d) {
    json::Object app;
    app.emplace_back("version", d.app.version);
    app.emplace_back("build", d.app.build);
    app.emplace_back("os", d.app.os);
    app.emplace_back("webview", d.app.webview);
    app.emplace_back("portable", d.app.portable);
    json::Array monitors;
    for (const DiagMonitor& m : d.monitors) {
        json::Object o;
        o.emplace_back("index", std::int64_t{m.index});
        o.emplace_back("name", m.name);
        o.emplace_back("stableId", m.stableId);
        o.emplace_back("gdi", m.gdi);
        o.emplace_back("gpu", m.gpu);
        o.emplace_back("connection", m.connection);
        o.emplace_back("connectionCode", m.connectionCode ? json::Value(std::int64_t{*m.connectionCode}) : json::Value());
        o.emplace_back("active", m.active);
        o.emplace_back("primary", m.primary);
        o.emplace_back("x", std::int64_t{m.x});
        o.emplace_back("y", std::int64_t{m.y});
        o.emplace_back("width", std::int64_t{m.width});
        o.emplace_back("height", std::int64_t{m.height});
        o.emplace_back("refresh", std::isfinite(m.refresh) ? json::Value(m.refresh) : json::Value());
        o.emplace_back("bitsPerPixel", std::int64_t{m.bitsPerPixel});
        o.emplace_back("orientation", std::int64_t{m.orientation});
        o.emplace_back("scalePct", std::int64_t{m.scalePct});
        o.emplace_back("scaleRecommended", std::int64_t{m.scaleRecommended});
        o.emplace_back("hdrSupported", m.hdrSupported);
        o.emplace_back("hdrEnabled", m.hdrEnabled);
        o.emplace_back("ddc", m.ddc);
        o.emplace_back("brightness", m.brightness ? json::Value(std::int64_t{*m.brightness}) : json::Value());
        o.emplace_back("inputDdc", m.inputDdc);
        o.emplace_back("input", m.input ? json::Value(std::int64_t{*m.input}) : json::Value());
        monitors.emplace_back(std::move(o));
    }
    json::Array hotkeys;
    for (const auto& h : d.hotkeys)
        hotkeys.push_back(automation::status_json(h));
    json::Object restore;
    restore.emplace_back("onMonitorChange", d.autoRestore.onMonitorChange);
    restore.emplace_back("appMemory", d.autoRestore.appMemory);
    restore.emplace_back("startupRestore", d.autoRestore.startupRestore);
    restore.emplace_back("boundProfiles", std::int64_t{d.autoRestore.boundProfiles});
    restore.emplace_back("boundHere", std::int64_t{d.autoRestore.boundHere});
    restore.emplace_back("lastAuto", restore_event_json(d.autoRestore.lastAuto));
    restore.emplace_back("lastAny", restore_event_json(d.autoRestore.lastAny));
    json::Object counts;
    counts.emplace_back("windowProfiles", std::int64_t{d.counts.windowProfiles});
    counts.emplace_back("displayProfiles", std::int64_t{d.counts.displayProfiles});
    counts.emplace_back("rules", std::int64_t{d.counts.rules});
    counts.emplace_back("hotkeys", std::int64_t{d.counts.hotkeys});
    json::Object doc;
    doc.emplace_back("generatedAt", d.generatedAt);
    doc.emplace_back("app", json::Value(std::move(app)));
    doc.emplace_back("fingerprint", d.fingerprint);
    doc.emplace_back("monitors", json::Value(std::move(monitors)));
    doc.emplace_back("hotkeys", json::Value(std::move(hotkeys)));
    doc.emplace_back("autoRestore", json::Value(std::move(restore)));
    doc.emplace_back("counts", json::Value(std::move(counts)));
    doc.emplace_back("autoUpdate", d.autoUpdate);
    return json::Value(std::move(doc));
}

// An unrecognised kind shows the name alone.
std::string hotkey_owner_label(std::string_view kind, std::string_view name) {
    if (kind == "profile") return fmt::format("window profile \"{}\"", name);
    if (kind == "input") return fmt::format("input source hotkey ({})", name);
    if (kind == "scene") return fmt::format("scene hotkey ({})", name);
    return std::string(name);
}

std::string restore_event_line(const RestoreEvent& e) {
    // topologyNone gets its own wording. Other events show counts when ok and the error when not.
    if (e.source == "topologyNone") return e.time + " monitor change, nothing set up to restore for it";
    const std::string detail = e.ok ? fmt::format("moved {}, launched {}, skipped {}, missing {}", e.moved,
                                                  e.launched, e.skipped, e.missing)
                                    : "failed: " + e.error;
    return fmt::format("{} {} -> profile \"{}\": {}", e.time, e.source, e.profile, detail);
}

// Each line is anonymised on its own and the lines are joined with newlines.
std::string diagnostics_text(const Diagnostics& d) {
    std::vector<std::string> lines;
    lines.push_back(fmt::format("Tessaly diagnostics ({})", d.generatedAt));
    lines.push_back(fmt::format("App: {} (build {}) {}, {}, WebView2 {}", d.app.version, d.app.build,
                                d.app.portable ? "portable" : "installed", d.app.os, d.app.webview));
    // Off is the total minus the monitors that are on.
    const auto on = std::count_if(d.monitors.begin(), d.monitors.end(), [](const DiagMonitor& m) { return m.active; });
    lines.push_back(fmt::format("Topology: {} \u2014 {} monitor(s) on, {} off", d.fingerprint, on,
                                static_cast<std::int64_t>(d.monitors.size()) - on));
    for (const DiagMonitor& m : d.monitors)
        for (std::string& line : monitor_lines(m))
            lines.push_back(std::move(line));
    std::vector<const automation::HotkeyStatus*> bad;
    for (const auto& h : d.hotkeys)
        if (h.state != "ok") bad.push_back(&h);
    lines.push_back(fmt::format("Hotkeys: {} bound, {} not working", d.hotkeys.size(), bad.size()));
    for (std::size_t i = 0; i < bad.size() && i < kHotkeyLines; ++i)
        lines.push_back(fmt::format(" - {} [{}]: {}", hotkey_owner_label(bad[i]->kind, bad[i]->name), bad[i]->accel,
                                    problem_text(*bad[i])));
    if (bad.size() > kHotkeyLines) lines.push_back(fmt::format(" - \u2026 {} more", bad.size() - kHotkeyLines));
    const AutoRestoreFacts& r = d.autoRestore;
    auto on_off = [](bool b) { return b ? "on" : "off"; };
    lines.push_back(fmt::format("Auto-restore on monitor change: {}; app position memory: {}; restore last layout at "
                                "startup: {}; profiles applied automatically: {} ({} for this topology)",
                                on_off(r.onMonitorChange), on_off(r.appMemory), on_off(r.startupRestore),
                                r.boundProfiles, r.boundHere));
    lines.push_back("Last automatic restore: " + (r.lastAuto ? restore_event_line(*r.lastAuto) : "none since start"));
    // Printed only when there is no automatic event, or the last restore differs from it.
    if (r.lastAny && (!r.lastAuto || !(*r.lastAuto == *r.lastAny)))
        lines.push_back("Last restore: " + restore_event_line(*r.lastAny));
    lines.push_back(fmt::format("Settings: {} window profile(s), {} display profile(s), {} trigger(s)",
                                d.counts.windowProfiles, d.counts.displayProfiles, d.counts.rules));
    lines.push_back(auto_update_line(d.autoUpdate));

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += anonymize_report_text(lines[i]);
    }
    // Example: 4000 scalars are cut to 3799 plus an ellipsis, exactly 3800.
    if (count_scalars(text) > kTextChars) {
        text = std::string(take_scalars(text, kTextChars - 1));
        text += "\u2026";
    }
    return text;
}

CommandRows diag_command_rows(DiagSources sources) {
    // Both rows share this one const copy of the sources.
    auto src = std::make_shared<const DiagSources>(std::move(sources));
    CommandRows rows;
    rows.push_back(make_row("diag_get", kCommands13Log, src, [](const std::shared_ptr<const DiagSources>& s, const CommandArgs&) {
        return Result<CommandBody>([s]() -> Result<Answer> { return diagnostics_json(collect_diagnostics(*s)); });
    }));
    rows.push_back(make_row("diag_text", kCommands13Log, src, [](const std::shared_ptr<const DiagSources>& s, const CommandArgs&) {
        return Result<CommandBody>(
            [s]() -> Result<Answer> { return json::Value(diagnostics_text(collect_diagnostics(*s))); });
    }));
    return rows;
}

}  // namespace corvane::updates
