// The MCP paths against their bare carriers, in one run: get_status round trips through the pipe server
// and its gate, and through a bridge process and the running program, beside the same bytes echoed over
// the bare simulated pipe; how soon a wait for a busy pipe ends once an instance is free; the bridge's
// line loop over
// 10,000 pings and over 100 lines of 1 MiB beside the same bytes copied through `cat` as a process; the
// bridge as a process over the same input. Latencies of the round trips are reported as p50 and p99.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mcp/json_rpc.h"
#include "mcp/pipe_client.h"
#include "mcp/pipe_io.h"
#include "mcp/pipe_server.h"
#include "platform/sim/real_process.h"
#include "platform/sim/world.h"

namespace {

using namespace corvane;
using namespace std::chrono_literals;

// Loads the in-process simulated world that the pipe benches share, with the clock in real mode
// and a pipe user identity. A failed load aborts the whole run, because no pipe bench can work
// without it.
void world() {
    auto s = platform::sim::reset_world(R"({"clock": {"mode": "real"}, "pipes": {"userSid": "S-1-5-21-9-9-9-1001"}})");
    if (!s) std::abort();
}

// Sorts the samples in place and stores the values at indexes size/2 and size*99/100 as the p50
// and p99 counters. With 1000 samples these are indexes 500 and 990; with the 50 of
// BM_WaitForAFreedInstance they are 25 and 49. An empty vector sets no counters, as happens when a
// bench skips on its first iteration.
void report(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// The single request both pipe benches send: a get_status tool call with empty arguments, in the
// pipe's own message form (a "v" field, no JSON-RPC envelope).
const std::string kRequest = R"({"v":1,"tool":"get_status","arguments":{}})";

void BM_GetStatusThroughServer(benchmark::State& state) {
    world();
    auto unit = std::make_shared<mcp::McpUnit>();
    // The settings hook turns MCP on with get_status as the one listed tool. The execute hook
    // answers at once with fixed text and a structured version, so the samples hold the pipe, the
    // gate and the encoding but no tool work.
    unit->hooks.settings = [] { return mcp::McpSwitch{true, {"get_status"}}; };
    unit->hooks.execute_tool = [](const mcp::ToolCall&) -> mcp::ToolResult {
        return mcp::ToolSuccess{"Tessaly 1.14.0. No window profile has been restored since Tessaly started. Nothing to undo.",
                                json::Object{{"version", "1.14.0"}}};
    };
    // The server must be running before the pipe name is taken and the first connect is made.
    mcp::start_mcp_server(unit);
    const std::string name = mcp::mcp_pipe_name()->name;
    std::vector<double> us;
    for (auto _ : state) {
        // Each sample spans the connect, one exchange and the close, so connection setup is part
        // of every round trip.
        const auto t0 = std::chrono::steady_clock::now();
        mcp::PipeConnection c = mcp::connect_mcp_pipe(name);
        auto* pipe = std::get_if<platform::Pipe>(&c);
        // connect_mcp_pipe returns a variant, and anything other than an open Pipe ends the run
        // with a skip.
        if (!pipe) {
            state.SkipWithError("no pipe");
            break;
        }
        mcp::PipeReply r = mcp::exchange_pipe_message(*pipe, kRequest, [](std::string_view) {});
        benchmark::DoNotOptimize(r);
        // Closing within the iteration releases the server's instance before the next connect.
        pipe->close();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    report(state, us);
    // The server is stopped only after the counters are set, and the unit it was started with is
    // passed back to it.
    mcp::stop_mcp_server(unit);
}
BENCHMARK(BM_GetStatusThroughServer)->Iterations(1000)->UseRealTime();

// The same request and answer bytes over a bare instance that echoes a fixed answer.
void BM_SameBytesOverTheBarePipe(benchmark::State& state) {
    world();
    // A pipe name of its own, so the bare instance never meets the MCP server's pipe.
    const std::string name = "\\\\.\\pipe\\bench-bare";
    const std::string answer = R"({"ok":true,"text":"Tessaly 1.14.0. No window profile has been restored since Tessaly started. Nothing to undo.","structured":{"version":"1.14.0"}})";
    auto stop = platform::create_event();
    std::atomic<bool> done{false};
    // The server thread makes one instance per client, reads one request, writes the fixed answer,
    // then waits up to 2 s on a further read before looping to a fresh instance.
    std::thread server([&] {
        while (!done.load()) {
            auto p = platform::create_named_pipe(name, "D:P(A;;GA;;;WD)", false);
            // A failed create is retried at once, with no pause.
            if (!p) continue;
            // The connect also watches the stop event: any status but done, as when set_event
            // fires at shutdown, ends the thread.
            if (platform::connect_named_pipe(*p, *stop).status != platform::PipeIo::done) return;
            // The request is read under the same size limit the client uses, and its content is
            // not looked at.
            auto req = mcp::read_pipe_message(*p, 5s, mcp::kPipeMessageLimit);
            (void)mcp::write_pipe_message(*p, answer, 5s);
            (void)mcp::read_pipe_message(*p, 2s, mcp::kPipeMessageLimit);
        }
    });
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The open fails while the server thread is between instances; the client then waits up to
        // 2000 on the name and tries again, with no bound on the number of attempts.
        auto p = platform::open_pipe(name);
        while (!p) {
            (void)platform::wait_named_pipe(name, 2000);
            p = platform::open_pipe(name);
        }
        (void)mcp::write_pipe_message(*p, kRequest, 5s);
        // A 55 s limit on the answer, matching what a slow server would be allowed.
        auto a = mcp::read_pipe_message(*p, 55s, mcp::kPipeMessageLimit);
        benchmark::DoNotOptimize(a);
        p->close();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    report(state, us);
    // done is set before the event so that a thread busy in a read leaves at its next loop test,
    // while the event wakes one blocked in connect; the join then waits for either path.
    done.store(true);
    platform::set_event(*stop);
    server.join();
}
BENCHMARK(BM_SameBytesOverTheBarePipe)->Iterations(1000)->UseRealTime();

// The program and one bridge as real processes on a desk of their own; each round trip is one
// tools/call line written to the bridge and its answer line read back, as an AI client does it.
void BM_GetStatusThroughBridgeAndProgram(benchmark::State& state) {
    namespace fs = std::filesystem;
    // A folder per process id; remove_all first clears any folder left by an earlier run that had
    // the same id.
    const fs::path dir = fs::temp_directory_path() / fmt::format("tessaly-mcp-trips-{}", ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir / "run");
    // The run folder is owner-only and becomes XDG_RUNTIME_DIR for both children.
    fs::permissions(dir / "run", fs::perms::owner_all);
    // The program's settings live in the sandbox's drive C, and the settings.json written there
    // turns MCP on.
    const fs::path data = dir / "sandbox/drives/c/Users/user/AppData/Roaming/com.oskamere.corvane";
    fs::create_directories(data);
    std::ofstream(data / "settings.json") << R"({"mcp": {"enabled": true}})";
    const std::string world_file = (dir / "world.json").string();
    // The same world text is given to the program, to the bridge and to this process, so all three
    // see one desk.
    const std::string world_text = R"({"sandbox": ")" + (dir / "sandbox").string() + R"(", "inheritEnvironment": true})";
    std::ofstream(world_file) << world_text;
    // The tessaly executable is looked up beside this benchmark's own executable, found through
    // /proc/self/exe.
    const std::string exe = (fs::read_symlink("/proc/self/exe").parent_path() / "tessaly").string();
    const std::vector<std::pair<std::string, std::string>> env = {{"XDG_RUNTIME_DIR", (dir / "run").string()}};

    auto program = platform::sim::start_real_process(exe, {"--world", world_file}, env, dir.string());
    // This process on the same desk sees the program's pipe once it is open.
    if (!program || !platform::sim::reset_world(world_text)) {
        state.SkipWithError("cannot start the program");
        return;
    }
    const std::string name = mcp::mcp_pipe_name()->name;
    // Waits at most 3000 rounds of a 1000 wait plus 10 ms for the program's pipe to appear, and
    // stops as soon as a wait succeeds. The bench goes on either way; a pipe that never appeared
    // shows up as a failed first trip.
    for (int i = 0; i < 3000 && !platform::wait_named_pipe(name, 1000); ++i)
        std::this_thread::sleep_for(10ms);

    // Two FIFOs carry the bridge's input and output lines.
    const fs::path in = dir / "in", out = dir / "out";
    ::mkfifo(in.c_str(), 0600);
    ::mkfifo(out.c_str(), 0600);
    // Both ends are held here before the start: the child opens its streams before it runs, while this
    // process waits for it.
    const int to = ::open(in.c_str(), O_RDWR | O_CLOEXEC);
    // Opening a FIFO O_RDWR on Linux does not wait for a peer, so both opens finish before the
    // bridge exists. This process also stays a writer of the output FIFO, so its reads never see
    // end of file.
    const int from = ::open(out.c_str(), O_RDWR | O_CLOEXEC);
    // The bridge runs with --mcp and gets the two FIFO paths as its streams.
    auto bridge = platform::sim::start_real_process(exe, {"--world", world_file, "--mcp"}, env, dir.string(), in.string(),
                                                    out.string());
    // On failure the program child is killed, so no process outlives the bench.
    if (!bridge || to < 0 || from < 0) {
        state.SkipWithError("cannot start the bridge");
        platform::sim::kill_real_process(*program);
        return;
    }
    {
        // id grows by one per trip, so each request carries a new JSON-RPC id, starting from 1.
        int id = 0;
        // pending holds the bytes read past one answer's newline, ready for the next trip.
        std::string pending;
        const auto trip = [&] {
            const std::string line =
                fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"get_status"}}}})", ++id) + "\n";
            // A short write counts as a failed trip.
            if (::write(to, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
            char buffer[4096];
            while (pending.find('\n') == std::string::npos) {
                const ssize_t n = ::read(from, buffer, sizeof buffer);
                // A read error, or a read of zero bytes, fails the trip.
                if (n <= 0) return false;
                pending.append(buffer, static_cast<std::size_t>(n));
            }
            // Only the first complete line is taken; erase drops it and its newline, keeping any
            // bytes that follow.
            const std::string answer = pending.substr(0, pending.find('\n'));
            pending.erase(0, answer.size() + 1);
            // A trip succeeds only when the answer line contains "isError":false, so an error
            // reply fails it just as silence does.
            return answer.find(R"("isError":false)") != std::string::npos;
        };
        // One untimed trip warms the path, and its result decides whether the first timed
        // iteration may run.
        bool answered = trip();
        std::vector<double> us;
        for (auto _ : state) {
            // Each iteration tests the previous trip, so a failed trip's sample is still recorded
            // before the run stops.
            if (!answered) {
                state.SkipWithError("the program did not answer");
                break;
            }
            const auto t0 = std::chrono::steady_clock::now();
            answered = trip();
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        report(state, us);
    }
    ::close(to);
    ::close(from);
    (void)platform::sim::wait_real_process(*bridge, 30s);
    // The program is asked to terminate and is killed if it has not exited within 30 s.
    platform::sim::request_stop(*program, platform::sim::StopRequest::terminate);
    if (!platform::sim::wait_real_process(*program, 30s)) platform::sim::kill_real_process(*program);
    // Puts the in-process world back to the plain desk, replacing the world text loaded for this
    // bench.
    world();
    fs::remove_all(dir);
}
BENCHMARK(BM_GetStatusThroughBridgeAndProgram)->Iterations(1000)->UseRealTime();

// A client waiting for a busy pipe (all four instances connected) while the server frees one: the time
// from the new instance to the end of the wait.
void BM_WaitForAFreedInstance(benchmark::State& state) {
    // Each iteration builds four instances, each with a connected client, so no instance is free
    // when the waiter starts.
    world();
    const std::string name = "\\\\.\\pipe\\bench-wait";
    std::vector<double> us;
    for (auto _ : state) {
        std::vector<platform::Pipe> servers, clients;
        for (int i = 0; i < 4; ++i) {
            // Only the first of the four creates passes true as the third argument.
            auto s = platform::create_named_pipe(name, "D:P(A;;GA;;;WD)", i == 0);
            if (s) servers.push_back(std::move(*s));
            auto c = platform::open_pipe(name);
            // Every instance needs a connected client; if any create or open fails, the bench
            // skips.
            if (!s || !c) {
                state.SkipWithError("cannot fill the instances");
                return;
            }
            clients.push_back(std::move(*c));
        }
        std::atomic<bool> waiting{false};
        std::chrono::steady_clock::time_point woke;
        // The waiter raises its flag just before it calls wait_named_pipe, which has a 5000 limit.
        std::thread waiter([&] {
            waiting.store(true);
            (void)platform::wait_named_pipe(name, 5000);
            woke = std::chrono::steady_clock::now();
        });
        while (!waiting.load())
            std::this_thread::yield();
        // The flag is set before the wait begins, so the 20 ms sleep gives the waiter time to be
        // inside the wait when an instance is freed.
        std::this_thread::sleep_for(20ms);
        // Dropping the last client and server closes one connected pair. t0 is taken after that,
        // so the sample runs from the new create to the moment the wait ends.
        clients.pop_back();
        servers.pop_back();
        const auto t0 = std::chrono::steady_clock::now();
        // fresh is held to the end of the iteration, when it is destroyed together with the
        // remaining pipes.
        auto fresh = platform::create_named_pipe(name, "D:P(A;;GA;;;WD)", false);
        waiter.join();
        us.push_back(std::chrono::duration<double, std::micro>(woke - t0).count());
    }
    report(state, us);
}
BENCHMARK(BM_WaitForAFreedInstance)->Iterations(50)->UseRealTime();

// n ping lines with ids 0 to n-1, each followed by a newline.
std::string pings(int n) {
    std::string in;
    for (int i = 0; i < n; ++i)
        in += fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"ping"}})", i) + "\n";
    return in;
}

