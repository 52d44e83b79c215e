// The request gate: one request's bytes from the pipe to the bytes of its one answer, through the checks
// in their fixed order (size, format, version, switch, tool and arguments, allowed list, one action at a
// time), the tool run on its own thread with a time limit, and the call log.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "mcp/mcp_unit.h"

namespace corvane::mcp {

// Runs the call on a thread "mcp-tool" and waits for it at most the unit's tool time-out.
ToolResult run_tool_on_worker(const std::shared_ptr<McpUnit>& unit, const ToolCall& call,
                              std::function<void()> on_end = {});

// The answer bytes for one request.
std::string handle_mcp_request(const std::shared_ptr<McpUnit>& unit, std::string_view request);

}  // namespace corvane::mcp
