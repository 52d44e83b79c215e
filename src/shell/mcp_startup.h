// The MCP unit's place in the program: the tools it runs through the program's subsystems and the
// command executor, its page commands, its start with the other servers and its exit step.
#pragma once

namespace corvane::shell {

struct App;

// Fills the unit's hooks, sets the exit step and starts the pipe server when MCP is on.
void start_mcp_at_startup(App& app);

}  // namespace corvane::shell
