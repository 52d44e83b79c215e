// The bridge's JSON-RPC side: lines of standard input read within their limit, each message answered
// (initialize, ping and tools/list from the tool table, tools/call checked and handed to a caller) and the
// answer lines written. No state survives from one line to the next. Pure: the streams are given.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "mcp/pipe_messages.h"
#include "mcp/tool_table.h"
#include "result.h"

namespace corvane::mcp {

// A line's content (without its line end) may hold this many bytes; while a line is read, at most
// kLineHeld bytes of it (content, CR and LF) are kept.
inline constexpr std::size_t kLineLimit = 1048576;
inline constexpr std::size_t kLineHeld = kLineLimit + 2;

inline constexpr std::string_view kBridgeVersion = TESSALY_VERSION;

using ToolCaller = std::function<PipeReply(const ToolCall&)>;

// {"id":id,"jsonrpc":"2.0","result":result} with every object's keys in byte order.
std::string write_jsonrpc_result(const json::Value& id, json::Value result);
// {"error":{"code":code,"message":message},"id":id,"jsonrpc":"2.0"}.
std::string write_jsonrpc_error(const json::Value& id, int code, std::string_view message);
// The requested version when it is one this bridge speaks, else the newest.
std::string_view negotiate_protocol_version(std::string_view requested);
// The MCP tool result of an answer: content with its text, isError, and structuredContent when the
// answer is ok and carries an object.
json::Value build_tool_result(const PipeReply& reply);

// The answer line of one line's content (line end already removed), or none when it gets no answer.
std::optional<std::string> handle_bridge_line(std::string_view content, const ToolCaller& call_tool);

// The streams the loop runs on.
struct BridgeStreams {
    std::function<Result<std::size_t>(char*, std::size_t)> read;  // 0: end of input; errors as the system says them
    std::function<Status(std::string_view)> write;                // standard output
    std::function<Status()> flush;
    std::function<void(std::string_view)> error_line;  // standard error, one line without its end
};

// Reads lines until the end of input (0) or a stream error (1), answering each line.
int run_bridge_loop(const BridgeStreams& streams, const ToolCaller& call_tool);

}  // namespace corvane::mcp
