/*
 * Runs the MCP pipe server of an McpUnit in the simulated world and talks to it as clients would.
 * start_mcp_server follows the settings' switch on each call and records running and an error code
 * in the unit's status, which is read under status_mutex. Every TearDown calls stop_mcp_server
 * before the world is reset. Clients connect through connect_mcp_pipe and exchange one message
 * each way. The tests cover the pipe name built from the user SID and session, start failures, the
 * request size limit, the connection cap, refusal of other sessions and the five-second wait for a
 * request on the simulated clock.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "json/reader.h"
#include "mcp/mcp_world.h"
#include "mcp/pipe_client.h"
#include "mcp/pipe_server.h"
#include "mcp/request_gate.h"
#include "platform/clock.h"
#include "support/wait.h"

namespace corvane::mcp {
namespace {

using namespace std::chrono_literals;

class McpServer : public test::McpWorld {
protected:
    void SetUp() override {
        McpWorld::SetUp();
        // The base SetUp loads a manual clock; this reloads the world on the real clock with the
        // SID and session id that the pipe name is built from.
        real(R"("pipes": {"userSid": "S-1-5-21-7-8-9-1001", "sessionId": 1})");
    }
    void TearDown() override {
        stop_mcp_server(unit);
        McpWorld::TearDown();
    }
    // The world again on the real clock, with `parts` added.
    void real(const std::string& parts) {
        load_world("real", parts);
        // Every tool answers "ran <name>" with an empty object, which the expected answers depend
        // on.
        unit->hooks.execute_tool = [](const ToolCall& call) -> ToolResult {
            return ToolSuccess{fmt::format("ran {}", tool_call_name(call)), json::Object{}};
        };
    }
    std::pair<bool, std::optional<std::string>> status() {
        std::lock_guard lock(unit->status_mutex);
        return {unit->status.running, unit->status.error};
    }
    // The pipe name for the current world's identity, as the bridge would compute it.
    static std::string name() { return mcp_pipe_name()->name; }
    // The error of opening the pipe now; 0 when it opens.
    static std::uint32_t open_error() {
        auto p = platform::open_pipe(name());
        return p ? 0 : p.error().code;
    }
    // Connections still being handled keep their instances, and with them the name; a test that wants
    // the name gone or free waits for them to end.
    void wait_for_connections_to_end() {
        (void)test::eventually(
            [&] { return unit->connections.load() == 0 && open_error() != platform::win_error::pipe_busy; });
        // eventually's own result is ignored, so a connection that never ends fails here instead.
        ASSERT_EQ(unit->connections.load(), 0u);
    }
    // Between two instances the name is briefly gone: a client that comes then finds nobody.
    static std::string exchange_when_listening(std::string_view request) {
        std::string answer;
        (void)test::eventually([&] { return (answer = exchange(request)) != "nobody listening"; });
        return answer;
    }
    // One raw exchange as any client may do it: `request` written as one message, the answer read.
    static std::string exchange(std::string_view request) {
        // As the bridge connects: a busy pipe is waited for.
        PipeConnection c = connect_mcp_pipe(name());
        if (std::holds_alternative<NobodyListening>(c)) return "nobody listening";
        if (auto* f = std::get_if<ConnectFailed>(&c)) return "open failed: " + f->text;
        platform::Pipe* pipe = &std::get<platform::Pipe>(c);
        if (auto w = write_pipe_message(*pipe, request, 5s); !w) return "write failed: " + w.error();
        // The 1 << 20 byte cap (1,048,576) is far above the server's message limit, so no answer
        // in these tests is cut by the client.
        auto answer = read_pipe_message(*pipe, 10s, 1 << 20);
        if (!answer) return "read failed: " + answer.error();
        if (std::holds_alternative<PipeClosed>(*answer)) return "closed";
        return std::get<std::string>(*answer);
    }
};

TEST_F(McpServer, FollowsTheSwitch) {
    set_settings(false, {"get_status"});
    start_mcp_server(unit);
    EXPECT_EQ(status(), std::make_pair(false, std::optional<std::string>{}));
    // While switched off nothing listens, so opening the name fails with file_not_found.
    EXPECT_EQ(open_error(), platform::win_error::file_not_found);

    set_settings(true, {"get_status"});
    start_mcp_server(unit);
    EXPECT_EQ(status(), std::make_pair(true, std::optional<std::string>{}));
    // The name ends with the SID and session id 1, joined by hyphens.
    EXPECT_EQ(name(), "\\\\.\\pipe\\Tessaly-mcp-S-1-5-21-7-8-9-1001-1");
    EXPECT_EQ(exchange(R"({"v":1,"tool":"get_status"})"), R"({"ok":true,"text":"ran get_status","structured":{}})");
    // The bridge's client gets the same answer.
    LaunchMemory launch;
    PipeReply reply = call_tool_over_pipe(GetStatus{}, launch, [](std::string_view) {});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.text, "ran get_status");
    // launch.last_attempt stays unset when the pipe answers on the first try.
    EXPECT_FALSE(launch.last_attempt);

    // A second start while it runs changes nothing, not even the status.
    {
        std::lock_guard lock(unit->status_mutex);
        // The marker would be overwritten if a second start touched the status.
        unit->status.error = "marker";
    }
    start_mcp_server(unit);
    EXPECT_EQ(status().second, "marker");

    set_settings(false, {"get_status"});
    start_mcp_server(unit);
    EXPECT_EQ(status(), std::make_pair(false, std::optional<std::string>{}));
    // Connections still being handled keep the name alive, so the test waits for them before
    // expecting it gone.
    wait_for_connections_to_end();
    EXPECT_EQ(open_error(), platform::win_error::file_not_found);
    set_settings(true, {"get_status"});
    start_mcp_server(unit);
    EXPECT_EQ(status(), std::make_pair(true, std::optional<std::string>{}));
    EXPECT_EQ(exchange(R"({"v":1,"tool":"get_status"})"), R"({"ok":true,"text":"ran get_status","structured":{}})");
    const std::string log = log_text();
    EXPECT_NE(log.find("mcp: listening"), std::string::npos);
    EXPECT_NE(log.find("mcp: stopped"), std::string::npos);
    // The log shows the start, the stop and each tool call with its outcome.
    EXPECT_NE(log.find("mcp: get_status (ok)"), std::string::npos);
}

TEST_F(McpServer, StartFailuresShowInTheStatus) {
    struct Row {
        std::string world;
        bool hold_name;  // another holder has the name first
        std::string error;
        std::string logged;
    };
    // A held name gives pipeInUse; an injected create fault, an unreadable token or a malformed
    // SID give startFailed; an event fault also gives startFailed but has no log line to check.
    const Row rows[] = {
        {R"("pipes": {"userSid": "S-1-5-21-7-8-9-1001"})", true, "pipeInUse", "mcp: cannot open the pipe (name in use)"},
        {R"("pipes": {"userSid": "S-1-5-21-7-8-9-1001", "faults": [{"op": "create", "code": 87, "times": 1}]})", false,
         "startFailed", "mcp: cannot open the pipe (error)"},
        {R"("pipes": {"userSid": "S-1-5-21-7-8-9-1001", "tokenReadable": false})", false, "startFailed",
         "mcp: cannot read this user's identity; MCP stays off"},
        {R"("pipes": {"userSid": "S-1-5-21-X-1001"})", false, "startFailed",
         "mcp: cannot read this user's identity; MCP stays off"},
        {R"("pipes": {"userSid": "S-1-5-21-7-8-9-1001", "faults": [{"op": "event", "code": 8, "times": 1}]})", false,
         "startFailed", ""},
    };
    for (const Row& r : rows) {
        real(r.world);
        set_settings(true, {"get_status"});
        platform::Pipe held;
        if (r.hold_name) {
            // The held name is built for session 1; the expected pipeInUse shows the server, in a
            // world without sessionId, wants the same name.
            auto id = pipe_identity_for("S-1-5-21-7-8-9-1001", 1);
            auto p = platform::create_named_pipe(id->name, id->sddl, true);
            ASSERT_TRUE(p);
            held = std::move(*p);
        }
        start_mcp_server(unit);
        EXPECT_EQ(status(), std::make_pair(false, std::optional<std::string>(r.error))) << r.world;
        if (!r.logged.empty()) EXPECT_NE(log_text().find(r.logged), std::string::npos) << r.world;
        // Both the held pipe and the server are let go before the next row reloads the world.
        held.close();
        stop_mcp_server(unit);
    }
}

TEST_F(McpServer, RequestSizesAtTheirEdge) {
    set_settings(true, {"get_status"});
    start_mcp_server(unit);
    const std::string body = R"({"v":1,"tool":"get_status"})";
    // A message of exactly 65,536 bytes is read and answered; 65,537 is not received at all, so
    // the answer is code invalid and the log says why.
    EXPECT_EQ(exchange(body + std::string(65536 - body.size(), ' ')), R"({"ok":true,"text":"ran get_status","structured":{}})");
    EXPECT_EQ(exchange(body + std::string(65537 - body.size(), ' ')),
              R"({"ok":false,"text":"The request was not received","code":"invalid"})");
    EXPECT_NE(log_text().find("mcp: request not read: message too large"), std::string::npos);
}

TEST_F(McpServer, AFifthConnectionIsToldToWait) {
    set_settings(true, {"get_status"});
    start_mcp_server(unit);
    // Raising the counter to 4 makes the server see every slot as taken without any real clients.
    unit->connections.store(4);
    // The answer comes without the request being read (a request written meanwhile may meet a closed pipe).
    PipeConnection c = connect_mcp_pipe(name());
    ASSERT_TRUE(std::holds_alternative<platform::Pipe>(c));
    auto busy = read_pipe_message(std::get<platform::Pipe>(c), 10s, 1 << 20);
    ASSERT_TRUE(busy && std::holds_alternative<std::string>(*busy));
    EXPECT_EQ(std::get<std::string>(*busy), R"({"ok":false,"text":"Too many MCP connections; try again in a moment","code":"busy"})");
    unit->connections.store(0);
    // Between instances the name may briefly be missing, so this exchange retries.
    EXPECT_EQ(exchange_when_listening(R"({"v":1,"tool":"get_status"})"),
              R"({"ok":true,"text":"ran get_status","structured":{}})");
}

TEST_F(McpServer, FourConnectionsHoldEveryInstance) {
    set_settings(true, {"get_status"});
    start_mcp_server(unit);
    std::vector<platform::Pipe> held;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(platform::wait_named_pipe(name(), 5000)) << i;
        auto p = platform::open_pipe(name());
        ASSERT_TRUE(p) << i;
        held.push_back(std::move(*p));
    }
    // No free instance: the client finds the pipe busy and its wait runs out.
    EXPECT_EQ(open_error(), platform::win_error::pipe_busy);
    EXPECT_EQ(platform::wait_named_pipe(name(), 100).error().code, platform::win_error::sem_timeout);
    held.pop_back();
    // Dropping one held client makes an instance available again.
    EXPECT_TRUE(platform::wait_named_pipe(name(), 5000));
}

TEST_F(McpServer, AClientOfAnotherSessionGetsNoAnswer) {
    set_settings(true, {"get_status"});
    start_mcp_server(unit);
    // The fault makes the next client look as if it came from another session, once.
    auto patched = platform::sim::patch_world(*json::parse(
        R"({"pipes": {"userSid": "S-1-5-21-7-8-9-1001", "faults": [{"op": "clientSession", "code": 5, "times": 1}]}})"));
    ASSERT_TRUE(patched);
    // No answer: the server closes at once, so the request meets a closed pipe or the read finds it closed.
    const std::string got = exchange(R"({"v":1,"tool":"get_status"})");
    // Either outcome is accepted because the close races with the client's write.
    EXPECT_TRUE(got == "closed" || got == "write failed: the other side closed the pipe") << got;
    EXPECT_NE(log_text().find("mcp: refused a client from another Windows session"), std::string::npos);
}

class McpServerClock : public test::McpWorld {
protected:
    void SetUp() override {
        // Unlike McpServer this keeps the manual clock, so the server's five-second wait only ends
        // when the test advances time.
        load_world("manual", R"("pipes": {"userSid": "S-1-5-21-7-8-9-1001"})");
        unit->hooks.execute_tool = [](const ToolCall&) -> ToolResult { return ToolSuccess{"t", json::Object{}}; };
    }
    void TearDown() override {
        stop_mcp_server(unit);
        McpWorld::TearDown();
    }
};

TEST_F(McpServerClock, ASilentClientIsAnsweredAfterFiveSeconds) {
    set_settings(true, {"get_status"});
    start_mcp_server(unit);
    auto pipe = platform::open_pipe(mcp_pipe_name()->name);
    ASSERT_TRUE(pipe);
    std::vector<char> buffer(65536);
    // The connection thread waits on the clock; nothing comes before its 5 s are up.
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    platform::sim::advance_clock(4999ms);
    // At 4,999 ms a zero-timeout read still finds nothing.
    EXPECT_EQ(platform::read_pipe(*pipe, buffer, 0).status, platform::PipeIo::stopped);
    platform::sim::advance_clock(1ms);
    std::optional<platform::PipeIoResult> got;
    (void)test::eventually([&] {
        auto r = platform::read_pipe(*pipe, buffer, 0);
        if (r.status == platform::PipeIo::done) got = r;
        return got.has_value();
    });
    ASSERT_TRUE(got);
    // One more millisecond makes 5 s, and the server answers invalid without ever having a
    // request.
    EXPECT_EQ(std::string(buffer.data(), got->bytes), R"({"ok":false,"text":"The request was not received","code":"invalid"})");
}

}  // namespace
}  // namespace corvane::mcp
