/*
 * Turns validated monitor edits into a change plan by comparing them with the live configuration,
 * and applies that plan to the system in four stages: on/off, modes, arrangement with scaling
 * modes, then DPI and HDR. Before each stage, apply_monitor_plan reads the configuration again and
 * rebuilds the plan from the same validated edits, so later stages see what earlier ones did.
 * apply_monitor_edits validates first, dry-runs the on/off and arrangement calls and checks modes,
 * DPI and HDR, then takes a profile snapshot and restores it through apply_profile_via_edits when
 * applying fails. Profiles store positions relative to the primary monitor and are applied back as
 * non-strict edits.
 */
#include "display/monitor_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "platform/clock.h"
#include "store/logging.h"
#include "store/settings_file.h"

namespace corvane::display {

namespace {

constexpr const char* kMonitorPlanLog = "corvane_lib::monitor_config";
// Settling polls 12 times at 250 ms, waiting about 3 seconds at most.
constexpr auto kSettlePass = std::chrono::milliseconds(250);
constexpr int kSettlePasses = 12;

const MonitorConfig* first_with_key(const std::vector<MonitorConfig>& configs, std::string_view key) {
    for (const MonitorConfig& c : configs)
        if (c.key == key) return &c;
    return nullptr;
}

bool contains(const std::vector<std::string>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

// The positions and primary parts are optionals; they are set only when the arrangement or the
// primary actually changes.
bool MonitorChangePlan::empty() const {
    return switch_on.empty() && switch_off.empty() && mode_changes.empty() && scaling_changes.empty() &&
           dpi_changes.empty() && hdr_changes.empty() && !positions && !new_primary;
}

MonitorChangePlan plan_monitor_changes(const std::vector<MonitorConfig>& current, const ValidatedEdits& validated) {
    MonitorChangePlan plan;
    std::vector<KeyedPosition> collected;
    // Validated configs whose key is not in the current reading are skipped.
    for (const MonitorConfig& r : validated.configs) {
        const MonitorConfig* cur = first_with_key(current, r.key);
        if (!cur) continue;
        auto entry = validated.edits.find(r.key);
        const MonitorEdit* e = entry == validated.edits.end() ? nullptr : &entry->second;
        if (r.active) {
            if (!cur->active) plan.switch_on.push_back(r.key);
            if (e) {
                // A mode change is queued only when the edit touched a mode field and the
                // resulting width, height, rate or orientation differs from the current one;
                // negative sizes become 0.
                if ((e->width || e->height || e->refreshHz || e->orientation) &&
                    std::tie(r.width, r.height, r.refreshHz, r.orientation) !=
                        std::tie(cur->width, cur->height, cur->refreshHz, cur->orientation))
                    plan.mode_changes.push_back({r.key, static_cast<std::uint32_t>(std::max(r.width, 0)),
                                                 static_cast<std::uint32_t>(std::max(r.height, 0)), r.refreshHz,
                                                 r.orientation});
                // Each of these changes is queued only when the edit named that field and the
                // result differs from the current value.
                if (e->scaling && r.scaling != cur->scaling) plan.scaling_changes.push_back({r.key, r.scaling});
                if (e->scalePct && r.scalePct != cur->scalePct) plan.dpi_changes.push_back({r.key, r.scalePct});
                if (e->hdr && r.hdr.enabled != cur->hdr.enabled) plan.hdr_changes.push_back({r.key, r.hdr.enabled});
            }
            const bool moved = e && (e->x || e->y);
            // A monitor that was on and not moved keeps its live position; otherwise the validated
            // position is used, which includes the spot placement gave to a monitor just switched
            // on.
            const bool keep = !moved && cur->active;
            collected.push_back({r.key, keep ? cur->x : r.x, keep ? cur->y : r.y});
        } else if (cur->active) {
            plan.switch_off.push_back(r.key);
        }
    }
    // Without an active primary in the validated configs, the plan carries no positions and no
    // primary change.
    auto primary = std::find_if(validated.configs.begin(), validated.configs.end(),
                                [](const MonitorConfig& c) { return c.active && c.primary; });
    if (primary == validated.configs.end()) return plan;
    // Positions are shifted so the primary sits at 0,0: with the primary at 1920,0 and another
    // monitor at 0,0, they become 0,0 and -1920,0.
    std::int32_t ox = primary->x, oy = primary->y;
    for (const KeyedPosition& p : collected)
        if (p.key == primary->key) {
            ox = p.x, oy = p.y;
            break;
        }
    for (KeyedPosition& p : collected)
        p.x -= ox, p.y -= oy;
    auto cur_primary = std::find_if(current.begin(), current.end(),
                                    [](const MonitorConfig& c) { return c.active && c.primary; });
    const bool primary_changes = cur_primary == current.end() || cur_primary->key != primary->key;
    // The shifted positions are compared with the current positions as they stand; a monitor that
    // is currently off always counts as a change. The lookup cannot fail because every collected
    // key was found in current.
    const bool arrangement_changes = std::any_of(collected.begin(), collected.end(), [&](const KeyedPosition& p) {
        const MonitorConfig* cur = first_with_key(current, p.key);
        return !cur->active || cur->x != p.x || cur->y != p.y;
    });
    if (!primary_changes && !arrangement_changes) return plan;
    // When set, positions lists every active monitor, not only the moved ones.
    plan.positions = std::move(collected);
    if (primary_changes) plan.new_primary = primary->key;
    return plan;
}

// Builds a single log line with the parts joined by "; ", for example "on A; layout [A@0,0
// B@1920,0]; primary A".
std::string describe_plan(const MonitorChangePlan& plan) {
    std::vector<std::string> parts;
    for (const auto& k : plan.switch_on) parts.push_back(fmt::format("on {}", k));
    for (const auto& k : plan.switch_off) parts.push_back(fmt::format("off {}", k));
    for (const auto& m : plan.mode_changes)
        parts.push_back(fmt::format("{} {}x{}@{}Hz {}deg", m.key, m.width, m.height, m.refreshHz, m.orientation));
    if (plan.positions) {
        std::string layout;
        for (const auto& p : *plan.positions) {
            if (!layout.empty()) layout += ' ';
            layout += fmt::format("{}@{},{}", p.key, p.x, p.y);
        }
        parts.push_back(fmt::format("layout [{}]", layout));
    }
    if (plan.new_primary) parts.push_back(fmt::format("primary {}", *plan.new_primary));
    for (const auto& s : plan.scaling_changes) parts.push_back(fmt::format("{} scaling {}", s.key, s.word));
    for (const auto& d : plan.dpi_changes) parts.push_back(fmt::format("{} dpi {}%", d.key, d.percent));
    for (const auto& h : plan.hdr_changes) parts.push_back(fmt::format("{} hdr {}", h.key, h.on));
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += "; ";
        out += part;
    }
    return out;
}

// Queries all display paths, including inactive ones, and keys each path to a monitor. Paths to
// switch off lose their active flag, and each key to switch on activates the first inactive path
// whose target is available and whose source is not yet used. Only the active paths are sent;
// validate_only is passed through for a dry run.
Status switch_monitors_on_off(const std::vector<std::string>& on, const std::vector<std::string>& off,
                              bool validate_only) {
    const std::vector<MonitorInfo> monitors = enumerate_monitors(MonitorNumbering{});
    auto read = query_display_config(platform::qdc_all_paths);
    if (!read) return fail(read.error());
    std::vector<platform::PathInfo>& paths = read->paths;
    std::vector<std::string> keys;
    for (const auto& p : paths)
        keys.push_back(path_monitor_key(p, monitors));
    auto active = [](const platform::PathInfo& p) { return (p.flags & platform::displayconfig_path_active) != 0; };
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (active(paths[i]) && contains(off, keys[i])) paths[i].flags &= ~platform::displayconfig_path_active;
    // Each (adapter, source id) pair drives at most one active path here, so two monitors switched
    // on cannot claim the same source.
    std::vector<std::pair<platform::Luid, std::uint32_t>> used;
    for (const auto& p : paths)
        if (active(p)) used.emplace_back(p.sourceInfo.adapterId, p.sourceInfo.id);
    for (const std::string& key : on) {
        bool done = false;
        for (std::size_t i = 0; i < paths.size() && !done; ++i) {
            auto& p = paths[i];
            const std::pair source(p.sourceInfo.adapterId, p.sourceInfo.id);
            if (keys[i] != key || active(p) || !p.targetInfo.targetAvailable ||
                std::find(used.begin(), used.end(), source) != used.end())
                continue;
            p.flags |= platform::displayconfig_path_active;
            // Both mode indices are cleared, so the newly active path carries no mode entry from
            // the query.
            p.sourceInfo.modeInfoIdx = platform::displayconfig_path_mode_idx_invalid;
            p.targetInfo.modeInfoIdx = platform::displayconfig_path_mode_idx_invalid;
            used.push_back(source);
            done = true;
        }
        if (!done) return fail("Cannot switch this monitor on: its graphics card has no free output");
    }
    std::vector<platform::PathInfo> kept;
    for (const auto& p : paths)
        if (active(p)) kept.push_back(p);
    if (kept.empty()) return fail("At least one monitor must stay on");
    return set_display_config(kept, read->modes, validate_only);
}

// Makes one request per mode change. Each position is then merged into the request with the same
// GDI name, or added as a position-only request. The primary flag follows new_primary, or else the
// current primary. A failed name lookup aborts the whole list.
Result<std::vector<ModeRequest>> mode_requests_for_plan(const std::vector<MonitorConfig>& configs,
                                                        const MonitorChangePlan& plan) {
    std::vector<ModeRequest> requests;
    for (const ModeChange& m : plan.mode_changes) {
        auto name = gdi_id_for_key(configs, m.key);
        if (!name) return fail(name.error());
        ModeRequest r;
        r.name = *name;
        r.size = std::pair(m.width, m.height);
        r.refreshHz = m.refreshHz;
        r.orientation = m.orientation;
        requests.push_back(std::move(r));
    }
    if (plan.positions) {
        std::string primary_key;
        if (plan.new_primary) {
            primary_key = *plan.new_primary;
        } else {
            for (const MonitorConfig& c : configs)
                if (c.active && c.primary) {
                    primary_key = c.key;
                    break;
                }
        }
        for (const KeyedPosition& p : *plan.positions) {
            auto name = gdi_id_for_key(configs, p.key);
            if (!name) return fail(name.error());
            auto it = std::find_if(requests.begin(), requests.end(), [&](const ModeRequest& r) { return r.name == *name; });
            if (it == requests.end()) {
                ModeRequest added;
                added.name = *name;
                requests.push_back(std::move(added));
                it = requests.end() - 1;
            }
            it->position = std::pair(p.x, p.y);
            it->primary = p.key == primary_key;
        }
    }
    return requests;
}

// Gives up silently after the last pass; callers continue either way.
void wait_until_config_readable(const MonitorNumbering& numbering) {
    for (int pass = 0; pass < kSettlePasses; ++pass) {
        platform::sleep_for(kSettlePass);
        if (read_monitor_config(numbering)) return;
    }
}

namespace {

// Takes the plan by value and clears its mode changes, so only positions go through the legacy
// call.
Status legacy_positions(const std::vector<MonitorConfig>& configs, MonitorChangePlan plan) {
    plan.mode_changes.clear();
    auto requests = mode_requests_for_plan(configs, plan);
    if (!requests) return fail(requests.error());
    return apply_modes_legacy(*requests);
}

}  // namespace

Status apply_monitor_plan(const ValidatedEdits& validated, bool strict, const MonitorNumbering& numbering) {
    auto read = [&]() { return read_monitor_config(numbering); };
    auto configs = read();
    if (!configs) return fail(configs.error());
    MonitorChangePlan plan = plan_monitor_changes(*configs, validated);

    // 1. On and off. Windows may finish the switch after the call returns, so wait until it shows.
    if (!plan.switch_on.empty() || !plan.switch_off.empty()) {
        // Switching is done for real here. The wait loop then retries on read errors and ends
        // early once every switched-on monitor is active with a GDI id and every switched-off one
        // is inactive; after 12 passes it carries on without failing.
        if (auto s = switch_monitors_on_off(plan.switch_on, plan.switch_off, false); !s) return s;
        for (int pass = 0; pass < kSettlePasses; ++pass) {
            platform::sleep_for(kSettlePass);
            auto now = read();
            if (!now) continue;
            const bool on_shown = std::all_of(plan.switch_on.begin(), plan.switch_on.end(), [&](const std::string& k) {
                const MonitorConfig* c = first_with_key(*now, k);
                return c && c->active && !c->id.empty();
            });
            const bool off_shown = std::none_of(plan.switch_off.begin(), plan.switch_off.end(), [&](const std::string& k) {
                const MonitorConfig* c = first_with_key(*now, k);
                return c && c->active;
            });
            if (on_shown && off_shown) break;
        }
    }

    // 2. Resolutions and orientations.
    configs = read();
    if (!configs) return fail(configs.error());
    plan = plan_monitor_changes(*configs, validated);
    if (!plan.mode_changes.empty()) {
        auto requests = mode_requests_for_plan(*configs, plan);
        if (!requests) return fail(requests.error());
        if (auto s = apply_modes_legacy(*requests); !s) return s;
        wait_until_config_readable(numbering);
    }

    // 3. Arrangement and scaling modes.
    configs = read();
    if (!configs) return fail(configs.error());
    plan = plan_monitor_changes(*configs, validated);
    // If the combined call fails with no scaling changes, the positions go through the legacy
    // path. If it fails with scaling changes, the positions alone are retried, then sent through
    // the legacy path if that retry fails too. Strict mode then returns the first failure;
    // otherwise the skip is logged and success is returned before stage 4 runs.
    if (plan.positions || !plan.scaling_changes.empty()) {
        const std::vector<KeyedPosition> positions = plan.positions.value_or(std::vector<KeyedPosition>{});
        Status set = set_arrangement_and_scaling(positions, plan.scaling_changes, false);
        if (set) {
            wait_until_config_readable(numbering);
        } else if (plan.scaling_changes.empty()) {
            CV_INFO(kMonitorPlanLog, "SetDisplayConfig arrangement failed ({}); using ChangeDisplaySettingsEx", set.error());
            if (auto s = legacy_positions(*configs, plan); !s) return s;
            wait_until_config_readable(numbering);
        } else {
            if (plan.positions && !set_arrangement_and_scaling(positions, {}, false))
                if (auto s = legacy_positions(*configs, plan); !s) return s;
            if (strict) return set;
            CV_WARN(kMonitorPlanLog, "{} skipped: {}", "scaling mode", set.error());
            return {};
        }
    }

    // 4. DPI scaling and HDR.
    configs = read();
    if (!configs) return fail(configs.error());
    plan = plan_monitor_changes(*configs, validated);
    // Each DPI or HDR change needs the monitor's active path. A missing path becomes the change's
    // error, and outside strict mode any error is logged and skipped.
    auto step = [&](const char* what, const std::string& key, auto&& change) -> Status {
        auto location = find_active_path(*configs, key);
        Status s = location ? change(*location) : Status(std::unexpected(location.error()));
        if (s || strict) return s;
        CV_WARN(kMonitorPlanLog, "{} skipped: {}", what, s.error());
        return {};
    };
    for (const KeyedPercent& d : plan.dpi_changes)
        if (auto s = step("DPI scaling", d.key, [&](const PathLocation& l) { return set_dpi_percent(l, d.percent); }); !s)
            return s;
    for (const KeyedFlag& h : plan.hdr_changes)
        if (auto s = step("HDR", h.key, [&](const PathLocation& l) { return set_hdr_state(l, h.on); }); !s) return s;
    return {};
}

// Returns false when the edits change nothing, and true after a successful dry run or apply; every
// failure comes back as an error.
Result<bool> apply_monitor_edits(const std::vector<MonitorEdit>& edits, bool strict, bool validate_only,
                                 const MonitorNumbering& numbering) {
    auto configs = read_monitor_config(numbering);
    if (!configs) return fail(configs.error());
    auto validated = validate_monitor_edits(*configs, edits, strict);
    if (!validated) return fail(validated.error());
    const MonitorChangePlan plan = plan_monitor_changes(*configs, *validated);

    if (!plan.switch_on.empty() || !plan.switch_off.empty()) {
        // With on/off changes, the switch is dry-run first, and the plan is not tested for
        // emptiness because it is not empty.
        if (auto s = switch_monitors_on_off(plan.switch_on, plan.switch_off, true); !s) return fail(s.error());
    } else if (plan.empty()) {
        return false;
    }
    // Each mode change must match a listed mode of the monitor with the same refresh rate, in
    // either orientation of the size. Monitors that are off now are skipped, since their modes are
    // not listed here.
    for (const ModeChange& m : plan.mode_changes) {
        const MonitorConfig* cur = first_with_key(*configs, m.key);
        if (!cur || !cur->active) continue;
        auto modes = list_display_modes(cur->id, numbering);
        if (!modes) return fail(modes.error());
        const bool listed = std::any_of(modes->begin(), modes->end(), [&](const DisplayMode& d) {
            return d.refreshHz == m.refreshHz &&
                   ((d.width == m.width && d.height == m.height) || (d.width == m.height && d.height == m.width));
        });
        if (!listed)
            return fail(fmt::format("{}x{} @ {} Hz is not supported by {}", m.width, m.height, m.refreshHz,
                                    monitor_label(*configs, m.key)));
    }
    // The arrangement dry run is made only when no switching or mode change precedes it, since
    // those would change what the test sees.
    if (plan.switch_on.empty() && plan.switch_off.empty() && plan.mode_changes.empty() &&
        (plan.positions || !plan.scaling_changes.empty())) {
        if (auto s = set_arrangement_and_scaling(plan.positions.value_or(std::vector<KeyedPosition>{}),
                                                 plan.scaling_changes, true);
            !s)
            return fail(s.error());
    }
    for (const KeyedPercent& d : plan.dpi_changes) {
        const MonitorConfig* cur = first_with_key(*configs, d.key);
        if (!cur) return fail("Monitor not found");
        if (!cur->dpi) return fail("This version of Windows does not let apps change the scaling of this monitor");
        if (auto s = dpi_step_for_percent(*cur->dpi, d.percent); !s) return fail(s.error());
    }
    for (const KeyedFlag& h : plan.hdr_changes) {
        // Only turning HDR on is checked; turning it off needs no support test here.
        if (!h.on) continue;
        const MonitorConfig* cur = first_with_key(*configs, h.key);
        if (!cur) return fail("Monitor not found");
        if (!cur->hdr.supported) return fail(fmt::format("{} does not support HDR", monitor_label(*configs, h.key)));
    }
    if (validate_only) return true;

    // The snapshot is taken before anything changes. On failure it is applied back, and the
    // message says whether that restore worked; a restore that finds nothing to change also counts
    // as worked.
    const settings::DisplayProfile snapshot = profile_from_configs(*configs, "");
    CV_INFO(kMonitorPlanLog, "monitor configuration: {}", describe_plan(plan));
    Status applied = apply_monitor_plan(*validated, strict, numbering);
    if (applied) return true;
    CV_WARN(kMonitorPlanLog, "monitor configuration failed ({}); restoring the previous configuration", applied.error());
    auto restored = apply_profile_via_edits(snapshot, numbering);
    if (restored) return fail(fmt::format("{} (the previous settings were restored)", applied.error()));
    return fail(fmt::format("{} (restoring the previous settings failed too: {})", applied.error(), restored.error()));
}

Result<bool> set_monitor_enabled(const std::string& key, bool enabled, const MonitorNumbering& numbering) {
    MonitorEdit edit;
    edit.key = key;
    edit.enabled = enabled;
    return apply_monitor_edits({edit}, true, false, numbering);
}

// Positions are stored relative to the first active primary, or taken as they are when there is
// none. Switched-off monitors keep their key, name and mode but get no position, primary, DPI, HDR
// or scaling values; the DPI percent is 0 when the monitor has no DPI data.
settings::DisplayProfile profile_from_configs(const std::vector<MonitorConfig>& configs, std::string name) {
    std::int32_t ox = 0, oy = 0;
    for (const MonitorConfig& c : configs)
        if (c.active && c.primary) {
            ox = c.x, oy = c.y;
            break;
        }
    settings::DisplayProfile profile{std::move(name), store::utc_now_iso(), {}};
    for (const MonitorConfig& c : configs) {
        settings::ProfileMonitor p;
        p.id = c.id;
        p.devicePath = c.devicePath;
        p.stableId = c.key;
        p.edidName = c.name;
        p.width = static_cast<std::uint32_t>(std::max(c.width, 0));
        p.height = static_cast<std::uint32_t>(std::max(c.height, 0));
        p.refreshHz = c.refreshHz;
        p.orientation = c.orientation;
        p.enabled = c.active;
        if (c.active) {
            p.x = c.x - ox;
            p.y = c.y - oy;
            p.primary = c.primary;
            p.scalePct = c.dpi ? c.scalePct : 0;
            if (c.hdr.supported) p.hdr = c.hdr.enabled;
            p.scaling = c.scaling;
        }
        profile.monitors.push_back(std::move(p));
    }
    return profile;
}

// Wraps each config as a MonitorInfo so the profile matcher can pair saved monitors with connected
// ones. The work area is set to the full rectangle, and the scale is never below 1.0: 150 % gives
// 1.5 and 0 gives 1.0.
Result<bool> apply_profile_via_edits(const settings::DisplayProfile& profile, const MonitorNumbering& numbering) {
    auto configs = read_monitor_config(numbering);
    if (!configs) return fail(configs.error());
    std::vector<MonitorInfo> infos;
    for (const MonitorConfig& c : *configs) {
        MonitorInfo m;
        m.id = c.id;
        m.stableId = c.key;
        m.devicePath = c.devicePath;
        m.name = c.name;
        m.index = c.index;
        m.x = m.workX = c.x;
        m.y = m.workY = c.y;
        m.width = m.workWidth = c.width;
        m.height = m.workHeight = c.height;
        m.refreshHz = c.refreshHz;
        m.orientation = c.orientation;
        m.primary = c.primary;
        m.scale = std::max<std::uint32_t>(c.scalePct, 100) / 100.0;
        m.refreshExact = 0;
        m.bitsPerPixel = 0;
        infos.push_back(std::move(m));
    }
    // Each slot is an optional index into configs, one per profile monitor; profile monitors
    // without a match are left out.
    const auto slots = match_profile_monitors(profile.monitors, infos);
    std::vector<std::pair<const settings::ProfileMonitor*, const MonitorConfig*>> pairs;
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i]) pairs.emplace_back(&profile.monitors[i], &(*configs)[*slots[i]]);
    if (pairs.empty()) return fail("None of the monitors in this profile are connected");

