// The control endpoint of the simulated build: a loopback HTTP listener through which a separate test
// process reads and changes the world and moves the virtual clock. Every request must carry the token
// (header "Authorization: Bearer <token>") that the process writes with the address into the control file
// <sandbox>/control.json, readable by its owner only.
//
// Routes: GET /world; PATCH /world (a world patch); POST /clock/advance {"ms": N}; GET /clock; and those
// added with register_control_route.
#pragma once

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

struct ControlEndpoint {
    std::string address;  // "127.0.0.1:PORT"
    std::string token;
    std::string file;  // Linux path of the control file
};

// Starts listening on 127.0.0.1 on a free port and writes the control file; a running endpoint is
// stopped first. Requests are served on the endpoint's own thread.
[[nodiscard]] Result<ControlEndpoint> start_control_endpoint();
// Stops listening and deletes the control file.
void stop_control_endpoint();

}  // namespace corvane::platform::sim
