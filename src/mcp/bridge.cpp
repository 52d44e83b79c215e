/*
 * Runs the bridge process. It takes over the standard streams and says it is ready on standard
 * error. It then wraps the platform's read, write and flush calls as BridgeStreams that turn their
 * errors into text, and hands each tool call the loop has checked to the pipe client.
 */
#include "mcp/bridge.h"

#include <fmt/format.h>

#include "mcp/pipe_client.h"
#include "platform/std_streams.h"

namespace corvane::mcp {

int run_mcp_bridge() {
    platform::take_std_streams();
    const auto error_line = [](std::string_view text) {
        std::string out(text);
        out += '\n';
        platform::write_std_error(out);
    };
    error_line(fmt::format("Tessaly MCP bridge {}: ready", kBridgeVersion));
    BridgeStreams streams;
    streams.read = [](char* data, std::size_t size) -> Result<std::size_t> {
        auto n = platform::read_std_input(data, size);
        if (!n) return fail(n.error().text());
        return *n;
    };
    streams.write = [](std::string_view bytes) -> Status {
        if (auto w = platform::write_std_output(bytes); !w) return fail(w.error().text());
        return {};
    };
    streams.flush = []() -> Status {
        if (auto f = platform::flush_std_output(); !f) return fail(f.error().text());
        return {};
    };
    streams.error_line = error_line;
    // One LaunchMemory outlives every tool call, and each call is given this same one by
    // reference.
    LaunchMemory launch;
    return run_bridge_loop(streams, [&](const ToolCall& call) { return call_tool_over_pipe(call, launch, error_line); });
}

}  // namespace corvane::mcp
