// The bridge as AI clients run it: a separate process with JSON-RPC on its standard streams, alone or on
// the same desk as the running program.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include <fmt/format.h>

#include "mcp/pipe_io.h"
#include "platform/sim/world.h"
#include "shell/process_support.h"
#include "support/wait.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

struct BridgeRun {
    int code = -1;
    std::vector<std::string> out;  // answer lines
    std::string err;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t lf = text.find('\n', at);
        if (lf == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, lf - at));
        at = lf + 1;
    }
    return lines;
}

class McpBridgeProcess : public Process {
protected:
    std::string settings_file() { return drive_file("Users/user/AppData/Roaming/com.oskamere.corvane/settings.json"); }
    void write_settings(const std::string& text) {
        fs::create_directories(fs::path(settings_file()).parent_path());
        std::ofstream(settings_file(), std::ios::binary) << text;
    }
    void world(const std::string& parts) {
        std::ofstream(root / "world.json") << R"({"sandbox": ")" << (root / "sandbox").string()
                                           << R"(", "inheritEnvironment": true)" << (parts.empty() ? "" : ", " + parts)
                                           << "}";
    }
    // Runs the bridge with `input` on its standard input until it ends.
    BridgeRun bridge(const std::string& input, std::vector<std::string> args = {"--mcp"}, const std::string& out = {}) {
        const fs::path in = root / fmt::format("in-{}.txt", runs++);
        std::ofstream(in, std::ios::binary) << input;
        args.insert(args.begin(), (root / "world.json").string());
        args.insert(args.begin(), "--world");
        auto p = platform::sim::start_real_process(tessaly_path(), args, {{"XDG_RUNTIME_DIR", (root / "run").string()}},
                                                   root.string(), in.string(), out);
        EXPECT_TRUE(p.has_value());
        BridgeRun run;
        if (!p) return run;
        run.code = platform::sim::wait_real_process(*p, 120s).value_or(-1);
        if (out.empty()) run.out = lines_of(platform::sim::read_captured(p->stdout_path));
        run.err = platform::sim::read_captured(p->stderr_path);
        return run;
    }
    // Programs the bridge started: asked to quit through their control endpoint, else ended.
    void TearDown() override {
        const fs::path file = root / "sandbox" / "control.json";
        if (fs::exists(file)) {
            std::ifstream in(file);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (auto v = json::parse(text); v && v->find("address")) {
                const std::string base = "http://" + v->find("address")->as_string();
                const std::string token = v->find("token")->as_string();
                auto w = json::parse(http("GET", base + "/world", token).body);
                http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})");
                if (w && w->find("self")) {
                    const auto pid = static_cast<pid_t>(w->find("self")->find("pid")->as_double());
                    for (int i = 0; i < 300 && ::kill(pid, 0) == 0; ++i)
                        std::this_thread::sleep_for(20ms);
                    ::kill(pid, SIGKILL);
                }
            }
        }
        // Every other program a bridge started on this desk (a second launch leaves its control file to the
        // last one) ends too: one left on a world whose clock jumps over every sleep runs flat out.
        const std::string mine = "XDG_RUNTIME_DIR=" + (root / "run").string();
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string pid = e.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos || std::stoi(pid) == ::getpid()) continue;
            std::ifstream env(e.path() / "environ", std::ios::binary);
            std::string entry;
            while (std::getline(env, entry, '\0'))
                if (entry == mine) {
                    ::kill(std::stoi(pid), SIGKILL);
                    break;
                }
        }
        Process::TearDown();
    }
    // Files the bridge may not write: everything in the sandbox but the drives the world made.
    std::vector<std::string> sandbox_files() {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(root / "sandbox"))
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root / "sandbox").string());
        std::sort(out.begin(), out.end());
        return out;
    }
    int runs = 0;
};

std::string rpc(int id, std::string_view method, std::string_view params = {}) {
    if (params.empty()) return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"{}"}})", id, method);
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"{}","params":{}}})", id, method, params);
}

const std::string kDisabled =
    "Tessaly's MCP connection is turned off. Ask the user to turn it on in Tessaly > Settings > MCP (AI app connection).";

