/*
 * Tests handle_mcp_request, the program-side gate that takes one raw pipe request and returns the
 * encoded answer. It checks size, parsing, version, the on/off switch, tool name, arguments and
 * the allow list in that order, then runs the tool through hooks.execute_tool. Each call that gets
 * as far as the tool name adds an entry to the front of status.log, which keeps fifty. Action
 * tools, those whose readOnly flag is false, run one at a time with a 45-second limit on the
 * answer, while read tools run alongside them.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "mcp/mcp_world.h"
#include "mcp/pipe_messages.h"
#include "mcp/request_gate.h"
#include "platform/clock.h"
#include "text/unicode.h"

namespace corvane::mcp {
namespace {

using namespace std::chrono_literals;

class McpGate : public test::McpWorld {
protected:
    // Every tool answers "ran <tool>" with {"tool": name}, unless a test changes it.
    void SetUp() override {
        McpWorld::SetUp();
        unit->hooks.execute_tool = [](const ToolCall& call) -> ToolResult {
            return ToolSuccess{fmt::format("ran {}", tool_call_name(call)), json::Object{{"tool", tool_call_name(call)}}};
        };
    }
    // Runs the whole gate synchronously on the calling thread and returns the encoded answer.
    std::string call(std::string_view request) { return handle_mcp_request(unit, request); }
    // The log is copied under status_mutex, so each call sees a snapshot.
    std::deque<CallLogEntry> log() {
        std::lock_guard lock(unit->status_mutex);
        return unit->status.log;
    }
};

TEST_F(McpGate, ChecksInTheirOrder) {
    struct Row {
        bool enabled;
        std::string request;
        std::string answer;
        std::string logged;  // "" when nothing is logged
    };
    const std::string off =
        R"({"ok":false,"text":"Tessaly's MCP connection is turned off. Ask the user to turn it on in Tessaly > Settings > MCP (AI app connection).","code":"disabled"})";
    // The first rows run with the switch off, showing that size and parse checks also come before
    // it. Arguments are checked before the allow list, so value 101 gives invalid while value 10
    // gives notAllowed. An unknown tool is logged as "unknown". Refusals before the tool name is
    // known log nothing.
    const std::vector<Row> rows = {
        {false, std::string(65537, ' '), R"({"ok":false,"text":"The request is too large","code":"tooLarge"})", ""},
        {false, "{", R"({"ok":false,"text":"Tessaly could not read the request","code":"invalid"})", ""},
        // The version comes before the switch.
        {false, R"({"v":2,"tool":"get_status"})",
         R"({"ok":false,"text":"This Tessaly.exe --mcp does not match the running Tessaly; restart the AI app","code":"invalid"})", ""},
        {false, R"({"v":1,"tool":"get_status"})", off, ""},
        {true, R"({"v":1,"tool":"nope"})", R"({"ok":false,"text":"Unknown tool","code":"unknownTool"})", "unknown"},
        {true, R"({"v":1,"tool":"set_brightness","arguments":{"value":101}})",
         R"({"ok":false,"text":"Invalid arguments: value must be a whole number from 0 to 100","code":"invalid"})", "set_brightness"},
        {true, R"({"v":1,"tool":"set_brightness","arguments":{"value":10}})",
         R"({"ok":false,"text":"The user has not allowed set_brightness. They can allow it in Tessaly > Settings > MCP (AI app connection).","code":"notAllowed"})",
         "set_brightness"},
        {true, R"({"v":1,"tool":"get_status"})", R"({"ok":true,"text":"ran get_status","structured":{"tool":"get_status"}})", "get_status"},
        {true, R"([1,"list_profiles",null])", R"({"ok":true,"text":"ran list_profiles","structured":{"tool":"list_profiles"}})", "list_profiles"},
    };
    for (const Row& r : rows) {
        // The allow list is the same for every row, so set_brightness is never allowed.
        set_settings(r.enabled, {"get_status", "list_profiles"});
        const std::size_t before = log().size();
        EXPECT_EQ(call(r.request), r.answer) << r.request.substr(0, 80);
        if (r.logged.empty()) {
            EXPECT_EQ(log().size(), before) << r.request.substr(0, 80);
        } else {
            ASSERT_EQ(log().size(), before + 1);
            EXPECT_EQ(log().front().tool, r.logged);
            // The log entry's ok mirrors the answer's ok.
            EXPECT_EQ(log().front().ok, r.answer.find("\"ok\":true") != std::string::npos);
        }
    }
    // A read tool must be listed too.
    set_settings(true, {});
    // An empty allow list refuses even list_monitors, a read tool.
    EXPECT_NE(call(R"({"v":1,"tool":"list_monitors"})").find("notAllowed"), std::string::npos);
}

TEST_F(McpGate, FailuresAreRedactedCutAndWithoutControls) {
    set_settings(true, {"get_status", "apply_scene", "list_monitors"});
    unit->hooks.redact = [](std::string_view t) {
        std::string out(t);
        if (auto at = out.find("C:\\secret"); at != std::string::npos) out.replace(at, 9, "<path>");
        return out;
    };
    std::string long_error = "C:\\secret\n";
    // The error grows past 700 scalars so that the 500-scalar cut applies.
    while (count_scalars(long_error) < 700)
        long_error += "abcdefgh\xc3\xa9\n";
    unit->hooks.execute_tool = [&](const ToolCall&) -> ToolResult { return fail(long_error); };
    auto reply = read_pipe_response(call(R"({"v":1,"tool":"get_status"})"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, "failed");
    // Redaction runs before the cut: the answer starts with the replacement.
    EXPECT_EQ(reply->text.substr(0, 6), "<path>");
    EXPECT_EQ(reply->text.find('\n'), std::string::npos);
    // Line feeds are removed before the text is cut to 500 scalars.
    EXPECT_EQ(count_scalars(reply->text), 500u);
    EXPECT_FALSE(log().front().ok);

    // A value that is no object is wrapped; objects keep their keys, sorted.
    unit->hooks.execute_tool = [](const ToolCall&) -> ToolResult { return ToolSuccess{"t", json::Array{1, 2}}; };
    // A structured value that is not an object is wrapped under "result".
    EXPECT_EQ(call(R"({"v":1,"tool":"get_status"})"), R"({"ok":true,"text":"t","structured":{"result":[1,2]}})");
    unit->hooks.execute_tool = [](const ToolCall&) -> ToolResult {
        return ToolSuccess{"t", json::Object{{"z", 1}, {"a", json::Object{{"y", 1}, {"b", 2}}}}};
    };
    EXPECT_EQ(call(R"({"v":1,"tool":"get_status"})"), R"({"ok":true,"text":"t","structured":{"a":{"b":2,"y":1},"z":1}})");
}

// Worked: calls alternate, with odd i naming get_status. Newest first, the kept fifty are calls 59
// down to 10. So the front is call 59 (get_status), entries[1] is call 58 (unknown) and the back
// is call 10 (unknown). The time comes from the now_text hook.
TEST_F(McpGate, TheLogKeepsTheNewestFifty) {
    set_settings(true, {"get_status"});
    for (int i = 0; i < 60; ++i)
        (void)call(i % 2 ? R"({"v":1,"tool":"get_status"})" : R"({"v":1,"tool":"x"})");
    auto entries = log();
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_EQ(entries.front().tool, "get_status");  // call 59
    EXPECT_EQ(entries.back().tool, "unknown");      // call 10
    EXPECT_EQ(entries[1].tool, "unknown");
    EXPECT_EQ(entries.front().time, "2026-03-02T09:00:00Z");
}

// An action tool that waits until the test lets it go.
struct Gate {
    // Set by the test to let blocked action calls return.
    std::atomic<bool> open{false};
    // Counts action calls that have entered the hook, so the test knows one is holding the gate.
    std::atomic<int> running{0};
};

TEST_F(McpGate, OneActionAtATimeWhileReadToolsRun) {
    set_settings(true, {"get_status", "apply_scene", "undo_last_restore"});
    auto gate = std::make_shared<Gate>();
    unit->hooks.execute_tool = [gate](const ToolCall& call) -> ToolResult {
        // readOnly from the tool table decides which calls block here.
        if (!find_tool(tool_call_name(call))->readOnly) {
            ++gate->running;
            while (!gate->open.load())
                std::this_thread::sleep_for(1ms);
        }
        return ToolSuccess{"done", json::Object{}};
    };
    std::string first;
    std::thread t([&] { first = call(R"({"v":1,"tool":"apply_scene","arguments":{"name":"A"}})"); });
    while (gate->running.load() == 0)
        std::this_thread::sleep_for(1ms);
    // A second action is refused as busy while the first runs, and the refusal is logged as not
    // ok.
    EXPECT_EQ(call(R"({"v":1,"tool":"undo_last_restore"})"),
              R"({"ok":false,"text":"Tessaly is still running the previous action; try again in a moment","code":"busy"})");
    EXPECT_EQ(log().front().tool, "undo_last_restore");
    EXPECT_FALSE(log().front().ok);
    // A read tool runs to completion while the action is still blocked.
    EXPECT_EQ(call(R"({"v":1,"tool":"get_status"})"), R"({"ok":true,"text":"done","structured":{}})");
    gate->open.store(true);
    platform::notify_waiters();
    t.join();
    EXPECT_EQ(first, R"({"ok":true,"text":"done","structured":{}})");
    // Once the first action has returned, actions are accepted again.
    EXPECT_EQ(call(R"({"v":1,"tool":"undo_last_restore"})"), R"({"ok":true,"text":"done","structured":{}})");
}

TEST_F(McpGate, AnActionOverItsTimeKeepsBusyUntilItEnds) {
    set_settings(true, {"apply_scene", "undo_last_restore"});
    auto gate = std::make_shared<Gate>();
    unit->hooks.execute_tool = [gate](const ToolCall&) -> ToolResult {
        ++gate->running;
        while (!gate->open.load())
            std::this_thread::sleep_for(1ms);
        return ToolSuccess{"late", json::Object{}};
    };
    std::string first;
    std::thread t([&] { first = call(R"({"v":1,"tool":"apply_scene","arguments":{"name":"A"}})"); });
    while (gate->running.load() == 0)
        std::this_thread::sleep_for(1ms);
    // The gate's 45 s wait must be asleep on the simulated clock before time is advanced.
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    platform::sim::advance_clock(45s);
    t.join();
    // The caller gets a failed answer naming the tool and the 45 s, even though the tool has not
    // returned.
    EXPECT_EQ(first,
              R"({"ok":false,"text":"apply_scene is still running after 45 s; check the result in Tessaly","code":"failed"})");
    EXPECT_FALSE(log().front().ok);
    // The tool still runs: a second action is refused until it has ended.
    EXPECT_NE(call(R"({"v":1,"tool":"undo_last_restore"})").find("\"code\":\"busy\""), std::string::npos);
    gate->open.store(true);
    // status.busy stays set until the tool itself returns, so this loop waits for that under
    // status_mutex.
    while (true) {
        {
            std::lock_guard lock(unit->status_mutex);
            if (!unit->status.busy) break;
        }
        std::this_thread::sleep_for(1ms);
    }
    gate->open.store(true);
    gate->running.store(0);
    std::thread t2([&] { first = call(R"({"v":1,"tool":"undo_last_restore"})"); });
    t2.join();
    // With the gate open the hook returns at once, so the new action succeeds with the hook's
    // fixed text.
    EXPECT_EQ(first, R"({"ok":true,"text":"late","structured":{}})");
}

}  // namespace
}  // namespace corvane::mcp
