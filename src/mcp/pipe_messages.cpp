/*
 * Reads and writes the two JSON messages of a pipe connection, using a streaming reader that
 * refuses repeated keys. A request is read either as an object or as a positional array. Small
 * helpers check each field's type before reading it, and read_pipe_request then requires that only
 * white space follows. Answers are written by hand in a fixed key order and become a "tooLarge"
 * error when over kPipeMessageLimit. read_pipe_response accepts exactly the keys write_pipe_answer
 * can produce.
 */
#include "mcp/pipe_messages.h"

#include <fmt/format.h>

#include <limits>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

namespace corvane::mcp {
namespace {

using json::Reader;
using json::Value;

Result<std::uint32_t> read_u32(Reader& r) {
    auto n = r.read_number();
    if (!n) return fail(n.error());
    // Only the integer kind from 0 to 4294967295 is accepted, so -1, 2^32 or a number of another
    // kind fails. The message names v, since v is this helper's only use.
    if (n->kind == json::Kind::integer && n->i >= 0 && n->i <= std::numeric_limits<std::uint32_t>::max())
        return static_cast<std::uint32_t>(n->i);
    return fail(r.error("v must be an unsigned 32-bit integer"));
}

Result<std::string> read_text(Reader& r, std::string_view key) {
    // Peeks first, so a value that is not a string fails with a message naming the key rather than
    // the reader's own text.
    if (r.peek() != json::Next::string) return fail(r.error(fmt::format("{} must be a string", key)));
    return r.read_string();
}

Result<PipeRequest> read_request_array(Reader& r) {
    if (auto s = r.begin_array(); !s) return fail(s.error());
    PipeRequest req;
    std::size_t count = 0;
    while (true) {
        auto more = r.next_element();
        if (!more) return fail(more.error());
        if (!*more) break;
        // Position decides the field: 0 is v, 1 is tool, 2 is arguments, and a fourth element
        // fails. [1,"x"] is a request with null arguments; [1] fails the check below.
        switch (count++) {
            case 0: {
                auto v = read_u32(r);
                if (!v) return fail(v.error());
                req.v = *v;
                break;
            }
            case 1: {
                auto t = read_text(r, "tool");
                if (!t) return fail(t.error());
                req.tool = std::move(*t);
                break;
            }
            case 2: {
                auto a = r.read_value();
                if (!a) return fail(a.error());
                req.arguments = std::move(*a);
                break;
            }
            default:
                return fail(r.error("a request has at most three values"));
        }
    }
    if (count < 2) return fail(r.error("a request needs v and tool"));
    return req;
}

Result<PipeRequest> read_request_object(Reader& r) {
    if (auto s = r.begin_object(); !s) return fail(s.error());
    PipeRequest req;
    bool have_v = false, have_tool = false, have_arguments = false;
    while (true) {
        auto key = r.next_key();
        if (!key) return fail(key.error());
        if (!*key) break;
        // Each known key is taken once. A second copy, like any other key, ends reading with the
        // error below.
        if (**key == "v" && !have_v) {
            auto v = read_u32(r);
            if (!v) return fail(v.error());
            req.v = *v;
            have_v = true;
        } else if (**key == "tool" && !have_tool) {
            auto t = read_text(r, "tool");
            if (!t) return fail(t.error());
            req.tool = std::move(*t);
            have_tool = true;
        } else if (**key == "arguments" && !have_arguments) {
            auto a = r.read_value();
            if (!a) return fail(a.error());
            req.arguments = std::move(*a);
            have_arguments = true;
        } else {
            return fail(r.error("unknown or repeated key \"" + **key + "\""));
        }
    }
    // arguments may be missing and stays at its default, but v and tool may not.
    if (!have_v) return fail(r.error("missing v"));
    if (!have_tool) return fail(r.error("missing tool"));
    return req;
}

}  // namespace

PipeReply tool_error_reply(std::string_view code, std::string_view message) {
    // Fields go in member order: text gets the message, code gets the code, there is no structured
    // value, and ok is false.
    return PipeReply{std::string(message), std::string(code), std::nullopt, false};
}

std::string write_pipe_answer(const PipeReply& reply) {
    std::string out = "{\"ok\":";
    out += reply.ok ? "true" : "false";
    out += ",\"text\":";
    json::write_string(out, reply.text);
    // structured is written before code, and each appears only when set.
    if (reply.structured) {
        out += ",\"structured\":";
        json::write_value(out, *reply.structured);
    }
    if (reply.code) {
        out += ",\"code\":";
        json::write_string(out, *reply.code);
    }
    out += '}';
    if (out.size() <= kPipeMessageLimit) return out;
    // The replacement answer is small, so the recursion ends after one step with an answer within
    // the limit.
    return write_pipe_answer(tool_error_reply("tooLarge", "The answer is too large to send"));
}

Result<PipeRequest> read_pipe_request(std::string_view bytes) {
    Reader r(bytes, json::RepeatedKeys::refuse);
    Result<PipeRequest> req = fail("");
    // The first token picks the object or array form; anything else is refused before reading.
    switch (r.peek()) {
        case json::Next::object:
            req = read_request_object(r);
            break;
        case json::Next::array:
            req = read_request_array(r);
            break;
        default:
            return fail(r.error("a request must be a JSON object"));
    }
    if (!req) return req;
    // finish fails when anything but white space follows the request.
    if (auto end = r.finish(); !end) return fail(end.error());
    return req;
}

std::string write_pipe_request(const ToolCall& call) {
    // The version is always 1 and the output has no spaces; tool_call_name and tool_call_arguments
    // supply the rest.
    std::string out = "{\"v\":1,\"tool\":";
    json::write_string(out, tool_call_name(call));
    out += ",\"arguments\":";
    json::write_value(out, tool_call_arguments(call));
    out += '}';
    return out;
}

Result<PipeReply> read_pipe_response(std::string_view bytes) {
    Reader r(bytes, json::RepeatedKeys::refuse);
    if (r.peek() != json::Next::object) return fail(r.error("an answer must be a JSON object"));
    if (auto s = r.begin_object(); !s) return fail(s.error());
    PipeReply reply;
    bool have_ok = false, have_text = false, have_code = false, have_structured = false;
    while (true) {
        auto key = r.next_key();
        if (!key) return fail(key.error());
        if (!*key) break;
        const std::string& k = **key;
        if (k == "ok" && !have_ok) {
            // ok must be a JSON boolean, not 0 or a string.
            if (r.peek() != json::Next::boolean) return fail(r.error("ok must be a boolean"));
            auto b = r.read_bool();
            if (!b) return fail(b.error());
            reply.ok = *b;
            have_ok = true;
        } else if (k == "text" && !have_text) {
            auto t = read_text(r, "text");
            if (!t) return fail(t.error());
            reply.text = std::move(*t);
            have_text = true;
        } else if (k == "code" && !have_code) {
            auto t = read_text(r, "code");
            if (!t) return fail(t.error());
            reply.code = std::move(*t);
            have_code = true;
        } else if (k == "structured" && !have_structured) {
            auto v = r.read_value();
            if (!v) return fail(v.error());
            reply.structured = std::move(*v);
            have_structured = true;
        } else {
            return fail(r.error("unknown or repeated key \"" + k + "\""));
        }
    }
    // Trailing bytes are checked before the required keys, so their error comes first.
    if (auto end = r.finish(); !end) return fail(end.error());
    if (!have_ok || !have_text) return fail("an answer needs ok and text");
    // A not-ok answer may leave out structured, but an ok one needs an object there, so
    // {"ok":true,"text":""} fails.
    if (reply.ok && (!reply.structured || !reply.structured->is_object()))
        return fail("an ok answer must carry an object");
    return reply;
}

}  // namespace corvane::mcp
