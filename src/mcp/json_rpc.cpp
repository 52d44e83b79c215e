/*
 * Answers one JSON-RPC message per line of standard input. run_bridge_loop cuts the input into
 * lines within kLineLimit and gives each line to handle_bridge_line. That function checks parse,
 * jsonrpc, method, id and params in that order, then answers ping, initialize, tools/list or
 * tools/call. Each answer line is written and flushed before the next read. A tool call's
 * arguments are checked by validate_tool_call before the caller sees them, and refused arguments
 * become a tool result with isError rather than a protocol error. Notifications and messages
 * without a method get no answer.
 */
#include "mcp/json_rpc.h"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "text/unicode.h"

namespace corvane::mcp {
namespace {

using json::Object;
using json::Value;

// Sent to the client as the instructions of every initialize result.
constexpr std::string_view kInstructions =
    "Tessaly manages the monitors and window layouts of this Windows PC. Use list_monitors and list_profiles "
    "first: monitors are numbered 1, 2, 3 \u2026 from the left, and profile names must match exactly. Action "
    "tools only work when the user has allowed them in Tessaly > Settings > MCP; if a tool is not allowed, tell "
    "the user where to turn it on. A display profile change reverts after 15 seconds unless the user clicks "
    "Keep in Tessaly.";

// Newest first, because negotiate_protocol_version answers any unlisted request with element 0.
constexpr std::array<std::string_view, 4> kProtocolVersions = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                               "2024-11-05"};

// Removes white space and byte order marks at both ends, as often as they come.
std::string_view trim_line(std::string_view text) {
    // Loops until a pass changes nothing, so a mark behind white space also goes. For a mark, a
    // space, then "{", the first pass removes the mark and the second removes the space.
    while (true) {
        std::string_view t = trim_white_space(text);
        bool changed = t.size() != text.size();
        while (t.size() >= 3 && t.substr(0, 3) == "\xEF\xBB\xBF") {
            t.remove_prefix(3);
            changed = true;
        }
        while (t.size() >= 3 && t.substr(t.size() - 3) == "\xEF\xBB\xBF") {
            t.remove_suffix(3);
            changed = true;
        }
        text = t;
        if (!changed) return text;
    }
}

// Only strings and integers count as ids; any other id is answered with id null.
bool valid_id(const Value& id) { return id.is_string() || id.is_integer(); }

// Linear search for the first member with the key, or null when there is none; the pointer lives
// as long as the object.
const Value* member(const Object& o, std::string_view key) {
    for (const auto& [k, v] : o)
        if (k == key) return &v;
    return nullptr;
}

// listChanged false tells the client the tool list does not change while the bridge runs.
Value initialize_result(std::string_view requested) {
    return Object{{"capabilities", Object{{"tools", Object{{"listChanged", false}}}}},
                  {"instructions", kInstructions},
                  {"protocolVersion", negotiate_protocol_version(requested)},
                  {"serverInfo", Object{{"name", "tessaly"}, {"title", "Tessaly"}, {"version", kBridgeVersion}}}};
}

}  // namespace

