/*
 * Builds the three monitor-reading commands and their JSON bodies. Each body enumerates the
 * monitors afresh, passing the DDC/CI cache only when the cache has a lock, and get_monitors also
 * runs the brightness filler when one is set. monitor_command_rows wraps each body in a command
 * row. When the row runs, it reads the numbering from the state's published settings and returns
 * the text as JSON, turning a body error into a failed answer.
 */
#include "display/monitor_commands.h"

#include "display/monitor_config.h"
#include "display/topology.h"
#include "json/writer.h"
#include "store/state.h"

namespace corvane::display {

namespace {
// A view without a lock is passed on as null rather than as an empty view.
const DdcCacheView* cache_of(const DisplayState& display) {
    return display.ddc.lock ? &display.ddc : nullptr;
}
}  // namespace

std::string get_monitors_body(const MonitorNumbering& numbering, const DisplayState& display) {
    std::vector<MonitorInfo> monitors = enumerate_monitors(numbering, cache_of(display));
    if (display.fill_monitor_brightness) display.fill_monitor_brightness(monitors);
    return serialize_monitors(monitors);
}

std::string get_topology_body(const MonitorNumbering& numbering, const DisplayState& display) {
    std::vector<MonitorInfo> monitors = enumerate_monitors(numbering, cache_of(display));
    // The fingerprint comes from the same enumeration as the listed monitors, so the two describe
    // the same set.
    std::string out = "{\"fingerprint\":";
    json::write_string(out, topology_fingerprint(monitors));
    out += ",\"monitors\":";
    out += serialize_monitors(monitors);
    out += '}';
    return out;
}

Result<std::string> get_monitor_config_body(const MonitorNumbering& numbering, const DisplayState& display) {
    auto configs = read_monitor_config(numbering, cache_of(display));
    if (!configs) return fail(configs.error());
    return serialize_monitor_configs(*configs);
}

namespace {

struct MonitorCommandContext {
    std::shared_ptr<store::AppState> state;
    std::shared_ptr<DisplayState> display;
};

// Body takes the numbering and the display state and returns Result<std::string>. The row copies
// the context, which holds two shared pointers, into the deferred call, so the state and the
// display stay alive until that call runs.
template <class Body>
CommandRow monitor_row(std::string_view name, const MonitorCommandContext& context, Body body) {
    return make_row(name, "corvane_lib::commands", context, [body](const MonitorCommandContext& c, const CommandArgs&) {
        return Result<CommandBody>([c, body]() -> Result<Answer> {
            auto text = body(monitor_numbering(c.state->published), *c.display);
            if (!text) return fail(text.error());
            return JsonText{std::move(*text)};
        });
    });
}

}  // namespace

CommandRows monitor_command_rows(std::shared_ptr<store::AppState> state, std::shared_ptr<DisplayState> display) {
    const MonitorCommandContext context{std::move(state), std::move(display)};
    CommandRows rows;
    rows.push_back(monitor_row("get_monitors", context, [](const MonitorNumbering& n, const DisplayState& d) {
        return Result<std::string>(get_monitors_body(n, d));
    }));
    rows.push_back(monitor_row("get_topology", context, [](const MonitorNumbering& n, const DisplayState& d) {
        return Result<std::string>(get_topology_body(n, d));
    }));
    // get_monitor_config_body already returns a Result, so it is passed as a function pointer
    // without a wrapping lambda.
    rows.push_back(monitor_row("get_monitor_config", context, &get_monitor_config_body));
    return rows;
}

}  // namespace corvane::display