    // The origin is the first enabled primary, or else the first enabled monitor. Example: a saved
    // primary at 100,0 and another at -1820,0 become edits at 0,0 and -1920,0.
    const std::pair<const settings::ProfileMonitor*, const MonitorConfig*>* origin = nullptr;
    bool any_primary = false;
    for (const auto& p : pairs)
        if (p.first->enabled && p.first->primary) {
            if (!origin) origin = &p;
            any_primary = true;
        }
    const std::pair<const settings::ProfileMonitor*, const MonitorConfig*>* first_enabled = nullptr;
    for (const auto& p : pairs)
        if (p.first->enabled) {
            first_enabled = &p;
            break;
        }
    if (!origin) origin = first_enabled;
    const std::int32_t ox = origin ? origin->first->x : 0, oy = origin ? origin->first->y : 0;

    std::vector<MonitorEdit> edits;
    for (const auto& p : pairs) {
        const settings::ProfileMonitor& pm = *p.first;
        MonitorEdit e;
        e.key = p.second->key;
        e.enabled = pm.enabled;
        if (pm.enabled) {
            e.x = pm.x - ox;
            e.y = pm.y - oy;
            // A zero size, refresh rate or DPI percent and an empty scaling word mean nothing was
            // saved, so those fields are left out of the edit; orientation and HDR are always
            // sent.
            if (pm.width != 0 && pm.height != 0) e.width = pm.width, e.height = pm.height;
            if (pm.refreshHz != 0) e.refreshHz = pm.refreshHz;
            e.orientation = pm.orientation;
            // When no enabled profile monitor was primary, the first enabled one is made primary.
            if (any_primary ? pm.primary : &p == first_enabled) e.primary = true;
            if (pm.scalePct != 0) e.scalePct = pm.scalePct;
            e.hdr = pm.hdr;
            if (!pm.scaling.empty()) e.scaling = pm.scaling;
        }
        edits.push_back(std::move(e));
    }
    // Validation is not strict, so values a monitor cannot take are dropped instead of failing the
    // whole profile.
    auto validated = validate_monitor_edits(*configs, edits, false);
    if (!validated) return fail(validated.error());
    const MonitorChangePlan plan = plan_monitor_changes(*configs, *validated);
    if (plan.empty()) return false;
    CV_INFO(kMonitorPlanLog, "display profile \"{}\": {}", profile.name, describe_plan(plan));
    // Applied in non-strict mode, so DPI, HDR and scaling-mode failures are logged and skipped.
    if (auto s = apply_monitor_plan(*validated, false, numbering); !s) return fail(s.error());
    return true;
}

}  // namespace corvane::display