TEST_F(McpBridgeProcess, ClientsOfEachProtocolVersion) {
    // A client's whole session per version: handshake, listing, calls and refusals.
    for (std::string_view version : {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2099-01-01"}) {
        const std::string input =
            rpc(1, "initialize", fmt::format(R"({{"protocolVersion":"{}","capabilities":{{}},"clientInfo":{{"name":"c","version":"1"}}}})", version)) +
            "\n" R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" + rpc(2, "tools/list") + "\n" +
            rpc(3, "tools/call", R"({"name":"get_status","arguments":{}})") + "\n" +
            rpc(4, "tools/call", R"({"name":"set_brightness","arguments":{"value":101}})") + "\n" +
            rpc(5, "tools/call", R"({"name":"Get_Status"})") + "\n" + rpc(6, "ping") + "\n" +
            R"({"jsonrpc":"2.0","id":99,"result":{}})" "\n";
        BridgeRun run = bridge(input);
        EXPECT_EQ(run.code, 0) << version;
        ASSERT_EQ(run.out.size(), 6u) << version << "\n" << run.err;
        auto init = json::parse(run.out[0]);
        ASSERT_TRUE(init);
        EXPECT_EQ(init->find("result")->find("protocolVersion")->as_string(),
                  version == "2099-01-01" ? std::string("2025-11-25") : std::string(version));
        auto list = json::parse(run.out[1]);
        EXPECT_EQ(list->find("result")->find("tools")->as_array().size(), 11u);
        // Nobody serves the pipe and there is no settings file: turned off, nothing started.
        EXPECT_EQ(run.out[2], R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":")" + kDisabled +
                                  R"(","type":"text"}],"isError":true}})");
        EXPECT_EQ(run.out[3], R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"Invalid arguments: value must be a whole number from 0 to 100","type":"text"}],"isError":true}})");
        EXPECT_EQ(run.out[4], R"({"error":{"code":-32602,"message":"Unknown tool"},"id":5,"jsonrpc":"2.0"})");
        EXPECT_EQ(run.out[5], R"({"id":6,"jsonrpc":"2.0","result":{}})");
        EXPECT_EQ(run.err, "Tessaly MCP bridge 1.14.0: ready\nTessaly MCP bridge: input closed, exiting\n");
    }
    // The bridge wrote nothing of its own: no log, no settings, no desk state, no control file.
    for (const std::string& f : sandbox_files())
        EXPECT_EQ(f.rfind("drives/", 0), 0u) << f;
    for (const std::string& f : sandbox_files())
        EXPECT_EQ(f.find("com.oskamere.corvane"), std::string::npos) << f;
}

TEST_F(McpBridgeProcess, ExitCodesAndStandardError) {
    BridgeRun usage = bridge(rpc(1, "ping") + "\n", {"--mcp", "extra"});
    EXPECT_EQ(usage.code, 2);
    EXPECT_TRUE(usage.out.empty());
    EXPECT_EQ(usage.err, "Tessaly MCP: usage: Tessaly.exe --mcp (no other arguments)\n");

    BridgeRun upper = bridge(rpc(1, "ping") + "\n", {"--MCP"});
    EXPECT_EQ(upper.code, 0);
    EXPECT_EQ(upper.out, std::vector<std::string>{R"({"id":1,"jsonrpc":"2.0","result":{}})"});

    // A reader that takes nothing: the answer cannot be written, and that ends the bridge with 1, not a
    // signal.
    BridgeRun full = bridge(rpc(1, "ping") + "\n", {"--mcp"}, "/dev/full");
    EXPECT_EQ(full.code, 1);
    EXPECT_EQ(full.err, "Tessaly MCP bridge 1.14.0: ready\nTessaly MCP bridge: stdio error: There is not enough space on "
                        "the disk. (os error 112)\n");

    // Input that is no JSON-RPC never ends it.
    BridgeRun junk = bridge("\xff\xfe\n{\n\n   \n" + rpc(2, "ping") + "\r\n" + rpc(3, "ping"));
    EXPECT_EQ(junk.code, 0);
    EXPECT_EQ(junk.out, (std::vector<std::string>{
                            R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})",
                            R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})",
                            R"({"id":2,"jsonrpc":"2.0","result":{}})", R"({"id":3,"jsonrpc":"2.0","result":{}})"}));
}

TEST_F(McpBridgeProcess, LineLimitAtItsEdge) {
    const std::string ping = rpc(1, "ping");
    const std::string at_limit = ping + std::string(1048576 - ping.size(), ' ') + "\r\n";
    const std::string over = ping + std::string(1048577 - ping.size(), ' ') + "\r\n";
    BridgeRun run = bridge(at_limit + over + rpc(2, "ping") + "\n" + over.substr(0, over.size() - 2));
    EXPECT_EQ(run.code, 0);
    const std::string too_large =
        R"({"error":{"code":-32700,"message":"Parse error: message too large"},"id":null,"jsonrpc":"2.0"})";
    EXPECT_EQ(run.out, (std::vector<std::string>{R"({"id":1,"jsonrpc":"2.0","result":{}})", too_large,
                                                 R"({"id":2,"jsonrpc":"2.0","result":{}})", too_large}));
}

