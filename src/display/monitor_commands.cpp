#include "display/monitor_commands.h"

#include "display/monitor_config.h"
#include "display/topology.h"
#include "json/writer.h"

namespace corvane::display {

namespace {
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

}  // namespace corvane::display
