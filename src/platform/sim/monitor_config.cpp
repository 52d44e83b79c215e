// The Monitor Configuration calls on the simulated desk: physical monitor handles that belong to the
// HMONITOR they came from, brightness and VCP tables per physical monitor, latency on the platform clock,
// injected failures, and a log of every call.
#include "platform/monitor_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/sim/ddc.h"
#include "platform/sim/desk.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/world.h"
#include "platform/thread_description.h"

namespace corvane::platform {

using namespace sim;

namespace {

// Names the calling thread in the call log, and uses "unnamed" when the description is empty.
std::string thread_name() {
    std::string name = get_thread_description();
    return name.empty() ? "unnamed" : name;
}

// VCP codes key the per-monitor tables and faults as two uppercase hex digits, so code 0x10 looks
// up "10" and 0xD6 looks up "D6".
std::string vcp_key(std::uint8_t code) {
    return fmt::format("{:02X}", code);
}

// The monitor now on the handle's adapter and target output, or null when that output has none.
DeskMonitor* monitor_at_output(Desk& d, std::uint32_t adapter, std::uint32_t target) {
    for (DeskMonitor& m : d.monitors)
        if (m.adapter == adapter && m.target == target) return &m;
    return nullptr;
}

// record is set whenever the handle is known, even when monitor and physical stay null because the
// handle was destroyed or its monitor is gone.
struct Resolved {
    DeskMonitor* monitor = nullptr;
    DeskPhysical* physical = nullptr;
    const DeskPhysicalHandle* record = nullptr;
};

// The physical monitor behind a handle, or nothing when the handle was never given, was destroyed or its
// HMONITOR ended; `count` notes a use after either end in the handle counts.
Resolved resolve(Desk& d, PhysicalMonitorHandle h, bool count) {
    Resolved r;
    auto it = d.physicalHandles.find(h);
    if (it == d.physicalHandles.end()) return r;
    r.record = &it->second;
    // Destruction is checked before the HMONITOR, so a handle that is both destroyed and ended
    // counts only as used after destroy.
    if (it->second.destroyed) {
        if (count) ++d.ddcRecord.usedAfterDestroy;
        return r;
    }
    if (!monitor_of_handle(d, it->second.hmonitor)) {
        if (count) ++d.ddcRecord.usedAfterEnd;
        return r;
    }
    DeskMonitor* m = monitor_at_output(d, it->second.adapter, it->second.target);
    // An output without DDC data, or with fewer physical entries than the handle's index, resolves
    // to nothing and adds to no count.
    if (!m || !m->ddc || it->second.index >= m->ddc->physical.size()) return r;
    r.monitor = m;
    r.physical = &m->ddc->physical[it->second.index];
    return r;
}

// The answer of an act callback. ok marks success, and value, when set, replaces the value in the
// log.
struct Outcome {
    bool ok = false;
    std::optional<std::uint32_t> value;
};

// One exchange with a physical monitor: resolve the handle, wait the monitor's latency with the world
// unlocked, then (the handle resolved again, as the monitor may have gone meanwhile) take an injected
// failure or let `act` answer, and log the call.
template <class Act>
bool exchange(PhysicalMonitorHandle h, std::string_view op, std::optional<std::uint8_t> vcp, bool caps_latency,
              std::optional<std::uint32_t> value, Act&& act) {
    DdcCall call;
    call.op = std::string(op);
    call.handle = h;
    call.vcp = vcp ? std::optional<std::uint32_t>(*vcp) : std::nullopt;
    call.value = value;
    call.thread = thread_name();
    std::int64_t latency = 0;
    {
        auto lock = lock_world();
        Desk& d = desk();
        call.start = mono_now();
        // Only this first resolve counts misuse, so one call adds at most one to the handle counts
        // even though the handle is resolved twice.
        Resolved r = resolve(d, h, true);
        if (r.record) call.physical = r.record->index;
        if (r.physical) {
            call.display = gdi_name(d, *r.monitor);
            latency = caps_latency ? r.physical->capsLatencyMs : r.physical->latencyMs;
        } else {
            // An unusable handle is logged with zero duration and fails at once: no latency is
            // waited and no fault is taken.
            call.end = call.start;
            d.ddcRecord.calls.push_back(std::move(call));
            return false;
        }
    }
    // The wait runs without the lock, so other calls and world changes go on meanwhile. A
    // latencyMs of 40 holds this call for 40 ms.
    if (latency > 0) sleep_for(std::chrono::milliseconds(latency));
    auto lock = lock_world();
    Desk& d = desk();
    Resolved r = resolve(d, h, false);
    Outcome out;
    // If the monitor went away during the wait, out stays failed and no fault is used up.
    if (r.physical) {
        // An injected fault for this op, keyed by the VCP code when there is one, fails the call
        // before act runs.
        if (!take_monitor_fault(d, op, vcp ? vcp_key(*vcp) : std::string(), *r.monitor))
            out = act(*r.physical);
    }
    call.ok = out.ok;
    if (out.value) call.value = out.value;
    // The end is stamped after the latency, so end minus start covers the whole simulated
    // exchange.
    call.end = mono_now();
    d.ddcRecord.calls.push_back(std::move(call));
    return out.ok;
}

// Logs a call that needs no exchange with the monitor, so its start and end are the same instant.
void log_local(Desk& d, std::string_view op, const std::string& display, PhysicalMonitorHandle h,
               std::optional<std::uint32_t> physical, std::optional<std::uint32_t> value, bool ok) {
    DdcCall call;
    call.op = std::string(op);
    call.display = display;
    call.handle = h;
    call.physical = physical;
    call.value = value;
    call.ok = ok;
    call.start = call.end = mono_now();
    call.thread = thread_name();
    d.ddcRecord.calls.push_back(std::move(call));
}

std::uint32_t physical_count(const DeskMonitor& m) {
    return m.ddc ? static_cast<std::uint32_t>(m.ddc->physical.size()) : 0;
}

}  // namespace

// Fails for an unknown HMONITOR or an injected fault, and logs each outcome with handle 0.
bool get_number_of_physical_monitors_from_hmonitor(Hmonitor monitor, std::uint32_t& count) {
    auto lock = lock_world();
    Desk& d = desk();
    const DeskMonitor* m = monitor_of_handle(d, monitor);
    if (!m) {
        log_local(d, "getNumberOfPhysicalMonitors", "", 0, std::nullopt, std::nullopt, false);
        return false;
    }
    const std::string display = gdi_name(d, *m);
    if (take_monitor_fault(d, "getNumberOfPhysicalMonitors", "", *m)) {
        log_local(d, "getNumberOfPhysicalMonitors", display, 0, std::nullopt, std::nullopt, false);
        return false;
    }
    // A configured count overrides the number of physical entries. With count 2 and one entry, 2
    // is reported even though only one handle can be handed out.
    count = m->ddc && m->ddc->count ? *m->ddc->count : physical_count(*m);
    log_local(d, "getNumberOfPhysicalMonitors", display, 0, std::nullopt, count, true);
    return true;
}

bool get_physical_monitors_from_hmonitor(Hmonitor monitor, std::span<PhysicalMonitor> monitors) {
    auto lock = lock_world();
    Desk& d = desk();
    const DeskMonitor* m = monitor_of_handle(d, monitor);
    const std::string display = m ? gdi_name(d, *m) : std::string();
    const std::uint32_t n = m ? physical_count(*m) : 0;
    // The span must hold every physical monitor, and a monitor with none fails. The fault check
    // comes last, so a fault is only taken when everything else passes.
    if (!m || n == 0 || monitors.size() < n || take_monitor_fault(d, "getPhysicalMonitors", "", *m)) {
        log_local(d, "getPhysicalMonitors", display, 0, std::nullopt, std::nullopt, false);
        return false;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        PhysicalMonitor& out = monitors[i];
        out = PhysicalMonitor{};
        // The description is copied byte by byte and cut short to leave at least one zero at the
        // end of the array, which the reset above zeroed.
        std::string description = m->edidName.empty() ? "Generic PnP Monitor" : m->edidName;
        for (std::size_t k = 0; k < description.size() && k + 1 < out.szPhysicalMonitorDescription.size(); ++k)
            out.szPhysicalMonitorDescription[k] = static_cast<unsigned char>(description[k]);
        // An entry marked null leaves its slot with the zeroed handle and is not logged.
        if (m->ddc->physical[i].null) continue;
        // Each new handle takes the next counter value. Its record keeps the HMONITOR, output and
        // index that resolve uses later.
        const PhysicalMonitorHandle h = d.nextPhysicalHandle++;
        d.physicalHandles[h] = DeskPhysicalHandle{monitor, m->adapter, m->target, i, false};
        ++d.ddcRecord.created;
        out.hPhysicalMonitor = h;
        log_local(d, "getPhysicalMonitors", display, h, i, std::nullopt, true);
    }
    return true;
}

// Returns false if any handle is unknown, hits a fault or was already destroyed, but still goes on
// through the rest of the span.
bool destroy_physical_monitors(std::span<const PhysicalMonitor> monitors) {
    auto lock = lock_world();
    Desk& d = desk();
    bool ok = true;
    for (const PhysicalMonitor& pm : monitors) {
        auto it = d.physicalHandles.find(pm.hPhysicalMonitor);
        if (it == d.physicalHandles.end()) {
            log_local(d, "destroyPhysicalMonitors", "", pm.hPhysicalMonitor, std::nullopt, std::nullopt, false);
            ok = false;
            continue;
        }
        // The monitor is found by output, not by HMONITOR, so a handle whose HMONITOR ended can
        // still be destroyed. When no monitor is on that output, no fault is consulted.
        DeskMonitor* m = monitor_at_output(d, it->second.adapter, it->second.target);
        const std::string display = m ? gdi_name(d, *m) : std::string();
        if (m && take_monitor_fault(d, "destroyPhysicalMonitors", "", *m)) {
            log_local(d, "destroyPhysicalMonitors", display, pm.hPhysicalMonitor, it->second.index, std::nullopt,
                      false);
            ok = false;
            continue;
        }
        // A second destroy adds to destroyedTwice and logs a failure. The record stays, so the
        // handle still resolves as destroyed.
        const bool twice = it->second.destroyed;
        if (twice) {
            ++d.ddcRecord.destroyedTwice;
            ok = false;
        } else {
            it->second.destroyed = true;
            ++d.ddcRecord.destroyed;
        }
        log_local(d, "destroyPhysicalMonitors", display, pm.hPhysicalMonitor, it->second.index, std::nullopt,
                  !twice);
    }
    return ok;
}

bool get_monitor_brightness(PhysicalMonitorHandle monitor, std::uint32_t& minimum, std::uint32_t& current,
                            std::uint32_t& maximum) {
    std::optional<DeskBrightness> read;
    bool ok = exchange(monitor, "getMonitorBrightness", std::nullopt, false, std::nullopt, [&](DeskPhysical& p) {
        if (!p.brightness) return Outcome{};
        read = p.brightness;
        return Outcome{true, p.brightness->current};
    });
    // read is filled whenever ok is true, since act only succeeds after storing it.
    if (ok) minimum = read->min, current = read->current, maximum = read->max;
    return ok;
}

bool set_monitor_brightness(PhysicalMonitorHandle monitor, std::uint32_t brightness) {
    return exchange(monitor, "setMonitorBrightness", std::nullopt, false, brightness, [&](DeskPhysical& p) {
        if (!p.brightness || !p.acceptsWrites) return Outcome{};
        // A value outside the monitor's min..max range fails and leaves current unchanged. With a
        // range of 0..100, a request for 120 is refused.
        if (brightness < p.brightness->min || brightness > p.brightness->max) return Outcome{};
        p.brightness->current = brightness;
        return Outcome{true, brightness};
    });
}

bool get_vcp_feature_and_vcp_feature_reply(PhysicalMonitorHandle monitor, std::uint8_t vcp_code,
                                           std::uint32_t* code_type, std::uint32_t& current, std::uint32_t& maximum) {
    std::pair<std::uint32_t, std::uint32_t> read{};
    bool ok = exchange(monitor, "getVcpFeature", vcp_code, false, std::nullopt, [&](DeskPhysical& p) {
        auto it = p.vcp.find(vcp_key(vcp_code));
        if (it == p.vcp.end()) return Outcome{};
        read = it->second;
        return Outcome{true, it->second.first};
    });
    if (ok) {
        current = read.first;
        maximum = read.second;
        // Every code reports mc_set_parameter as its type. code_type may be null, and then it is
        // skipped.
        if (code_type) *code_type = mc_set_parameter;
    }
    return ok;
}

bool set_vcp_feature(PhysicalMonitorHandle monitor, std::uint8_t vcp_code, std::uint32_t value) {
    return exchange(monitor, "setVcpFeature", vcp_code, false, value, [&](DeskPhysical& p) {
        auto it = p.vcp.find(vcp_key(vcp_code));
        // A write needs a code already in the table and a monitor that accepts writes. The stored
        // maximum is left as it is.
        if (it == p.vcp.end() || !p.acceptsWrites) return Outcome{};
        it->second.first = value;
        return Outcome{true, value};
    });
}

bool get_capabilities_string_length(PhysicalMonitorHandle monitor, std::uint32_t& length) {
    std::uint32_t read = 0;
    bool ok = exchange(monitor, "getCapabilitiesStringLength", std::nullopt, false, std::nullopt, [&](DeskPhysical& p) {
        if (!p.caps) return Outcome{};
        // The length counts the terminating zero, so a 10-character string reports 11.
        read = static_cast<std::uint32_t>(p.caps->size() + 1);
        return Outcome{true, read};
    });
    if (ok) length = read;
    return ok;
}

// Uses the monitor's separate capabilities latency. The buffer size is logged as the value until
// success replaces it with the bytes written. The call fails when the buffer cannot take the
// string plus its zero.
bool capabilities_request_and_capabilities_reply(PhysicalMonitorHandle monitor, std::span<char> buffer) {
    return exchange(monitor, "capabilitiesRequest", std::nullopt, true,
                    static_cast<std::uint32_t>(buffer.size()), [&](DeskPhysical& p) {
                        if (!p.caps || buffer.size() < p.caps->size() + 1) return Outcome{};
                        std::memcpy(buffer.data(), p.caps->data(), p.caps->size());
                        buffer[p.caps->size()] = '\0';
                        return Outcome{true, static_cast<std::uint32_t>(p.caps->size() + 1)};
                    });
}

namespace sim {

// Returns a copy of the log taken under the lock, so callers can read it while calls go on.
std::vector<DdcCall> ddc_calls() {
    auto lock = lock_world();
    return desk().ddcRecord.calls;
}

DdcHandleCounts ddc_handle_counts() {
    auto lock = lock_world();
    const Desk& d = desk();
    DdcHandleCounts c;
    for (const auto& [h, record] : d.physicalHandles)
        c.open += record.destroyed ? 0 : 1;
    c.created = d.ddcRecord.created;
    c.destroyed = d.ddcRecord.destroyed;
    c.usedAfterDestroy = d.ddcRecord.usedAfterDestroy;
    c.usedAfterEnd = d.ddcRecord.usedAfterEnd;
    c.destroyedTwice = d.ddcRecord.destroyedTwice;
    return c;
}

// Clears only the call log, while handle records and counters stay.
void clear_ddc_calls() {
    auto lock = lock_world();
    desk().ddcRecord.calls.clear();
}

// Calls and counts are copied under two separate locks, so a call made between the two copies
// shows in one but not the other.
json::Value ddc_record_json() {
    auto calls = ddc_calls();
    auto counts = ddc_handle_counts();
    // Times are written as nanoseconds since the monotonic clock's epoch.
    auto ns = [](MonoTime t) {
        return json::Value(static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count()));
    };
    // An absent optional field becomes JSON null.
    auto opt = [](std::optional<std::uint32_t> v) { return v ? json::Value(std::int64_t{*v}) : json::Value(); };
    json::Array list;
    for (const DdcCall& c : calls)
        list.push_back(json::Object{{"op", c.op},
                                    {"display", c.display},
                                    {"handle", static_cast<std::int64_t>(c.handle)},
                                    {"physical", opt(c.physical)},
                                    {"vcp", opt(c.vcp)},
                                    {"value", opt(c.value)},
                                    {"ok", c.ok},
                                    {"start", ns(c.start)},
                                    {"end", ns(c.end)},
                                    {"thread", c.thread}});
    auto n = [](std::uint64_t v) { return json::Value(static_cast<std::int64_t>(v)); };
    return json::Object{{"calls", std::move(list)},
                        {"handles", json::Object{{"open", n(counts.open)},
                                                 {"created", n(counts.created)},
                                                 {"destroyed", n(counts.destroyed)},
                                                 {"usedAfterDestroy", n(counts.usedAfterDestroy)},
                                                 {"usedAfterEnd", n(counts.usedAfterEnd)},
                                                 {"destroyedTwice", n(counts.destroyedTwice)}}}};
}

}  // namespace sim

}  // namespace corvane::platform