TEST_F(McpBridgeProcess, LaunchDecisions) {
    struct Row {
        std::string name;
        std::optional<std::string> settings;  // none: no file
        std::string parts;                    // more of the world (its programs, environment), or empty
        std::string text;                     // the call's answer text
        bool launched;                        // "starting Tessaly" on standard error
    };
    const std::string not_started = "Tessaly is not running and could not be started. Start Tessaly and try again.";
    const std::string self = R"("C:\\Program Files\\Tessaly\\Tessaly.exe")";
    const std::string refused = fmt::format(R"("programs": [{{"exePath": {}, "failCode": 5}}])", self);
    const std::vector<Row> rows = {
        {"no file", std::nullopt, "", kDisabled, false},
        {"a text instead of true", R"({"mcp": {"enabled": "yes"}})", "", kDisabled, false},
        {"turned off", R"({"mcp": {"enabled": false}})", "", kDisabled, false},
        {"start refused", R"({"mcp": {"enabled": true}})", refused, not_started, true},
        // The settings are where the program finds them, the user's known folder, whatever the client
        // left in the bridge's environment.
        {"APPDATA elsewhere", R"({"mcp": {"enabled": true}})",
         refused + R"(, "environment": {"APPDATA": "C:\\Elsewhere"})", not_started, true},
        {"APPDATA empty", R"({"mcp": {"enabled": true}})", refused + R"(, "environment": {"APPDATA": ""})",
         not_started, true},
    };
    for (const Row& r : rows) {
        std::error_code ec;
        fs::remove(settings_file(), ec);
        if (r.settings) write_settings(*r.settings);
        world(r.parts);
        BridgeRun run = bridge(rpc(1, "tools/call", R"({"name":"get_status"})") + "\n");
        EXPECT_EQ(run.code, 0) << r.name;
        ASSERT_EQ(run.out.size(), 1u) << r.name << run.err;
        auto answer = json::parse(run.out[0]);
        ASSERT_TRUE(answer) << r.name;
        EXPECT_EQ(answer->find("result")->find("content")->as_array()[0].find("text")->as_string(), r.text) << r.name;
        EXPECT_EQ(run.err.find("Tessaly MCP bridge: starting Tessaly") != std::string::npos, r.launched) << r.name << run.err;
        if (r.name == "start refused")
            EXPECT_NE(run.err.find("Tessaly MCP bridge: cannot start Tessaly: Access is denied. (os error 5)"),
                      std::string::npos);
    }
}

// A file with a byte-order mark and more than a mebibyte before its end still turns MCP on: the bridge
// starts the program, which opens its pipe and answers; the start breaks away from the job unless that
// is refused.
TEST_F(McpBridgeProcess, LaunchesTheProgramAndIsAnswered) {
    struct Row {
        std::string name;
        std::string programs;
    };
    const std::string self = R"("C:\\Program Files\\Tessaly\\Tessaly.exe")";
    const std::vector<Row> rows = {
        {"plain", ""},
        {"breakaway refused", fmt::format(R"("programs": [{{"exePath": {}, "breakawayFailCode": 5}}])", self)},
    };
    for (const Row& r : rows) {
        write_settings("\xEF\xBB\xBF" R"({"mcp": {"enabled": true}, "zz": ")" + std::string(1100000, 'x') + "\"}");
        world(r.programs);
        BridgeRun run = bridge(rpc(1, "tools/call", R"({"name":"get_status"})") + "\n");
        EXPECT_EQ(run.code, 0);
        ASSERT_EQ(run.out.size(), 1u) << r.name << run.err;
        EXPECT_NE(run.out[0].find(R"("isError":false)"), std::string::npos) << r.name << run.out[0];
        EXPECT_NE(run.out[0].find("Tessaly 1.14.0. No window profile has been restored since Tessaly started."),
                  std::string::npos)
            << r.name;
        EXPECT_NE(run.err.find("Tessaly MCP bridge: starting Tessaly"), std::string::npos) << r.name;
        TearDown();
        SetUp();
    }
}


