/*
 * Collects monitor control's page commands into one list and holds the argument readers they
 * share. read_u32 and read_optional_flag turn one JSON argument into a typed value or a failure
 * built by the args object. monitor_control_command_rows builds a single CommandContext and joins
 * the rows of the brightness, ddc18, input and dimming groups in that order.
 */
#include "monitor_control/command_rows.h"

#include "json/codec.h"
#include "store/state.h"

namespace corvane::monitor_control {

display::MonitorNumbering CommandContext::numbering() const {
    return display::monitor_numbering(state->published);
}

Result<std::uint32_t> read_u32(const CommandArgs& args, std::string_view key) {
    auto v = args.required(key);
    if (!v) return fail(v.error());
    auto n = json::from_value_as<std::uint32_t>(**v);
    if (!n) return fail(args.invalid(key, n.error()));
    return *n;
}

Result<bool> read_optional_flag(const CommandArgs& args, std::string_view key) {
    const json::Value* v = args.optional(key);
    // A key that is missing and a key set to null both read as false. Any other non-boolean value
    // is an error.
    if (!v || v->is_null()) return false;
    if (!v->is_bool()) return fail(args.invalid(key, json::type_error(*v, "a boolean")));
    return v->as_bool();
}

CommandRows monitor_control_command_rows(std::shared_ptr<store::AppState> state,
                                         std::shared_ptr<MonitorControlState> control) {
    const CommandContext context{std::move(state), std::move(control)};
    CommandRows rows = brightness_command_rows(context);
    for (CommandRows more : {ddc18_command_rows(context), input_command_rows(context), dimming_command_rows(context)})
        rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

}  // namespace corvane::monitor_control