// Keys are sorted on the whole line, result included. write_jsonrpc_error skips this because its
// literal already puts error, id and jsonrpc, and code and message, in byte order.
std::string write_jsonrpc_result(const Value& id, Value result) {
    Value line = Object{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
    sort_object_keys(line);
    return json::to_compact(line);
}

std::string write_jsonrpc_error(const Value& id, int code, std::string_view message) {
    Value line = Object{{"error", Object{{"code", code}, {"message", message}}}, {"id", id}, {"jsonrpc", "2.0"}};
    return json::to_compact(line);
}

std::string_view negotiate_protocol_version(std::string_view requested) {
    for (std::string_view v : kProtocolVersions)
        if (v == requested) return v;
    return kProtocolVersions[0];
}

// A failed reply is still a JSON-RPC result, with isError true and its text as the only content.
// structuredContent is added only when the reply is ok and its structured value is an object, so
// an array or a scalar is dropped.
Value build_tool_result(const PipeReply& reply) {
    Object result{{"content", json::Array{Object{{"text", reply.text}, {"type", "text"}}}}, {"isError", !reply.ok}};
    if (reply.ok && reply.structured && reply.structured->is_object())
        result.emplace_back("structuredContent", *reply.structured);
    return Value(std::move(result));
}

std::optional<std::string> handle_bridge_line(std::string_view content, const ToolCaller& call_tool) {
    // The content goes through decode_utf8 and encode_utf8, so the parser sees the re-encoded text
    // rather than the raw bytes.
    const std::string decoded = encode_utf8(decode_utf8(content));
    const std::string_view text = trim_line(decoded);
    // A blank line, or one holding only marks and white space, gets no answer.
    if (text.empty()) return std::nullopt;

    auto parsed = json::parse_unique_keys(text);
    // The error carries id null because no id can be read from text that does not parse.
    if (!parsed) return write_jsonrpc_error(nullptr, -32700, "Parse error");
    if (parsed->is_array()) return write_jsonrpc_error(nullptr, -32600, "Batch requests are not supported");
    if (!parsed->is_object()) return write_jsonrpc_error(nullptr, -32600, "Invalid Request");
    const Object& msg = parsed->as_object();

    const Value* id_member = member(msg, "id");
    const bool has_id = id_member != nullptr;
    // has_id records only that the member is there. id holds the member only when it is valid, so
    // the errors before the id check echo a usable id or null.
    const Value id = has_id && valid_id(*id_member) ? *id_member : Value(nullptr);

    // This check runs before the method check, so a client response that lacks "2.0" is still
    // answered with an error.
    const Value* jsonrpc = member(msg, "jsonrpc");
    if (!jsonrpc || !jsonrpc->is_string() || jsonrpc->as_string() != "2.0")
        return write_jsonrpc_error(id, -32600, "Invalid Request: jsonrpc must be \"2.0\"");

    const Value* method = member(msg, "method");
    if (!method) {
        // A message with an id, no method and a result or error is taken as a response, and it
        // gets no answer.
        if (has_id && (member(msg, "result") || member(msg, "error"))) return std::nullopt;
        return write_jsonrpc_error(id, -32600, "Invalid Request");
    }
    if (!method->is_string()) {
        // A notification is never answered, even when its method is not a string.
        if (!has_id) return std::nullopt;
        return write_jsonrpc_error(id, -32600, "Invalid Request: method must be a string");
    }
    // Any notification, whether its method is known or not, ends here silently. A request's
    // invalid id is reported with id null rather than echoed.
    if (!has_id) return std::nullopt;
    if (!valid_id(*id_member))
        return write_jsonrpc_error(nullptr, -32600, "Invalid Request: id must be a string or an integer");

    const Value* params = member(msg, "params");
    // An explicit null params counts as absent, so initialize with null params fails only for its
    // missing protocolVersion.
    if (params && params->is_null()) params = nullptr;
    if (params && !params->is_object())
        return write_jsonrpc_error(id, -32602, "Invalid params: params must be an object");

    const std::string& name = method->as_string();
    if (name == "ping") return write_jsonrpc_result(id, Object{});
    if (name == "initialize") {
        // Any string is accepted and negotiated, so an unknown version gets the newest listed one.
        const Value* version = params ? params->find("protocolVersion") : nullptr;
        if (!version || !version->is_string())
            return write_jsonrpc_error(id, -32602, "Invalid params: protocolVersion is required");
        return write_jsonrpc_result(id, initialize_result(version->as_string()));
    }
    if (name == "tools/list") return write_jsonrpc_result(id, build_tools_list());
    if (name == "tools/call") {
        const Value* tool = params ? params->find("name") : nullptr;
        if (!tool || !tool->is_string()) return write_jsonrpc_error(id, -32602, "Invalid params: name is required");
        // arguments may be absent (a null pointer); validate_tool_call decides whether that is
        // allowed.
        const Value* arguments = params->find("arguments");
        ToolCheck check = validate_tool_call(tool->as_string(), arguments);
        // An unknown name is a protocol error, -32602. Bad arguments for a known tool come back as
        // a tool result with isError and the message.
        if (std::holds_alternative<UnknownTool>(check)) return write_jsonrpc_error(id, -32602, "Unknown tool");
        if (auto* invalid = std::get_if<InvalidArguments>(&check))
            return write_jsonrpc_result(
                id, build_tool_result(tool_error_reply("invalid", "Invalid arguments: " + invalid->message)));
        // Only a call that passed validate_tool_call reaches call_tool, and its reply, ok or not,
        // is sent as a result.
        return write_jsonrpc_result(id, build_tool_result(call_tool(std::get<ToolCall>(check))));
    }
    return write_jsonrpc_error(id, -32601, "Method not found");
}

// Reads in 64 KiB chunks and gathers them into lines. A line is answered once its LF arrives, or
// at the end of input when it has none. Any failed read, write or flush ends the loop with 1.
int run_bridge_loop(const BridgeStreams& streams, const ToolCaller& call_tool) {
    std::vector<char> chunk(65536);
    std::string line;
    bool discarding = false;  // the rest of an overlong line is being skipped
    std::optional<std::string> failure;

    // nullopt writes nothing. Otherwise the line and its LF are written and flushed at once, so
    // the client has each answer before the next read.
    const auto answer = [&](const std::optional<std::string>& text) {
        if (!text) return true;
        std::string out = *text;
        out += '\n';
        if (auto w = streams.write(out); !w) {
            failure = w.error();
            return false;
        }
        if (auto f = streams.flush(); !f) {
            failure = f.error();
            return false;
        }
        return true;
    };
    // An overlong line is answered like a parse error with id null, since its id is never read.
    const auto too_large = [&] {
        return answer(write_jsonrpc_error(nullptr, -32700, "Parse error: message too large"));
    };
    const auto finish_line = [&] {
        std::string_view content = line;
        // Strips every trailing CR and LF, so content of exactly kLineLimit bytes followed by CRLF
        // fits in kLineHeld and is still handled.
        while (!content.empty() && (content.back() == '\n' || content.back() == '\r'))
            content.remove_suffix(1);
        // For example, 1048577 bytes plus LF make 1048578, which is within kLineHeld, so they are
        // held and then refused here by kLineLimit.
        const bool ok = content.size() > kLineLimit ? too_large() : answer(handle_bridge_line(content, call_tool));
        line.clear();
        return ok;
    };

    while (!failure) {
        auto n = streams.read(chunk.data(), chunk.size());
        if (!n) {
            failure = n.error();
            break;
        }
        // At the end of input, a line still being skipped gets its too-large answer and an
        // unterminated last line is answered, before the loop exits with 0.
        if (*n == 0) {
            if (discarding) {
                if (!too_large()) break;
            } else if (!line.empty()) {
                if (!finish_line()) break;
            }
            streams.error_line("Tessaly MCP bridge: input closed, exiting");
            return 0;
        }
        std::string_view data(chunk.data(), *n);
        while (!data.empty() && !failure) {
            const std::size_t lf = data.find('\n');
            // take includes the LF, so each pass consumes either one line's end or the rest of the
            // chunk.
            const std::size_t take = lf == std::string_view::npos ? data.size() : lf + 1;
            // While discarding, bytes are dropped up to the LF that ends the overlong line, which
            // then gets its single error answer.
            if (discarding) {
                if (lf != std::string_view::npos) {
                    discarding = false;
                    if (!too_large()) break;
                }
            } else if (line.size() + take > kLineHeld) {
                // The line reaches kLineHeld + 1 bytes: drop what is held and skip to its end.
                line.clear();
                // For example, 1048577 content bytes plus CRLF make 1048579, which is over
                // kLineHeld. Without an LF in this chunk, the skipping goes on into later reads.
                if (lf == std::string_view::npos) {
                    discarding = true;
                } else if (!too_large()) {
                    break;
                }
            } else {
                line.append(data.substr(0, take));
                if (lf != std::string_view::npos && !finish_line()) break;
            }
            data.remove_prefix(take);
        }
    }
    // Reached only with failure set: too_large and answer return false only after setting it.
    streams.error_line(fmt::format("Tessaly MCP bridge: stdio error: {}", *failure));
    return 1;
}

}  // namespace corvane::mcp
