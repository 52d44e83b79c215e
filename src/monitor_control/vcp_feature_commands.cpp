// ddc18_read and ddc18_set: the monitor-controls card of the brightness page.
#include "monitor_control/command_rows.h"
#include "monitor_control/vcp_features.h"

namespace corvane::monitor_control {

namespace {
constexpr std::string_view kDdc18CommandsLog = "corvane_lib::ddc18";
}  // namespace

// Builds the two command rows. Each handler checks its arguments at once and returns a CommandBody
// closure that does the monitor lookup and the DDC/CI work later. Every parsed value is captured
// by copy, so the body does not depend on `args`.
CommandRows ddc18_command_rows(const CommandContext& context) {
    CommandRows rows;
    rows.push_back(make_row("ddc18_read", kDdc18CommandsLog, context,
                            [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                // "monitor" is required and is checked with check_monitor_arg
                                // before the optional "refresh" flag is read.
                                auto monitor = args.text("monitor");
                                if (!monitor) return fail(monitor.error());
                                if (auto s = check_monitor_arg(*monitor); !s) return fail(s.error());
                                auto refresh = read_optional_flag(args, "refresh");
                                if (!refresh) return fail(refresh.error());
                                return CommandBody([c, monitor = *monitor, refresh = *refresh]() -> Result<Answer> {
                                    // The monitor is looked up when the body runs, using the
                                    // numbering at that moment. A monitor that vanished after the
                                    // checks fails here.
                                    auto m = find_monitor(monitor, c.numbering(), c.control->ddc);
                                    if (!m) return fail(m.error());
                                    // ddc18_read itself cannot fail. Problems such as no DDC/CI or
                                    // no answer come back inside the answer.
                                    return Answer{ddc18_read(c.control->ddc18, c.control->ddc, *m, refresh)};
                                });
                            }));
    rows.push_back(make_row("ddc18_set", kDdc18CommandsLog, context,
                            [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                auto monitor = args.text("monitor");
                                if (!monitor) return fail(monitor.error());
                                // All four arguments are read before the monitor check, so a
                                // missing or malformed argument is reported ahead of a bad
                                // monitor.
                                auto name = args.text("feature");
                                if (!name) return fail(name.error());
                                auto value = read_u32(args, "value");
                                if (!value) return fail(value.error());
                                auto confirmed = read_optional_flag(args, "confirmed");
                                if (!confirmed) return fail(confirmed.error());
                                if (auto s = check_monitor_arg(*monitor); !s) return fail(s.error());
                                // Names match exactly and case-sensitively. Any other name gets
                                // the fixed "Unknown monitor control" message.
                                auto feature = feature_by_name(*name);
                                if (!feature) return fail("Unknown monitor control");
                                return CommandBody([c, monitor = *monitor, f = *feature, v = *value,
                                                    ok = *confirmed]() -> Result<Answer> {
                                    auto m = find_monitor(monitor, c.numbering(), c.control->ddc);
                                    if (!m) return fail(m.error());
                                    // ddc18_set applies the range, listing, confirmation and
                                    // per-monitor gap checks. Its error text is passed on
                                    // unchanged.
                                    auto r = ddc18_set(c.control->ddc18, c.control->ddc, *m, f, v, ok);
                                    if (!r) return fail(r.error());
                                    return Answer{std::move(*r)};
                                });
                            }));
    return rows;
}

}  // namespace corvane::monitor_control
