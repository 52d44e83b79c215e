/*
 * Switches monitor inputs over DDC/CI feature 0x60 and keeps per-monitor memories in
 * InputSwitchState: the last switch time for the gap, the input a monitor left, the last code sent
 * and the parsed capabilities. A switch first passes the gap check. Then, under the DDC/CI I/O
 * lock, it reads the current input, sends the code to every physical handle and drops the handles
 * when none accepted. The previous and last-sent memories change only after a successful send.
 * Presets and the hotkey worker resolve a preset to a connected monitor by stableId and end in the
 * same switch_input.
 */
#include "monitor_control/input_switch.h"

#include <fmt/format.h>

#include <algorithm>

#include "json/writer.h"
#include "store/logging.h"
#include "text/unicode.h"

namespace corvane::monitor_control {

namespace {

constexpr std::string_view kInputSwitch17Log = "corvane_lib::input_switch17";
// The gap map is swept of expired entries only once it holds more than this many keys, so most
// calls cost a single lookup.
constexpr std::size_t kGapPruneAbove = 64;

}  // namespace

json::Value input_switch_result_json(const InputSwitchResult& r) {
    return json::Object{{"id", r.id},
                        {"stableId", r.stableId},
                        {"value", std::int64_t{r.value}},
                        {"previous", r.previous ? json::Value(std::int64_t{*r.previous}) : json::Value()},
                        {"sent", r.sent}};
}

std::optional<std::uint32_t> check_switch_gap(std::map<std::string, platform::MonoTime>& gaps, std::string_view key,
                                              platform::MonoTime now) {
    using namespace std::chrono;
    // A recorded time later than now counts as no elapsed time, so that key waits the full gap
    // rather than computing a negative duration.
    auto elapsed_of = [&](platform::MonoTime at) { return at > now ? nanoseconds(0) : now - at; };
    const std::string k(key);
    if (auto it = gaps.find(k); it != gaps.end()) {
        const auto elapsed = elapsed_of(it->second);
        if (elapsed < kSwitchGap) {
            const auto remaining_ms = duration_cast<milliseconds>(kSwitchGap - elapsed).count();
            // Rounds up to whole seconds. A switch 0.5 s ago leaves 1500 ms, and (1500 + 999) /
            // 1000 = 2. A remainder under 1 ms truncates to 0 ms, and the max below lifts the wait
            // to 1.
            const auto wait = static_cast<std::uint32_t>((remaining_ms + 999) / 1000);
            return std::max<std::uint32_t>(wait, 1);
        }
    }
    if (gaps.size() > kGapPruneAbove)
        std::erase_if(gaps, [&](const auto& e) { return e.second <= now && now - e.second >= kSwitchGap; });
    // An allowed call stamps the key, so the next call for it within two seconds is refused.
    gaps[k] = now;
    return std::nullopt;
}

std::optional<std::uint8_t> read_current_input(const std::vector<platform::PhysicalMonitorHandle>& handles) {
    for (platform::PhysicalMonitorHandle h : handles)
        if (auto v = read_vcp(h, 0x60)) return static_cast<std::uint8_t>(v->current & 0xFF);
    return std::nullopt;
}

Result<InputSwitchResult> switch_input(InputSwitchState& inputs, DdcAccess& ddc, const display::MonitorInfo& m,
                                       std::uint32_t code) {
    if (code < 1 || code > 255) return fail("The input code must be between 1 and 255");
    {
        std::lock_guard lock(inputs.times_lock);
        // The gap is stamped before any DDC/CI traffic, so a switch that later fails still makes
        // the next one wait.
        if (auto wait = check_switch_gap(inputs.input_switch_times, m.stableId, platform::mono_now()))
            return fail(fmt::format("Wait {} s before switching this monitor again", *wait));
    }
    std::optional<std::uint8_t> previous;
    bool sent = false;
    {
        // The I/O lock spans the read, every send and the forget, so no other DDC/CI user works
        // with these handles in between.
        auto io = lock_ddc_io(ddc);
        auto entry = physical_monitors_for(ddc, m.id);
        if (!entry) return fail(fmt::format("Monitor {} is not connected", m.id));
        if (entry->handles.empty()) return fail("This monitor does not offer DDC/CI (no physical monitor handle)");
        previous = read_current_input(entry->handles);
        for (platform::PhysicalMonitorHandle h : entry->handles)
            sent = platform::set_vcp_feature(h, 0x60, code) || sent;
        // When no handle accepted, the cached handles are dropped so the next lookup opens fresh
        // ones.
        if (!sent) forget_physical_monitors(ddc, m.id);
    }
    if (!sent) return fail("The monitor did not accept the input change (DDC/CI may be switched off in its menu)");
    // Switching to the input already showing, or failing to read it, leaves the remembered
    // previous input untouched, so a revert still goes back to the earlier one.
    if (previous && *previous != code) {
        std::lock_guard lock(inputs.previous_lock);
        inputs.previous_inputs[m.stableId] = *previous;
    }
    {
        std::lock_guard lock(inputs.last_sent_lock);
        // Recorded on every successful send; the hotkey toggle falls back on it when the current
        // input cannot be read.
        inputs.last_sent_inputs[m.stableId] = code;
    }
    CV_INFO(kInputSwitch17Log, "input switch: monitor {} code 0x{:02X} sent", m.index, code);
    return InputSwitchResult{m.id, m.stableId, code,
                             previous ? std::optional<std::uint32_t>(*previous) : std::nullopt, true};
}

std::optional<std::uint32_t> previous_input_of(InputSwitchState& inputs, std::string_view stable_id) {
    std::lock_guard lock(inputs.previous_lock);
    auto it = inputs.previous_inputs.find(std::string(stable_id));
    if (it == inputs.previous_inputs.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint32_t> last_sent_input_of(InputSwitchState& inputs, std::string_view stable_id) {
    std::lock_guard lock(inputs.last_sent_lock);
    auto it = inputs.last_sent_inputs.find(std::string(stable_id));
    if (it == inputs.last_sent_inputs.end()) return std::nullopt;
    return it->second;
}

void emit_input_switched(const EventSink& emit, const InputSwitchResult& result) {
    // An unset sink drops the event; the payload is the same compact JSON as the command answer.
    if (emit) emit("input-switched", json::to_compact(input_switch_result_json(result)));
}

Result<InputCapsProbe> probe_input_caps(DdcAccess& ddc, std::string_view gdi_name, bool with_caps) {
    auto io = lock_ddc_io(ddc);
    auto entry = physical_monitors_for(ddc, gdi_name);
    if (!entry) return fail(fmt::format("Monitor {} is not connected", gdi_name));
    if (entry->handles.empty()) return fail("This monitor does not offer DDC/CI (no physical monitor handle)");
    InputCapsProbe probe;
    probe.current = read_current_input(entry->handles);
    // A monitor that did not answer the input read is not asked for its capabilities either.
    if (with_caps && probe.current)
        for (platform::PhysicalMonitorHandle h : entry->handles)
            if ((probe.caps = read_capabilities_string(h))) break;
    // A monitor that did not answer has its handles dropped; input_read then probes once more with
    // fresh ones.
    if (!probe.current) forget_physical_monitors(ddc, gdi_name);
    return probe;
}

std::optional<std::vector<std::uint32_t>> cached_input_caps(InputSwitchState& inputs, std::string_view stable_id) {
    std::lock_guard lock(inputs.caps_lock);
    auto it = inputs.input_caps_cache.find(std::string(stable_id));
    if (it == inputs.input_caps_cache.end()) return std::nullopt;
    return it->second;
}

std::string input_source_name(std::uint32_t code) {
    switch (code) {
        case 0x01: return "VGA 1";
        case 0x02: return "VGA 2";
        case 0x03: return "DVI 1";
        case 0x04: return "DVI 2";
        case 0x0F: return "DisplayPort 1";
        case 0x10: return "DisplayPort 2";
        case 0x11: return "HDMI 1";
        case 0x12: return "HDMI 2";
        // Unnamed codes show their low byte as two hex digits, e.g. 27 gives "Code 0x1B".
        default: return fmt::format("Code 0x{:02X}", code & 0xFF);
    }
}

namespace {

const settings::InputPreset* find_preset(const std::vector<settings::InputPreset>& presets, std::string_view id) {
    // Only the requested id is trimmed; preset ids are compared exactly as stored.
    const std::string_view k = trim_white_space(id);
    for (const settings::InputPreset& p : presets)
        if (p.id == k) return &p;
    return nullptr;
}

std::optional<display::MonitorInfo> connected_by_stable_id(std::string_view stable_id,
                                                           const display::MonitorNumbering& numbering, DdcAccess& ddc) {
    const display::DdcCacheView view = ddc_cache_view(ddc);
    // Matches by stableId rather than the GDI name, and returns only a monitor present in the
    // current enumeration, built with the cached DDC/CI view.
    for (display::MonitorInfo& m : display::enumerate_monitors(numbering, &view))
        if (m.stableId == stable_id) return std::move(m);
    return std::nullopt;
}

}  // namespace

Result<InputSwitchResult> apply_input_preset(InputSwitchState& inputs, DdcAccess& ddc,
                                             const std::vector<settings::InputPreset>& presets, std::string_view id,
                                             const display::MonitorNumbering& numbering) {
    const settings::InputPreset* p = find_preset(presets, id);
    if (!p) return fail("Input preset not found");
    auto m = connected_by_stable_id(p->monitor, numbering, ddc);
    if (!m) return fail("The monitor of this input preset is not connected");
    return switch_input(inputs, ddc, *m, p->value);
}

void input_preset_hotkey_pressed(const InputHotkeyContext& context, std::string_view preset_id, bool pressed) {
    // Releases are ignored, so each press starts at most one worker.
    if (!pressed) return;
    spawn_input_switch_worker(context, std::string(preset_id));
}

void spawn_input_switch_worker(const InputHotkeyContext& context, std::string preset_id) {
    // Without a spawn function, or when starting fails, the press is only logged as an error and
    // does nothing else.
    Status started = context.spawn
                         ? context.spawn("input-switch",
                                         [context, id = std::move(preset_id)] { run_input_preset_hotkey(context, id); })
                         : fail("no thread helper");
    if (!started) CV_ERROR(kInputSwitch17Log, "cannot spawn an input switch worker: {}", started.error());
}

void run_input_preset_hotkey(const InputHotkeyContext& c, std::string_view preset_id) {
    auto report = [&](std::string_view text) {
        if (c.report_failure) c.report_failure("inputSwitch", text);
    };
    // Presets and the toggle setting come from one settings snapshot taken in the worker when it
    // runs.
    const auto [presets, toggle] = c.presets();
    const settings::InputPreset* p = find_preset(presets, preset_id);
    if (!p) return report("Input preset not found");
    auto m = connected_by_stable_id(p->monitor, c.numbering(), *c.ddc);
    if (!m) return report("The monitor of this input preset is not connected");

    std::uint32_t target = p->value;
    const auto prev = previous_input_of(*c.inputs, m->stableId);
    // Toggling needs a remembered input other than the preset's own. Example with preset 0x11 and
    // previous 0x0F: a read of 0x11 sends 0x0F, and any other read sends 0x11. With no read, a
    // last sent 0x11 sends 0x0F; otherwise 0x11 is sent.
    if (toggle && prev && *prev != p->value) {
        std::optional<std::uint8_t> current;
        {
            // Only a read: nothing is reported and no handles are forgotten, whatever the outcome.
            auto io = lock_ddc_io(*c.ddc);
            auto entry = physical_monitors_for(*c.ddc, m->id);
            if (entry && !entry->handles.empty()) current = read_current_input(entry->handles);
        }
        const auto last = last_sent_input_of(*c.inputs, m->stableId);
        if (current)
            target = *current == p->value ? *prev : p->value;
        else
            target = last && *last == p->value ? *prev : p->value;
    }
    // The gap still applies, so a second press within two seconds is reported as a failed action.
    auto r = switch_input(*c.inputs, *c.ddc, *m, target);
    if (!r) return report(r.error());
    emit_input_switched(c.emit, *r);
}

}  // namespace corvane::monitor_control