// The ping is 40 bytes, followed by 1,048,536 spaces, so each line holds 1,048,576 bytes plus its
// newline. The hundred lines come to 104,857,700 bytes.
std::string big_lines() {
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    std::string line = ping + std::string(1048576 - ping.size(), ' ') + "\n";
    std::string in;
    for (int i = 0; i < 100; ++i)
        in += line;
    return in;
}

// Feeds input to run_bridge_loop from memory, with a write hook that only counts bytes, so the
// time is the loop's own parsing and answering.
void loop_over(benchmark::State& state, const std::string& input) {
    for (auto _ : state) {
        std::size_t at = 0, written = 0;
        mcp::BridgeStreams s;
        // Hands out up to size bytes from at. Once at reaches the end, n is 0, which the loop
        // receives as end of input. at starts again at 0 on each iteration.
        s.read = [&](char* data, std::size_t size) -> Result<std::size_t> {
            const std::size_t n = std::min(size, input.size() - at);
            std::memcpy(data, input.data() + at, n);
            at += n;
            return n;
        };
        s.write = [&](std::string_view b) -> Status {
            written += b.size();
            return {};
        };
        s.flush = []() -> Status { return {}; };
        s.error_line = [](std::string_view) {};
        // The tool hook returns an empty reply and is passed only because run_bridge_loop takes
        // one.
        benchmark::DoNotOptimize(mcp::run_bridge_loop(s, [](const mcp::ToolCall&) { return mcp::PipeReply{}; }));
        benchmark::DoNotOptimize(written);
    }
    // The bytes counter is iterations times the input size: each iteration reads the whole input
    // once.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_BridgeLoop10000Pings(benchmark::State& state) { loop_over(state, pings(10000)); }
BENCHMARK(BM_BridgeLoop10000Pings)->Unit(benchmark::kMillisecond);

void BM_BridgeLoop100LinesOf1MiB(benchmark::State& state) { loop_over(state, big_lines()); }
BENCHMARK(BM_BridgeLoop100LinesOf1MiB)->Unit(benchmark::kMillisecond);

// A process reading the input file to its end: the bridge, or cat for the same bytes.
void process_over(benchmark::State& state, const std::string& input, bool bridge) {
    // A folder per process id holds the input file that each started process reads.
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("tessaly-mcp-bench-{}", ::getpid());
    std::filesystem::create_directories(dir);
    const auto in = dir / "in.txt";
    std::ofstream(in, std::ios::binary) << input;
    const std::string exe = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tessaly").string();
    for (auto _ : state) {
        // The bridge gets only --mcp and no world; cat is given no arguments, so it copies its
        // input.
        auto p = bridge ? platform::sim::start_real_process(exe, {"--mcp"}, {}, dir.string(), in.string())
                        : platform::sim::start_real_process("/bin/cat", {}, {}, dir.string(), in.string());
        if (!p) {
            state.SkipWithError("cannot start");
            break;
        }
        // Each iteration starts one process and waits up to 600 s for it to exit, so process
        // startup is part of every sample.
        benchmark::DoNotOptimize(platform::sim::wait_real_process(*p, 600s));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    std::error_code ec;
    // Removal with an error_code reports failure there instead of throwing.
    std::filesystem::remove_all(dir, ec);
}

void BM_BridgeProcess10000Pings(benchmark::State& state) { process_over(state, pings(10000), true); }
// Real time is reported because the work runs in a child process, not in this benchmark's thread.
BENCHMARK(BM_BridgeProcess10000Pings)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_CatProcess10000Pings(benchmark::State& state) { process_over(state, pings(10000), false); }
BENCHMARK(BM_CatProcess10000Pings)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_BridgeProcess100LinesOf1MiB(benchmark::State& state) { process_over(state, big_lines(), true); }
BENCHMARK(BM_BridgeProcess100LinesOf1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_CatProcess100LinesOf1MiB(benchmark::State& state) { process_over(state, big_lines(), false); }
BENCHMARK(BM_CatProcess100LinesOf1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
