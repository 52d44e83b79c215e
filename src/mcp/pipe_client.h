// The bridge's side of the pipe: one tool call sent to the running program and its answer read back,
// with the program started ("--mcp-launch") when nobody serves the pipe and its settings file allows MCP.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "mcp/pipe_messages.h"
#include "mcp/tool_table.h"
#include "platform/clock.h"
#include "platform/pipes.h"
#include "result.h"

namespace corvane::mcp {

// The last launch attempt of this bridge; kept for its whole run.
struct LaunchMemory {
    std::optional<platform::MonoTime> last_attempt;
};

using ErrorLine = std::function<void(std::string_view)>;

struct NobodyListening {};
struct ConnectFailed {
    std::string text;
};
using PipeConnection = std::variant<platform::Pipe, NobodyListening, ConnectFailed>;

// Opens the pipe (at most 4 tries while it is busy) and checks that its server runs as this user.
PipeConnection connect_mcp_pipe(std::string_view name);
// Sends the request and reads the one answer.
PipeReply exchange_pipe_message(platform::Pipe& pipe, std::string_view request, const ErrorLine& error_line);
// Whether the settings file turns MCP on: com.oskamere.corvane\settings.json in the user's roaming
// application-data folder (the known folder, as the program finds it), whose "mcp" member has "enabled": true.
bool mcp_enabled_in_settings_file();
// Starts the program with the single argument "--mcp-launch", null streams, in its own folder.
[[nodiscard]] platform::OsStatus spawn_app_for_mcp(const std::string& exe, std::uint32_t creation_flags);
// The whole call: never fails, every failure is an answer that is not ok.
PipeReply call_tool_over_pipe(const ToolCall& call, LaunchMemory& launch, const ErrorLine& error_line);

}  // namespace corvane::mcp