// The wait for the pipe and the guard against starting twice, on a clock that jumps over every sleep:
// the bridge never finds the pipe (every open fails as if none were there).
TEST_F(McpBridgeProcess, WaitsFifteenSecondsAndStartsAgainAfterThirty) {
    write_settings(R"({"mcp": {"enabled": true}})");
    world(R"("clock": {"mode": "automatic"}, "pipes": {"faults": [{"op": "open", "code": 2}]})");
    std::string input;
    for (int id = 1; id <= 4; ++id)
        input += rpc(id, "tools/call", R"({"name":"get_status"})") + "\n";
    BridgeRun run = bridge(input);
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.out.size(), 4u) << run.err;
    for (const std::string& line : run.out)
        EXPECT_NE(line.find("Tessaly did not open its MCP connection in time. Check that Tessaly is running and that "
                            "Settings > MCP is on, then try again."),
                  std::string::npos)
            << line;
    // Calls 1 and 4 start the program; calls 2 and 3 come 15 and 30 seconds after the first start.
    std::size_t starts = 0;
    for (std::size_t at = run.err.find("starting Tessaly"); at != std::string::npos; at = run.err.find("starting Tessaly", at + 1))
        ++starts;
    EXPECT_EQ(starts, 2u) << run.err;
}

// The program and the bridge on one desk: each call's answer, and the bytes that crossed the pipe.
TEST_F(McpBridgeProcess, BridgeAndProgramOnOneDesk) {
    write_settings(R"({"mcp": {"enabled": true, "allowedTools": ["list_monitors", "list_profiles", "get_status",
        "get_monitor_inputs", "apply_window_profile", "set_brightness"]}})");
    start({});
    auto [base, token] = control();
    ASSERT_FALSE(base.empty());
    const std::string input = rpc(1, "tools/call", R"({"name":"get_status"})") + "\n" +
                              rpc(2, "tools/call", R"({"name":"list_profiles","arguments":{}})") + "\n" +
                              rpc(3, "tools/call", R"({"name":"list_monitors"})") + "\n" +
                              rpc(4, "tools/call", R"({"name":"set_brightness","arguments":{"value":101}})") + "\n" +
                              rpc(5, "tools/call", R"({"name":"apply_window_profile","arguments":{"name":" Nope "}})") + "\n" +
                              rpc(6, "tools/call", R"({"name":"undo_last_restore"})") + "\n";
    BridgeRun run = bridge(input);
    EXPECT_EQ(run.code, 0) << run.err;
    ASSERT_EQ(run.out.size(), 6u) << run.err;
    const auto text_of = [&](std::size_t i) {
        auto v = json::parse(run.out[i]);
        return v ? v->find("result")->find("content")->as_array()[0].find("text")->as_string() : std::string();
    };
    const auto is_error = [&](std::size_t i) {
        auto v = json::parse(run.out[i]);
        return v && v->find("result")->find("isError")->as_bool();
    };
    EXPECT_EQ(run.out[0], R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"Tessaly 1.14.0. No window profile has )"
                          R"(been restored since Tessaly started. Nothing to undo.","type":"text"}],"isError":false,)"
                          R"("structuredContent":{"displayChangePending":false,"lastRestore":null,"undoAvailable":false,)"
                          R"("version":"1.14.0"}}})");
    EXPECT_EQ(text_of(1), "Window profiles: (none)\nDisplay profiles: (none)\nScenes: (none)");
    EXPECT_EQ(text_of(2).substr(0, 15), "2 monitor(s):\n1");
    EXPECT_TRUE(is_error(3));
    EXPECT_TRUE(is_error(4));
    EXPECT_NE(text_of(4).find("Nope"), std::string::npos) << text_of(4);
    EXPECT_EQ(text_of(5), "The user has not allowed undo_last_restore. They can allow it in Tessaly > Settings > MCP (AI app connection).");

    // The pipe carried the valid calls only, each as the bridge writes it; the argument error stayed home.
    auto log = json::parse(http("GET", base + "/pipes", token).body);
    ASSERT_TRUE(log && log->is_array());
    std::vector<std::string> received;
    for (const auto& e : log->as_array())
        if (e.find("dir")->as_string() == "serverIn") received.push_back(e.find("bytes")->as_string());
    EXPECT_EQ(received, (std::vector<std::string>{
                            R"({"v":1,"tool":"get_status","arguments":{}})", R"({"v":1,"tool":"list_profiles","arguments":{}})",
                            R"({"v":1,"tool":"list_monitors","arguments":{}})",
                            R"({"v":1,"tool":"apply_window_profile","arguments":{"name":"Nope"}})",
                            R"({"v":1,"tool":"undo_last_restore","arguments":{}})"}));
    // The call log as the card reads it.
    http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})");
    EXPECT_EQ(platform::sim::wait_real_process(started.front(), 30s), 0);
}

