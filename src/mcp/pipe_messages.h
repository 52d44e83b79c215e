// The two messages of an MCP pipe connection: the request a bridge sends and the one answer the program
// gives, with their readers, writers and size limits. Pure: no platform use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "mcp/tool_table.h"
#include "result.h"

namespace corvane::mcp {

// Largest request and largest answer, in bytes.
inline constexpr std::size_t kPipeMessageLimit = 65536;

struct PipeRequest {
    std::uint32_t v = 1;
    std::string tool;
    json::Value arguments;  // null when the request had none
};

// An answer in memory. An error reply has ok false, a code, the message as text and no structured value.
struct PipeReply {
    std::string text;
    std::optional<std::string> code;
    std::optional<json::Value> structured;
    bool ok = false;
    bool operator==(const PipeReply&) const = default;
};

// {ok false, code, text = message, no structured value}.
PipeReply tool_error_reply(std::string_view code, std::string_view message);

// The bytes of one answer message: {"ok":..,"text":..[,"structured":..][,"code":..]} in that order; an
// answer over the limit becomes the "tooLarge" answer.
std::string write_pipe_answer(const PipeReply& reply);

// Reads a request: an object with "v", "tool" and optional "arguments" (no other or repeated key), or the
// array [v, tool, arguments]; white space around it only. Fails with the reader's text.
[[nodiscard]] Result<PipeRequest> read_pipe_request(std::string_view bytes);

// The compact request for a call: {"v":1,"tool":..,"arguments":{..}}.
std::string write_pipe_request(const ToolCall& call);

// Reads an answer as the bridge does: "ok" and "text" required, "code" and "structured" optional, nothing
// else; an ok answer must carry an object. Fails with the reader's text.
[[nodiscard]] Result<PipeReply> read_pipe_response(std::string_view bytes);

}  // namespace corvane::mcp
