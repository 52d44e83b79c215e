// set_dim, set_blackout and set_focus_fade (the brightness and monitors pages), and the dimming card's
// ddc18_dim_reset, ddc18_dim_undo and ddc18_dim_state.
#include "json/codec.h"
#include "monitor_control/command_rows.h"
#include "monitor_control/dim_reset.h"
#include "monitor_control/dimming.h"
#include "monitor_control/focus_fade.h"

namespace corvane::monitor_control {

namespace {

// Passed as the second argument of make_row: the brightness and monitors commands use the first,
// the dimming card's commands use the second.
constexpr std::string_view kCommands = "corvane_lib::commands";
constexpr std::string_view kDdc18 = "corvane_lib::ddc18";

// A missing key returns the error from args.required unchanged. A value that is present but does
// not convert to a double is wrapped by args.invalid with the key. Range and finiteness are not
// checked here; set_dim_level and update_focus_fade reject non-finite values and clamp.
Result<double> read_number(const CommandArgs& args, std::string_view key) {
    auto v = args.required(key);
    if (!v) return fail(v.error());
    auto number = json::from_value_as<double>(**v);
    if (!number) return fail(args.invalid(key, number.error()));
    return *number;
}

// Passes a failed reset or undo through unchanged; on success the resulting state goes into the
// reply as dim_state_json.
Result<Answer> state_answer(Result<DimState> r) {
    if (!r) return fail(r.error());
    return Answer{dim_state_json(*r)};
}

}  // namespace

// Each row checks its arguments when the command is built and returns a CommandBody closure that
// does the work later, so argument errors fail before any settings or sheets are touched. The
// closures copy the context and dereference c.state and c.control when they run, so the objects
// behind these must outlive the bodies.
CommandRows dimming_command_rows(const CommandContext& context) {
    CommandRows rows;
    rows.push_back(make_row("set_dim", kCommands, context,
                            [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                auto id = args.text("id");
                                if (!id) return fail(id.error());
                                auto level = read_number(args, "level");
                                if (!level) return fail(level.error());
                                // The id and the level are copied into the closure, so the body no
                                // longer depends on args.
                                return CommandBody([c, id = *id, level = *level]() -> Result<Answer> {
                                    if (auto s = set_dim_level(*c.state, *c.control, id, level); !s)
                                        return fail(s.error());
                                    // Success carries a null JSON value. Failures from
                                    // set_dim_level are returned as they are, including an overlay
                                    // failure that comes after the level was already saved.
                                    return Answer{json::Value()};
                                });
                            }));
    rows.push_back(make_row("set_blackout", kCommands, context,
                            [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                auto id = args.text("id");
                                if (!id) return fail(id.error());
                                // "on" is required; a missing or non-boolean value fails here,
                                // before the body exists.
                                auto on = args.flag("on");
                                if (!on) return fail(on.error());
                                return CommandBody([c, id = *id, on = *on]() -> Result<Answer> {
                                    if (auto s = set_monitor_blackout(*c.state, *c.control, id, on); !s)
                                        return fail(s.error());
                                    return Answer{json::Value()};
                                });
                            }));
    rows.push_back(make_row("set_focus_fade", kCommands, context,
                            [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                auto enabled = args.flag("enabled");
                                if (!enabled) return fail(enabled.error());
                                auto opacity = read_number(args, "opacity");
                                if (!opacity) return fail(opacity.error());
                                // update_focus_fade clamps the opacity to 0..0.9 but does not
                                // round it, unlike dim levels.
                                return CommandBody([c, on = *enabled, o = *opacity]() -> Result<Answer> {
                                    if (auto s = update_focus_fade(*c.state, *c.control, on, o); !s) return fail(s.error());
                                    return Answer{json::Value()};
                                });
                            }));
    rows.push_back(make_row("ddc18_dim_reset", kDdc18, context,
                            [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                // Without "monitor" the reset covers every monitor. When it is
                                // given, check_monitor_arg screens the text now, and reset_dimming
                                // resolves it to a connected monitor later, inside the body.
                                auto monitor = args.optional_text("monitor");
                                if (!monitor) return fail(monitor.error());
                                if (*monitor)
                                    if (auto s = check_monitor_arg(**monitor); !s) return fail(s.error());
                                return CommandBody([c, monitor = *monitor]() -> Result<Answer> {
                                    return state_answer(reset_dimming(*c.state, *c.control, monitor));
                                });
                            }));
    // Takes no arguments. The body fails with kNoDimUndo's text when no reset is recorded.
    rows.push_back(make_row("ddc18_dim_undo", kDdc18, context,
                            [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
                                return CommandBody([c]() -> Result<Answer> {
                                    return state_answer(undo_dim_reset(*c.state, *c.control));
                                });
                            }));
    rows.push_back(make_row("ddc18_dim_state", kDdc18, context,
                            [](const CommandContext& c, const CommandArgs&) -> Result<CommandBody> {
                                return CommandBody([c]() -> Result<Answer> {
                                    // dim_state cannot fail, so the answer is built directly
                                    // instead of through state_answer.
                                    return Answer{dim_state_json(dim_state(*c.state, *c.control))};
                                });
                            }));
    return rows;
}

}  // namespace corvane::monitor_control
