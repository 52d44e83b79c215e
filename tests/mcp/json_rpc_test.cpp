/*
 * Drives the MCP bridge's JSON-RPC side through tables. handle_bridge_line turns one input line
 * into an optional answer line and calls the tool caller for tools/call. run_bridge_loop reads
 * lines from a stream, answers each one, and returns an exit code. The echo caller hands back the
 * pipe request it was given, so an expected answer shows exactly what the bridge would send over
 * the pipe. A local harness feeds the loop from a string in chosen chunk sizes, can make writes
 * fail after a count, and records the output and error lines for comparison.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "json/writer.h"
#include "mcp/json_rpc.h"

namespace corvane::mcp {
namespace {

// A caller that answers every call with its own request, so that the table sees what would be sent.
PipeReply echo(const ToolCall& call) {
    // The request text becomes the reply text, and the reply is ok with an object whose keys are
    // given z before a; the expected structuredContent lists them a before z.
    return PipeReply{write_pipe_request(call), std::nullopt, json::Object{{"z", 1}, {"a", 2}}, true};
}

// Each row pairs one input line with the exact compact answer; every expected envelope lists its
// keys alphabetically (error or result, id, jsonrpc).
TEST(McpBridgeLine, JsonRpcTable) {
    struct Row {
        std::string_view line;
        std::string_view answer;  // empty: no answer
    };
    // Rows cover, in turn: ids of number, negative and string kind with params null or an object;
    // a batch array, refused as a whole; non-object JSON; unparsable or trailing text (-32700);
    // lines of only blanks or of only the listed bytes, which give no answer; ids of 1.5 or null,
    // answered with id null; responses carrying result or error, which are swallowed; a missing
    // method or a wrong jsonrpc, which still echo a valid id; notifications, which never get an
    // answer even when malformed; and per-method param checks.
    const Row rows[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":-7,"method":"ping","params":null})", R"({"id":-7,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":"abc","method":"ping","params":{"x":1}})", R"({"id":"abc","jsonrpc":"2.0","result":{}})"},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
         R"({"error":{"code":-32600,"message":"Batch requests are not supported"},"id":null,"jsonrpc":"2.0"})"},
        {R"("hello")", R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {"42", R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {"{", R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"} x)", R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {"   ", ""},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF \xE3\x80\x80", ""},
        {"\xEF\xBB\xBF{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\xC2\xA0", R"({"id":2,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid Request: id must be a string or an integer"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid Request: id must be a string or an integer"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":3,"result":{}})", ""},
        {R"({"jsonrpc":"2.0","id":3,"error":{"code":1}})", ""},
        {R"({"jsonrpc":"2.0","id":3})", R"({"error":{"code":-32600,"message":"Invalid Request"},"id":3,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","result":{}})", R"({"error":{"code":-32600,"message":"Invalid Request"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"1.0","method":"notifications/initialized"})",
         R"({"error":{"code":-32600,"message":"Invalid Request: jsonrpc must be \"2.0\""},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":9,"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid Request: jsonrpc must be \"2.0\""},"id":9,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
        {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"set_brightness"}})", ""},
        {R"({"jsonrpc":"2.0","method":5})", ""},
        {R"({"jsonrpc":"2.0","id":4,"method":5})",
         R"({"error":{"code":-32600,"message":"Invalid Request: method must be a string"},"id":4,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"ping","params":[1]})",
         R"({"error":{"code":-32602,"message":"Invalid params: params must be an object"},"id":2,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"nope","params":3})",
         R"({"error":{"code":-32602,"message":"Invalid params: params must be an object"},"id":2,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":5,"method":"Ping"})", R"({"error":{"code":-32601,"message":"Method not found"},"id":5,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":6,"method":"initialize"})",
         R"({"error":{"code":-32602,"message":"Invalid params: protocolVersion is required"},"id":6,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":6,"method":"initialize","params":{"protocolVersion":2024}})",
         R"({"error":{"code":-32602,"message":"Invalid params: protocolVersion is required"},"id":6,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call"})",
         R"({"error":{"code":-32602,"message":"Invalid params: name is required"},"id":7,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"List_Monitors"}})",
         R"({"error":{"code":-32602,"message":"Unknown tool"},"id":7,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"set_brightness","arguments":{"value":101}}})",
         R"({"id":8,"jsonrpc":"2.0","result":{"content":[{"text":"Invalid arguments: value must be a whole number from 0 to 100","type":"text"}],"isError":true}})"},
        {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"set_brightness","arguments":{"value":40,"monitor":2}}})",
         R"({"id":8,"jsonrpc":"2.0","result":{"content":[{"text":"{\"v\":1,\"tool\":\"set_brightness\",\"arguments\":{\"monitor\":2,\"value\":40}}","type":"text"}],"isError":false,"structuredContent":{"a":2,"z":1}}})"},
        {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"get_status","arguments":null}})",
         R"({"id":8,"jsonrpc":"2.0","result":{"content":[{"text":"{\"v\":1,\"tool\":\"get_status\",\"arguments\":{}}","type":"text"}],"isError":false,"structuredContent":{"a":2,"z":1}}})"},
    };
    // value_or maps a missing answer to the empty string the table uses for "no answer"; the input
    // line is printed on failure to identify the row.
    for (const Row& r : rows) {
        auto answer = handle_bridge_line(r.line, echo);
        EXPECT_EQ(answer.value_or(""), r.answer) << r.line;
    }
}

// The four listed versions come back unchanged; anything else, including an empty string or a
// listed one with a trailing space, falls back to the first listed, so matching is exact.
TEST(McpBridgeLine, ProtocolVersions) {
    for (std::string_view v : {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"})
        EXPECT_EQ(negotiate_protocol_version(v), v);
    for (std::string_view v : {"1999-01-01", "", "2025-11-25 "})
        EXPECT_EQ(negotiate_protocol_version(v), "2025-11-25");
    // id 0 is a valid id, and the answer's protocolVersion is the client's older version, not the
    // newest.
    auto answer = handle_bridge_line(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{}}})", echo);
    ASSERT_TRUE(answer);
    // Only the start of the instructions text is pinned; the rest is checked below through one
    // fragment.
    const std::string head =
        R"({"id":0,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},"instructions":"Tessaly man)";
    EXPECT_EQ(answer->substr(0, head.size()), head);
    // serverInfo carries kBridgeVersion verbatim, and the three closing braces show serverInfo is
    // the last key of the result, which is itself the last key of the envelope.
    EXPECT_NE(answer->find(R"("protocolVersion":"2024-11-05","serverInfo":{"name":"tessaly","title":"Tessaly","version":")" +
                           std::string(kBridgeVersion) + "\"}}}"),
              std::string::npos);
    // The instructions keep these bytes raw rather than escaping them.
    EXPECT_NE(answer->find("1, 2, 3 \xE2\x80\xA6 from the left"), std::string::npos);
}

// structuredContent appears only for an ok reply: a failed reply that carries an object and an ok
// reply whose structured value is an array both leave it out, and a failed reply is flagged
// isError true.
TEST(McpBridgeLine, ToolResultCarriesStructuredOnlyWhenOk) {
    EXPECT_EQ(json::to_compact(build_tool_result(PipeReply{"t", "busy", json::Object{{"a", 1}}, false})),
              R"({"content":[{"text":"t","type":"text"}],"isError":true})");
    EXPECT_EQ(json::to_compact(build_tool_result(PipeReply{"t", std::nullopt, json::Array{}, true})),
              R"({"content":[{"text":"t","type":"text"}],"isError":false})");
}

// The loop over a fixed input, fed in pieces of `chunk` bytes.
struct LoopRun {
    // Exit code returned by run_bridge_loop; the tests expect 0 at end of input and 1 after a
    // failed write.
    int code = -1;
    // Every byte the loop wrote, concatenated in order.
    std::string out;
    // Each line given to error_line, in order.
    std::vector<std::string> errors;
};

// write_fails_after counts writes: with 1, the first write goes through and every later one fails,
// since writes is bumped on failing calls too.
LoopRun run_loop(const std::string& input, std::size_t chunk = 65536, std::optional<std::size_t> write_fails_after = {}) {
    LoopRun run;
    std::size_t at = 0;
    std::size_t writes = 0;
    BridgeStreams s;
    // Each read returns at most chunk bytes, and 0 once the input is used up; the tests then
    // expect the loop to report the input closed and return 0.
    s.read = [&](char* data, std::size_t size) -> Result<std::size_t> {
        // Worked: kPing plus a line feed is 41 bytes, so with chunk 7 the reads return 7 five
        // times, then 6, then 0.
        const std::size_t n = std::min({size, chunk, input.size() - at});
        std::memcpy(data, input.data() + at, n);
        at += n;
        return n;
    };
    s.write = [&](std::string_view bytes) -> Status {
        if (write_fails_after && writes++ >= *write_fails_after) return fail("The pipe is being closed. (os error 232)");
        run.out += bytes;
        return {};
    };
    // Flushing always succeeds here, so only write failures can end a run early.
    s.flush = []() -> Status { return {}; };
    s.error_line = [&](std::string_view line) { run.errors.emplace_back(line); };
    run.code = run_bridge_loop(s, echo);
    return run;
}

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kPong = R"({"id":1,"jsonrpc":"2.0","result":{}})";
// The answer for an overlong line carries id null, even when the line is a ping with id 1.
const std::string kTooLarge =
    R"({"error":{"code":-32700,"message":"Parse error: message too large"},"id":null,"jsonrpc":"2.0"})";

// A ping padded with spaces to exactly `size` bytes of content.
std::string ping_of_size(std::size_t size) { return kPing + std::string(size - kPing.size(), ' '); }

// Checks the line limit and line endings at their boundaries, each run both in one large read and
// in 7-byte pieces.
TEST(McpBridgeLoop, LineLimitsAtTheirEdges) {
    struct Row {
        std::string name;
        std::string input;
        std::string out;
    };
    // kLineLimit counts content bytes: a ping padded to exactly this size with CR LF is answered,
    // and one byte more is refused.
    const std::size_t limit = kLineLimit;
    // Worked: limit-1 bytes plus CR CR is held as limit+1 bytes and still answered, while limit
    // bytes plus CR CR makes limit+2 and is refused. After a refused line, the next line is still
    // answered. A final line without a line feed is answered too, even when it is overlong, and
    // blank lines give nothing.
    const std::vector<Row> rows = {
        {"content of exactly the limit with CR LF", ping_of_size(limit) + "\r\n" + kPing + "\n", kPong + "\n" + kPong + "\n"},
        {"one byte over with CR LF", ping_of_size(limit + 1) + "\r\n" + kPing + "\n", kTooLarge + "\n" + kPong + "\n"},
        {"one byte over with LF only", ping_of_size(limit + 1) + "\n" + kPing + "\n", kTooLarge + "\n" + kPong + "\n"},
        {"the limit and several CRs", ping_of_size(limit - 1) + "\r\r\n", kPong + "\n"},
        // The line is held with its line end: CR CR LF after the limit reaches the held limit plus one.
        {"the limit, CR CR LF", ping_of_size(limit) + "\r\r\n" + kPing + "\n", kTooLarge + "\n" + kPong + "\n"},
        {"far over, then a normal line", ping_of_size(3 * limit) + "\n" + kPing + "\n", kTooLarge + "\n" + kPong + "\n"},
        {"last line without line feed", kPing + "\n" + kPing, kPong + "\n" + kPong + "\n"},
        {"overlong line at the end of input", kPing + "\n" + ping_of_size(limit + 10), kPong + "\n" + kTooLarge + "\n"},
        {"empty and blank lines", "\n\r\n  \n" + kPing + "\n", kPong + "\n"},
        {"invalid UTF-8 is replaced, not fatal", "\xff\xfe\n" + kPing + "\n",
         R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})" "\n" + kPong + "\n"},
        {"nothing", "", ""},
    };
    for (const Row& r : rows)
        for (std::size_t chunk : {std::size_t{65536}, std::size_t{7}}) {
            // Inputs over 100,000 bytes run only in one large read; the 7-byte pass would take one
            // read call per 7 bytes.
            if (chunk == 7 && r.input.size() > 100000) continue;
            LoopRun run = run_loop(r.input, chunk);
            EXPECT_EQ(run.code, 0) << r.name;
            EXPECT_EQ(run.out, r.out) << r.name << " in pieces of " << chunk;
            // Each run, the empty input included, ends with code 0 and exactly one error line
            // about the input closing.
            EXPECT_EQ(run.errors, std::vector<std::string>{"Tessaly MCP bridge: input closed, exiting"}) << r.name;
        }
}

// The first pong is written and the second write fails. The loop returns 1, and the only error
// line is the write's text behind a fixed prefix, with none about the input closing.
TEST(McpBridgeLoop, AWriteFailureEndsWithOne) {
    LoopRun run = run_loop(kPing + "\n" + kPing + "\n" + kPing + "\n", 65536, 1);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, kPong + "\n");
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0], "Tessaly MCP bridge: stdio error: The pipe is being closed. (os error 232)");
}

}  // namespace
}  // namespace corvane::mcp
