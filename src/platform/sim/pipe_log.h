// The messages this process wrote and read on named pipes, newest last, for tests: GET /pipes on the
// control endpoint gives [{"dir": "serverIn"|"serverOut"|"clientIn"|"clientOut", "bytes": text}].
#pragma once

#include <string_view>

#include "json/value.h"

namespace corvane::platform::sim {

void record_pipe_message(std::string_view dir, std::string_view bytes);
json::Value pipe_log_json();
void clear_pipe_log();
// Adds GET /pipes and DELETE /pipes to the control endpoint.
void register_pipe_control_routes();

}  // namespace corvane::platform::sim
