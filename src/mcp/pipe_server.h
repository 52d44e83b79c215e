// The MCP pipe server of the running program: the per-user pipe with up to four instances, an accept
// thread "mcp-pipe", one thread "mcp-conn" per client (at most four handled at once), each connection
// one request and one answer from the request gate.
#pragma once

#include <memory>

#include "mcp/mcp_unit.h"
#include "mcp/pipe_io.h"

namespace corvane::mcp {

// Brings the server in line with the settings: stops it when MCP is off, starts it when it is on and
// not running (a start failure shows in the status), leaves a running server alone.
void start_mcp_server(const std::shared_ptr<McpUnit>& unit);
// Stops a running server (a pending wait for a client ends at once; connections finish on their own) and
// clears the status.
void stop_mcp_server(const std::shared_ptr<McpUnit>& unit);

// One pipe instance made the way the server makes every instance; the failure as an HRESULT.
[[nodiscard]] Result<platform::Pipe> create_mcp_pipe(const PipeIdentity& identity, bool first_instance,
                                                     std::int32_t* hresult);

// The body of one connection thread.
void handle_mcp_connection(const std::shared_ptr<McpUnit>& unit, platform::Pipe pipe);

}  // namespace corvane::mcp
