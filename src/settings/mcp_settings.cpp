/*
 * Gives the mcp section its key table and instantiates its codec.
 */
#include "settings/mcp_settings.h"

#include "settings/record_table.h"

namespace corvane::settings {

std::vector<std::string> initial_known_mcp_tools() {
    return {"list_monitors",          "list_profiles",         "get_status",
            "apply_window_profile",   "apply_display_profile", "undo_last_restore",
            "move_foreground_window", "set_brightness",        "switch_monitor_input"};
}

template <>
struct RecordTable<McpSettings> {
    using M = McpSettings;
    // Without a stored knownTools, the nine initial names are read instead of all eleven;
    // merge_mcp_tools then finds get_monitor_inputs, the read-only tool missing from them, new and
    // allows it.
    static constexpr auto fields =
        std::make_tuple(field("enabled", &M::enabled), field("allowedTools", &M::allowedTools),
                        field("knownTools", &M::knownTools, 0, &initial_known_mcp_tools));
};

template struct RecordCodec<McpSettings>;

}  // namespace corvane::settings
