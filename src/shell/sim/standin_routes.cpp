#include "shell/sim/standin_routes.h"

#include "json/writer.h"
#include "platform/sim/control.h"

namespace corvane::shell {

void register_standin_control_routes(const Standin& standin) {
    namespace sim = platform::sim;
    StandinHandle handle = standin_handle(standin);
    auto not_running = [] {
        return sim::ControlResponse{503, "{\"error\":\"The shell is not running.\",\"code\":\"notRunning\"}"};
    };
    sim::register_control_route("GET", "/shell/windows", [handle, not_running](const sim::ControlRequest&) {
        auto windows = standin_window_list(handle);
        if (!windows) return not_running();
        return sim::ControlResponse{200, windows_to_json(*windows)};
    });
    sim::register_control_route("GET", "/shell/main-key", [handle, not_running](const sim::ControlRequest&) {
        auto access = window_access(handle, "main");
        if (!access) return not_running();
        std::string out = "{\"label\":\"main\",\"key\":";
        json::write_string(out, access->key);
        out += ",\"origin\":";
        json::write_string(out, access->origin);
        out += ",\"address\":";
        json::write_string(out, access->address);
        out += '}';
        return sim::ControlResponse{200, out};
    });
}

}  // namespace corvane::shell