// Another user's program holds the pipe name on the same desk (this test's own process, with an identity
// of its own). The bridge will not talk to it, and writes it nothing; the program cannot open its pipe and
// says the name is in use, until the name is free and the card's switch is saved again.
TEST_F(McpBridgeProcess, AnotherUsersServerOnTheName) {
    const std::string user = R"("pipes": {"userSid": "S-1-5-21-7-8-9-1001", "sessionId": 1})";
    world(user);
    write_settings(R"({"mcp": {"enabled": true}})");
    // This process stands on the programs' desk: their sandbox, and their runtime folder where the pipes are.
    struct RuntimeDir {
        std::string before;
        explicit RuntimeDir(const fs::path& dir) : before(std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "") {
            ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        }
        ~RuntimeDir() { before.empty() ? ::unsetenv("XDG_RUNTIME_DIR") : ::setenv("XDG_RUNTIME_DIR", before.c_str(), 1); }
    } runtime_dir(root / "run");
    auto other = platform::sim::reset_world(R"({"sandbox": ")" + (root / "sandbox").string() +
                                            R"(", "clock": {"mode": "real"}, "pipes": {"userSid": "S-1-5-21-1-2-3-666", "sessionId": 1}})");
    ASSERT_TRUE(other) << other.error();
    auto squatter = platform::create_named_pipe(mcp::pipe_identity_for("S-1-5-21-7-8-9-1001", 1)->name,
                                                "D:P(A;;GA;;;WD)", true);
    ASSERT_TRUE(squatter);

    BridgeRun run = bridge(rpc(1, "tools/call", R"({"name":"get_status"})") + "\n");
    ASSERT_EQ(run.out.size(), 1u) << run.err;
    EXPECT_EQ(run.out[0], R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"Another program is using Tessaly's MCP )"
                          R"(connection name; restart Tessaly.","type":"text"}],"isError":true}})");
    EXPECT_EQ(run.err.find("starting Tessaly"), std::string::npos) << run.err;
    // The bridge opened the instance, found a stranger behind it and closed it without a byte. Its connect
    // reaches this side through the pipe's own thread, which a loaded machine may not have run yet: the
    // connect waits for it, stopped only at the wait limit.
    auto stop = platform::create_event();
    ASSERT_TRUE(stop);
    {
        std::jthread limit([&stop](std::stop_token ended) {
            std::mutex m;
            std::unique_lock lock(m);
            std::condition_variable_any never;
            never.wait_for(lock, ended, test::kWaitLimit, [] { return false; });
            platform::set_event(*stop);
        });
        EXPECT_EQ(platform::connect_named_pipe(*squatter, *stop).status, platform::PipeIo::done);
    }
    std::vector<char> buffer(1024);
    // The bridge has ended; its end's close reaches this side through the pipe's own thread, which a
    // loaded machine may not have run yet.
    const auto limit = static_cast<std::uint32_t>(std::chrono::milliseconds(test::kWaitLimit).count());
    EXPECT_EQ(platform::read_pipe(*squatter, buffer, limit).status, platform::PipeIo::closed);

    start({});
    auto [base, token] = control();
    ASSERT_FALSE(base.empty());
    auto key = json::parse(http("GET", base + "/shell/main-key", token).body);
    ASSERT_TRUE(key && key->find("origin"));
    const std::string origin = key->find("origin")->as_string();
    const auto invoke = [&](const std::string& command, const std::string& args) {
        HttpAnswer a = http_with("POST", origin + "/ipc/invoke/" + command,
                                 {"X-Tessaly-Key: " + key->find("key")->as_string(), "Origin: " + origin}, args);
        EXPECT_EQ(a.status, 200) << command << ": " << a.body;
        auto v = json::parse(a.body);
        return v && v->find("server") ? json::to_compact(*v->find("server")) : a.body;
    };
    EXPECT_EQ(invoke("mcp_get_state", "{}"), R"({"running":false,"error":"pipeInUse"})");

    squatter->close();
    EXPECT_EQ(invoke("mcp_set_config", R"({"config": {"enabled": true, "allowedTools": ["get_status"]}})"),
              R"({"running":true,"error":null})");
    BridgeRun answered = bridge(rpc(2, "tools/call", R"({"name":"get_status"})") + "\n");
    ASSERT_EQ(answered.out.size(), 1u) << answered.err;
    EXPECT_NE(answered.out[0].find(R"("isError":false)"), std::string::npos) << answered.out[0];
    ASSERT_TRUE(platform::sim::reset_world(R"({"clock": {"mode": "manual"}})"));
}

}  // namespace
}  // namespace corvane::test
