#include "shell/sim/standin_routes.h"

#include <array>
#include <limits>
#include <optional>
#include <utility>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/sim/control.h"

namespace corvane::shell {
namespace {

// Both strings are JSON-escaped: (404, "There is no such window.", "noWindow") gives
// {"error":"There is no such window.","code":"noWindow"}.
platform::sim::ControlResponse control_error(int status, std::string_view message, std::string_view code) {
    std::string out = "{\"error\":";
    json::write_string(out, message);
    out += ",\"code\":";
    json::write_string(out, code);
    out += '}';
    return {status, out};
}

// {"label", "x", "y", "width", "height"}: whole numbers, the width and height above 0.
std::optional<std::pair<std::string, std::array<std::int32_t, 4>>> read_place(const std::string& body) {
    // A parse failure, a body that is not an object, or a label that is not a string all give
    // none.
    auto doc = json::parse(body);
    const json::Value* label = doc && doc->is_object() ? doc->find("label") : nullptr;
    if (!label || !label->is_string()) return std::nullopt;
    std::array<std::int32_t, 4> place{};
    const char* keys[] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const json::Value* v = doc->find(keys[i]);
        if (!v || v->kind() != json::Kind::integer) return std::nullopt;
        // Each value must fit in int32, and width and height (indices 2 and 3) must also be at
        // least 1: x = -20 passes, width = 0 fails.
        const std::int64_t n = v->as_i64();
        if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max() ||
            (i >= 2 && n <= 0))
            return std::nullopt;
        place[i] = static_cast<std::int32_t>(n);
    }
    return std::pair{label->as_string(), place};
}

}  // namespace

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
    // The user moving or resizing a window: the browser that shows it tells the stand-in nothing, so a
    // test process says it here.
    sim::register_control_route("POST", "/shell/windows/place", [handle, not_running](const sim::ControlRequest& req) {
        auto place = read_place(req.body);
        if (!place)
            return control_error(400,
                                 "The body must be {\"label\", \"x\", \"y\", \"width\", \"height\"} with whole "
                                 "numbers, the width and height above 0.",
                                 "badPlace");
        auto found = change_standin_window(handle, place->first, [&](WindowRecord& w) {
            w.x = place->second[0];
            w.y = place->second[1];
            w.width = place->second[2];
            w.height = place->second[3];
        });
        if (!found) return not_running();
        if (!*found) return control_error(404, "There is no such window.", "noWindow");
        return sim::ControlResponse{200, windows_to_json(*standin_window_list(handle))};
    });
    // The address of an open small window, fragment included, as its browser would load it.
    sim::register_control_route("POST", "/shell/windows/address", [handle, not_running](const sim::ControlRequest& req) {
        auto body = json::parse(req.body);
        const json::Value* label = body ? body->find("label") : nullptr;
        if (!label || !label->is_string())
            return control_error(400, "The body must be {\"label\"}.", "badLabel");
        auto windows = standin_window_list(handle);
        if (!windows) return not_running();
        auto access = window_access(handle, label->as_string());
        if (!access) return control_error(404, "There is no such window.", "noWindow");
        std::string address = access->address;
        // An empty fragment adds nothing; fragment "a=1" turns .../index.html into
        // .../index.html#a=1.
        for (const WindowRecord& w : *windows)
            if (w.label == label->as_string() && !w.fragment.empty()) address += "#" + w.fragment;
        std::string out = "{\"address\":";
        json::write_string(out, address);
        out += '}';
        return sim::ControlResponse{200, out};
    });
    // The user clicking into a window, or elsewhere ({"label": ""}): the window that had the focus loses it.
    sim::register_control_route("POST", "/shell/windows/focus", [handle, not_running](const sim::ControlRequest& req) {
        auto body = json::parse(req.body);
        const json::Value* label = body ? body->find("label") : nullptr;
        if (!label || !label->is_string())
            return control_error(400, "The body must be {\"label\"} (empty: no window of the program).", "badLabel");
        auto windows = standin_window_list(handle);
        if (!windows) return not_running();
        const std::string& to = label->as_string();
        // An empty label stands for a click outside the program, so it needs no matching window.
        bool found = to.empty();
        for (const WindowRecord& w : *windows)
            if (w.label == to) found = true;
        if (!found) return control_error(404, "There is no such window.", "noWindow");
        // The focus is cleared from the other focused windows first and then set on the target, so
        // the target ends up the only focused window of the list read above.
        for (const WindowRecord& w : *windows)
            if (w.focused && w.label != to)
                (void)change_standin_window(handle, w.label, [](WindowRecord& r) { r.focused = false; });
        if (!to.empty()) (void)change_standin_window(handle, to, [](WindowRecord& r) { r.focused = true; });
        return sim::ControlResponse{200, windows_to_json(*standin_window_list(handle))};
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
