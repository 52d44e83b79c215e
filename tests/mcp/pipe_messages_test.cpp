/*
 * Checks the pipe wire format between bridge and program: write_pipe_answer and read_pipe_response
 * for replies, write_pipe_request and read_pipe_request for tool calls. Writers emit the top-level
 * keys in a fixed order, not sorted, while readers accept any key order and surrounding whitespace
 * but refuse unknown or repeated keys, wrong types and trailing text. What one side writes, the
 * other reads back equal.
 */
#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"
#include "mcp/pipe_messages.h"

namespace corvane::mcp {
namespace {

TEST(McpPipeAnswer, WrittenInDeclaredOrder) {
    PipeReply ok{"Done", std::nullopt, *json::parse(R"({"a":1})"), true};
    EXPECT_EQ(write_pipe_answer(ok), R"({"ok":true,"text":"Done","structured":{"a":1}})");
    EXPECT_EQ(write_pipe_answer(tool_error_reply("notAllowed", "No")), R"({"ok":false,"text":"No","code":"notAllowed"})");
    // The limit is on the encoded bytes: an answer of exactly 65,536 bytes goes out, one more does not.
    const std::string frame = R"({"ok":false,"text":"","code":"x"})";
    // fits makes an answer of exactly kPipeMessageLimit bytes; one character more replaces the
    // whole answer with a fixed tooLarge error instead of cutting the text.
    const std::string fits(kPipeMessageLimit - frame.size(), 'a');
    EXPECT_EQ(write_pipe_answer(tool_error_reply("x", fits)).size(), kPipeMessageLimit);
    EXPECT_EQ(write_pipe_answer(tool_error_reply("x", fits + "a")),
              R"({"ok":false,"text":"The answer is too large to send","code":"tooLarge"})");
}

TEST(McpPipeRequest, ReaderTable) {
    struct Row {
        std::string_view bytes;
        bool ok;
        std::string_view tool = {};
        std::string_view arguments = {};
    };
    // A request is either an object or an array of two or three elements (version, tool,
    // arguments), and missing arguments read as null. The version must be an integer: -1, 1.0 and
    // 4294967296 are refused.
    const Row rows[] = {
        {R"({"v":1,"tool":"get_status"})", true, "get_status", "null"},
        {R"( {"tool":"get_status","arguments":{"a":[1]},"v":1} )", true, "get_status", R"({"a":[1]})"},
        {R"([1,"get_status",{}])", true, "get_status", "{}"},
        {R"([1,"get_status"])", true, "get_status", "null"},
        {R"({"v":1,"tool":"get_status","x":1})", false},
        {R"({"v":1,"tool":"get_status","tool":"list_monitors"})", false},
        {R"({"v":1})", false},
        {R"({"tool":"get_status"})", false},
        {R"({"v":-1,"tool":"get_status"})", false},
        {R"({"v":1.0,"tool":"get_status"})", false},
        {R"({"v":4294967296,"tool":"get_status"})", false},
        {R"({"v":1,"tool":2})", false},
        {R"({"v":1,"tool":"a"} x)", false},
        {R"([1,"a",{},4])", false},
        {R"("get_status")", false},
        {"", false},
    };
    for (const Row& r : rows) {
        auto req = read_pipe_request(r.bytes);
        ASSERT_EQ(req.has_value(), r.ok) << r.bytes;
        if (!req) continue;
        EXPECT_EQ(req->tool, r.tool);
        EXPECT_EQ(json::to_compact(req->arguments), r.arguments);
    }
    // The reader accepts versions other than 1 and reports them in v; refusing them is left to the
    // caller.
    auto v2 = read_pipe_request(R"({"v":2,"tool":"x"})");
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->v, 2u);
}

TEST(McpPipeRequest, WrittenAsTheBridgeSendsIt) {
    EXPECT_EQ(write_pipe_request(ListMonitors{}), R"({"v":1,"tool":"list_monitors","arguments":{}})");
    // A monitor of nullopt is left out of arguments rather than written as null, and argument keys
    // come out sorted (monitor before value).
    EXPECT_EQ(write_pipe_request(SetBrightness{30, std::nullopt}), R"({"v":1,"tool":"set_brightness","arguments":{"value":30}})");
    EXPECT_EQ(write_pipe_request(SetBrightness{30, 2u}),
              R"({"v":1,"tool":"set_brightness","arguments":{"monitor":2,"value":30}})");
    auto back = read_pipe_request(write_pipe_request(SwitchMonitorInput{3, "dp1"}));
    ASSERT_TRUE(back);
    EXPECT_EQ(json::to_compact(back->arguments), R"({"input":"dp1","monitor":3})");
}

TEST(McpPipeResponse, ReaderTable) {
    struct Row {
        std::string_view bytes;
        bool ok;
    };
    const Row rows[] = {
        {R"({"ok":true,"text":"t","structured":{}})", true},
        {R"({"ok":false,"text":"t","code":"busy"})", true},
        {R"({"ok":false,"text":"t"})", true},
        {R"( {"text":"t","ok":true,"structured":{"a":1}} )", true},
        {R"({"ok":true,"text":"t"})", false},                     // ok without a structured value
        {R"({"ok":true,"text":"t","structured":[1]})", false},    // not an object
        {R"({"ok":false,"text":"t","extra":1})", false},
        {R"({"ok":false,"ok":false,"text":"t"})", false},
        {R"({"ok":"false","text":"t"})", false},
        {R"({"ok":false})", false},
        {R"({"ok":false,"text":"t"}{})", false},
        {"", false},
    };
    // Only acceptance is checked per row; the round trip below checks content.
    for (const Row& r : rows)
        EXPECT_EQ(read_pipe_response(r.bytes).has_value(), r.ok) << r.bytes;
    // What the program writes, the bridge reads back unchanged.
    const PipeReply reply{"x", std::nullopt, *json::parse(R"({"b":[1,{"c":null}]})"), true};
    // PipeReply compares equal after a write and a read, nested structured value included.
    EXPECT_EQ(read_pipe_response(write_pipe_answer(reply)), reply);
}

}  // namespace
}  // namespace corvane::mcp
