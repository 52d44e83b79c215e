/*
 * Implements the input page's commands on top of the input-switch code. input_get_state answers
 * only from caches. input_read probes the monitor over DDC/CI and refreshes the capabilities
 * cache. input_set and input_revert switch the input and announce the switch. Each command row
 * first parses and checks its arguments, returning an argument error at once. It then returns a
 * body that captures copies of the context and values and does the monitor work when run. All
 * state touched lives in the MonitorControlState reached through the context.
 */
#include "monitor_control/input_commands.h"

#include "monitor_control/command_rows.h"
#include "store/state.h"

namespace corvane::monitor_control {

namespace {

constexpr std::string_view kCommands17Log = "corvane_lib::commands17";

// Each code is stored as an int64 JSON number; an empty list gives an empty array.
json::Value codes_json(const std::vector<std::uint32_t>& codes) {
    json::Array out;
    for (std::uint32_t c : codes)
        out.emplace_back(std::int64_t{c});
    return out;
}

// An empty optional becomes a default-constructed json::Value, which the answers use for an
// unknown previous or current input.
json::Value opt_json(std::optional<std::uint32_t> v) {
    return v ? json::Value(std::int64_t{*v}) : json::Value();
}

}  // namespace

json::Value input_get_state(MonitorControlState& control, const display::MonitorNumbering& numbering) {
    const display::DdcCacheView view = ddc_cache_view(control.ddc);
    json::Array monitors;
    // Enumeration reads the DDC/CI cache view, not the monitors. supportedKnown separates a
    // monitor with no cache entry (false, []) from one whose cached list is empty (true, []).
    for (const display::MonitorInfo& m : display::enumerate_monitors(numbering, &view)) {
        auto cached = cached_input_caps(control.inputs, m.stableId);
        auto previous = previous_input_of(control.inputs, m.stableId);
        monitors.push_back(json::Object{{"id", m.id},
                                        {"stableId", m.stableId},
                                        {"index", std::int64_t{m.index}},
                                        {"name", m.name},
                                        {"previous", opt_json(previous)},
                                        {"supported", codes_json(cached.value_or(std::vector<std::uint32_t>{}))},
                                        {"supportedKnown", cached.has_value()}});
    }
    // minGapSecs matches the two-second kSwitchGap that switch_input enforces.
    return json::Object{{"monitors", std::move(monitors)}, {"minGapSecs", std::int64_t{2}}};
}

Result<json::Value> input_read(MonitorControlState& control, std::string_view monitor, bool with_caps,
                               const display::MonitorNumbering& numbering) {
    auto m = find_monitor(monitor, numbering, control.ddc);
    if (!m) return fail(m.error());
    std::optional<std::vector<std::uint32_t>> cached;
    // The cache is read only when the probe will not ask for capabilities. So with withCaps set, a
    // failed capabilities read gives supportedKnown false even if a list was cached earlier.
    if (!with_caps) cached = cached_input_caps(control.inputs, m->stableId);
    auto probe = probe_input_caps(control.ddc, m->id, with_caps);
    if (!probe) return fail(probe.error());
    // The first probe dropped the handles of a monitor that did not answer; the second opens fresh ones.
    if (!probe->current) {
        probe = probe_input_caps(control.ddc, m->id, with_caps);
        if (!probe) return fail(probe.error());
    }
    std::vector<std::uint32_t> supported;
    bool known = false;
    // Freshly read capabilities replace the cache entry under caps_lock, so later get-state
    // answers and reads without withCaps see them.
    if (probe->caps) {
        supported = parse_input_codes(*probe->caps);
        std::lock_guard lock(control.inputs.caps_lock);
        control.inputs.input_caps_cache[m->stableId] = supported;
        known = true;
    } else {
        known = cached.has_value();
        supported = cached.value_or(std::vector<std::uint32_t>{});
    }
    return json::Value(json::Object{
        {"id", m->id},
        {"stableId", m->stableId},
        {"current", probe->current ? json::Value(std::int64_t{*probe->current}) : json::Value()},
        {"supported", codes_json(supported)},
        {"supportedKnown", known},
        {"previous", opt_json(previous_input_of(control.inputs, m->stableId))}});
}

Result<InputSwitchResult> input_set(MonitorControlState& control, std::string_view monitor, std::uint32_t code,
                                    const display::MonitorNumbering& numbering) {
    auto m = find_monitor(monitor, numbering, control.ddc);
    if (!m) return fail(m.error());
    auto r = switch_input(control.inputs, control.ddc, *m, code);
    // The event goes out only when the switch succeeded; the result, success or failure, is
    // returned unchanged.
    if (r) emit_input_switched(control.emit, *r);
    return r;
}

Result<InputSwitchResult> input_revert(MonitorControlState& control, std::string_view monitor,
                                       const display::MonitorNumbering& numbering) {
    auto m = find_monitor(monitor, numbering, control.ddc);
    if (!m) return fail(m.error());
    auto previous = previous_input_of(control.inputs, m->stableId);
    // A previous input is recorded only by a successful switch that changed the input, so a
    // monitor never switched this way fails here.
    if (!previous) return fail("No earlier input is known for this monitor");
    auto r = switch_input(control.inputs, control.ddc, *m, *previous);
    if (r) emit_input_switched(control.emit, *r);
    return r;
}

namespace {

// Turns a switch result into the command answer, passing a failure's text through.
Result<Answer> switch_answer(Result<InputSwitchResult> r) {
    if (!r) return fail(r.error());
    return Answer{input_switch_result_json(*r)};
}

}  // namespace

CommandRows input_command_rows(const CommandContext& context) {
    CommandRows rows;
    // Takes no arguments, so parsing cannot fail and the body only reads caches.
    rows.push_back(make_row("input_get_state", kCommands17Log, context, [](const CommandContext& c, const CommandArgs&) {
        return Result<CommandBody>(
            [c]() -> Result<Answer> { return Answer{input_get_state(*c.control, c.numbering())}; });
    }));
    rows.push_back(make_row("input_read", kCommands17Log, context,
                            [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                auto monitor = args.text("monitor");
                                if (!monitor) return fail(monitor.error());
                                // A bad withCaps value fails here, before any DDC/CI work is
                                // queued.
                                auto with_caps = read_optional_flag(args, "withCaps");
                                if (!with_caps) return fail(with_caps.error());
                                // The body captures the context and parsed values by copy, so it
                                // stays usable when run later than this parsing.
                                return CommandBody([c, monitor = *monitor, w = *with_caps]() -> Result<Answer> {
                                    auto r = input_read(*c.control, monitor, w, c.numbering());
                                    if (!r) return fail(r.error());
                                    return Answer{std::move(*r)};
                                });
                            }));
    rows.push_back(make_row("input_set", kCommands17Log, context,
                            [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                auto monitor = args.text("monitor");
                                if (!monitor) return fail(monitor.error());
                                // Any u32 passes here; switch_input rejects codes outside 1 to 255
                                // when the body runs.
                                auto value = read_u32(args, "value");
                                if (!value) return fail(value.error());
                                return CommandBody([c, monitor = *monitor, v = *value]() -> Result<Answer> {
                                    return switch_answer(input_set(*c.control, monitor, v, c.numbering()));
                                });
                            }));
    rows.push_back(make_row("input_revert", kCommands17Log, context,
                            [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                auto monitor = args.text("monitor");
                                if (!monitor) return fail(monitor.error());
                                return CommandBody([c, monitor = *monitor]() -> Result<Answer> {
                                    return switch_answer(input_revert(*c.control, monitor, c.numbering()));
                                });
                            }));
    rows.push_back(make_row("input_run_preset", kCommands17Log, context,
                            [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                auto id = args.text("id");
                                if (!id) return fail(id.error());
                                // Ids longer than 64 bytes are rejected before any body is built.
                                if (id->size() > 64) return fail("Invalid preset id");
                                return CommandBody([c, id = *id]() -> Result<Answer> {
                                    // Presets come from a settings snapshot taken when the body
                                    // runs, not when the command was parsed.
                                    const settings::Settings s = store::settings_snapshot(*c.state);
                                    auto r = apply_input_preset(c.control->inputs, c.control->ddc, s.inputPresets, id,
                                                                c.numbering());
                                    // apply_input_preset does not emit, so the event is sent here
                                    // on success, as input_set does for itself.
                                    if (r) emit_input_switched(c.control->emit, *r);
                                    return switch_answer(std::move(r));
                                });
                            }));
    return rows;
}

}  // namespace corvane::monitor_control
