// The stdio bridge: the process an AI client starts with "--mcp", JSON-RPC on the standard streams and
// each valid tool call sent to the running program over its pipe.
#pragma once

#include "mcp/json_rpc.h"

namespace corvane::mcp {

// The whole bridge process on the standard streams with the pipe client; gives the exit code.
int run_mcp_bridge();

}  // namespace corvane::mcp
