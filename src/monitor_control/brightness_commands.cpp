// set_brightness: the brightness slider of the pages.
#include "json/codec.h"
#include "monitor_control/brightness.h"
#include "monitor_control/command_rows.h"

namespace corvane::monitor_control {

// Registers one row. The outer lambda checks the arguments when the command arrives; the returned
// body does the DDC/CI work later, with the context, the id and the percent captured by value.
CommandRows brightness_command_rows(const CommandContext& context) {
    CommandRows rows;
    rows.push_back(make_row("set_brightness", "corvane_lib::commands", context,
                            [](const CommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                auto id = args.text("id");
                                if (!id) return fail(id.error());
                                auto v = args.required("value");
                                if (!v) return fail(v.error());
                                // Any JSON number converts to double, so 55.6 becomes 56 through
                                // brightness_percent_from_value.
                                auto number = json::from_value_as<double>(**v);
                                if (!number) return fail(args.invalid("value", number.error()));
                                auto percent = brightness_percent_from_value(*number);
                                if (!percent) return fail(percent.error());
                                return CommandBody([c, id = *id, p = *percent]() -> Result<Answer> {
                                    const display::DdcCacheView view = ddc_cache_view(c.control->ddc);
                                    // The id must name a connected monitor under the current
                                    // numbering before any DDC/CI write; the lookup's error is
                                    // passed back unchanged.
                                    if (auto m = display::monitor_by_id(id, c.numbering(), &view); !m)
                                        return fail(m.error());
                                    if (auto s = set_brightness_percent(c.control->ddc, id, p); !s)
                                        return fail(s.error());
                                    // Success answers with a default-constructed JSON value.
                                    return Answer{json::Value()};
                                });
                            }));
    return rows;
}

}  // namespace corvane::monitor_control
