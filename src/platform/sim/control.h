// The control endpoint of the simulated build: a loopback HTTP listener through which a separate test
// process reads and changes the world and moves the virtual clock. Every request must carry the token
// (header "Authorization: Bearer <token>") that the process writes with the address into the control file
// <sandbox>/control.json, readable by its owner only. The Host and the token are checked before a body is
// read; a repeated Host, Origin or Authorization header is refused.
//
// Routes: GET /world; PATCH /world (a world patch); POST /clock/advance {"ms": N}; GET /clock;
// GET /desk/wallpaper (the wallpaper service as the program sees it); and those added with
// register_control_route.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "result.h"

namespace corvane::platform::sim {

struct ControlRequest {
    std::string method;  // "GET", "POST", "PATCH", ...
    std::string target;  // path and query, e.g. "/world"
    std::string body;
};

struct ControlResponse {
    int status = 200;
    std::string body;  // JSON
};

using ControlRoute = std::function<ControlResponse(const ControlRequest&)>;

// Adds or replaces the handler for a method and path (the target without its query).
void register_control_route(const std::string& method, const std::string& path, ControlRoute route);

// Adds GET /desk/wallpaper: the position, each monitor id the service lists with the rectangle it reports
// (null when the monitor is not on the desktop) and its image, and the log of set calls.
void add_wallpaper_control_routes();

struct ControlEndpoint {
    std::string address;  // "127.0.0.1:PORT"
    std::string token;
    std::string file;  // Linux path of the control file
};

// Open connections the endpoint keeps at most; at the cap the oldest connection that waits for a header
// makes room for a new one, and with none such a new one is closed at once.
inline constexpr std::size_t max_control_connections = 64;

// Starts listening on 127.0.0.1 on a free port; a running endpoint is stopped first. Requests are served
// on the endpoint's own thread. The control file is not written yet: see announce_control_endpoint.
[[nodiscard]] Result<ControlEndpoint> start_control_endpoint();
// Writes the control file, which tells a test process that every route answers: called once all routes
// are registered. Fails when the endpoint is not running or the file cannot be written.
[[nodiscard]] Status announce_control_endpoint();
// Stops listening and deletes the control file.
void stop_control_endpoint();

}  // namespace corvane::platform::sim
