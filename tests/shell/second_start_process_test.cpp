// Later starts of the built executable against a running one, as real processes on simulated desks of
// their own: a start made while the running program is still starting, a hand-over whose answer comes
// late, and starts that give up after their patience.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "platform/sim/real_process.h"
#include "shell/process_support.h"
#include "support/support.h"
#include "support/wait.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSecondStartLog = "Users/user/AppData/Local/com.oskamere.corvane/logs/corvane.log";
constexpr const char* kSecondStartData = "Users/user/AppData/Roaming/com.oskamere.corvane/";

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The running program's control endpoint as its control file names it, once it is there; without waiting
// for the shell's routes (a program held in its start-up has only the desk's).
std::pair<std::string, std::string> announced_control(const fs::path& sandbox) {
    std::pair<std::string, std::string> found;
    (void)eventually([&] {
        auto read = read_control_file(sandbox / "control.json");
        if (read) found = *read;
        return read.has_value();
    }, 20ms);
    return found;
}

// A later start that waits for the claim keeps the claim's lock file open meanwhile.
bool holds_the_claims_lock(const RealProcess& p) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(p.pid) + "/fd", ec)) {
        const fs::path target = fs::read_symlink(e.path(), ec);
        if (!ec && target.extension() == ".lock") return true;
    }
    return false;
}

bool running(RealProcess& p) {
    return !platform::sim::wait_real_process(p, 0ms).has_value();
}

// The argument lists of the later starts the program took, oldest first, once there are `at_least`: a
// later start ends when its message is taken, a moment before the program notes it.
std::vector<std::string> taken_starts(const std::string& base, const std::string& token, std::size_t at_least) {
    std::vector<std::string> out;
    (void)eventually([&] {
        out.clear();
        auto v = json::parse(http("GET", base + "/shell/second-starts", token).body);
        if (!v || !v->find("starts")) return false;
        for (const json::Value& s : v->find("starts")->as_array())
            out.push_back(json::to_compact(s));
        return out.size() >= at_least;
    }, 20ms);
    return out;
}

// The instance pipes of this test's desks.
std::vector<fs::path> instance_sockets(const fs::path& run) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(run, ec))
        if (e.is_socket()) out.push_back(e.path());
    return out;
}

// A connection to the pipe that sends nothing, as a start that stalls; none when the listen queue is full.
std::optional<int> connect_silently(const fs::path& socket_path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    ::close(fd);
    return std::nullopt;
}

// A start made while the running program is still starting is taken only once that program is whole:
// it waits meanwhile, then runs its command once, or shows the main window once there is one. The first
// program is held inside its start-up: its settings file is busy at the first read, and the read is tried
// again after 150 ms of its clock, which only this test moves.
TEST_F(Process, AStartDuringTheStartUpWaitsForTheWholeProgramAndRunsOnce) {
    const fs::path data = drive_file(kSecondStartData);
    fs::create_directories(data);
    std::ofstream(data / "settings.json") << "{}";
    fs::create_directories(fs::path(drive_file("Users/user/Documents")));
    std::ofstream(root / "world.json") << R"({"sandbox": ")" << (root / "sandbox").string()
                                       << R"(", "inheritEnvironment": true, "clock": {"mode": "manual"},
        "announceControlAtClaim": true,
        "fsFaults": [{"path": "C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane\\settings.json",
                      "op": "open", "code": 32, "times": 1}]})";

    // Started by an MCP client: quiet, its main window stays hidden.
    RealProcess& first = start({"--mcp-launch"});
    const auto [base, token] = announced_control(root / "sandbox");
    ASSERT_FALSE(base.empty());
    ASSERT_TRUE(eventually([&, base = base, token = token] { return sleep_left(base, token, "main").has_value(); }, 5ms))
        << "the start-up waits to read its settings again";

    RealProcess& list = start({"--list", "--out", "C:\\Users\\user\\Documents\\list.json"});
    RealProcess& plain = start({});
    for (RealProcess* later : {&list, &plain})
        ASSERT_TRUE(eventually([&] { return holds_the_claims_lock(*later) || !running(*later); }, 5ms));
    // Nothing was taken by the half-made program: both wait, and it still starts.
    EXPECT_TRUE(running(list));
    EXPECT_TRUE(running(plain));
    EXPECT_TRUE(running(first));
    EXPECT_EQ(http("GET", base + "/shell/main-key", token).status, 404) << "the shell is not up yet";
    EXPECT_FALSE(fs::exists(drive_file("Users/user/Documents/list.json")));

    http("POST", base + "/clock/advance", token, R"({"ms": 150})");
    EXPECT_EQ(platform::sim::wait_real_process(list, 60s), 0) << platform::sim::read_captured(list.stderr_path);
    EXPECT_EQ(platform::sim::wait_real_process(plain, 60s), 0) << platform::sim::read_captured(plain.stderr_path);
    ASSERT_TRUE(running(first));

    // Each was taken once, the list written once, and the start without a command showed the window.
    auto starts = taken_starts(base, token, 2);
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<std::string>{R"(["--list","--out","C:\\Users\\user\\Documents\\list.json"])", "[]"}));
    std::string log;
    ASSERT_TRUE(eventually([&] {
        return occurrences(log = platform::sim::read_captured(drive_file(kSecondStartLog)), "command line: list") > 0;
    }, 20ms));
    EXPECT_EQ(occurrences(log, "command line: list"), 1u) << log;
    std::string listed;
    ASSERT_TRUE(eventually([&] {
        return !(listed = platform::sim::read_captured(drive_file("Users/user/Documents/list.json"))).empty();
    }, 20ms));
    EXPECT_TRUE(listed.starts_with("{\n  \"format\": \"tessaly-profiles\",")) << listed;
    EXPECT_TRUE(eventually([&, base = base, token = token] {
        auto windows = json::parse(http("GET", base + "/shell/windows", token).body);
        return windows && windows->is_array() && !windows->as_array().empty() &&
               windows->as_array()[0].find("visible")->as_bool();
    }, 20ms)) << "the main window is shown";

    http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})");
    EXPECT_EQ(advance_until_ended(first, base, token).first, 0);
}

// A command handed over runs once however long its answer takes: the later start sends it whole once and
// waits, while connections that send nothing are dropped without holding it up.
TEST_F(Process, AHandOverRunsOnceHoweverLongItsAnswerTakes) {
    fs::create_directories(fs::path(drive_file("Users/user/Documents")));
    RealProcess& first = start({});
    const auto [base, token] = control();
    ASSERT_FALSE(base.empty());
    const auto sockets = instance_sockets(root / "run");
    ASSERT_EQ(sockets.size(), 1u);

    struct Case {
        const char* what;
        int silent_connections;
        std::chrono::seconds stopped;
    };
    const Case cases[] = {
        {"two connections that send nothing ahead of it", 2, 0s},
        // Longer than the 5 s a later start once gave the answer before it sent its message again.
        {"the running program stopped for 7 s", 0, 7s},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::vector<int> silent;
        for (int n = 0; n < c.silent_connections; ++n)
            if (auto fd = connect_silently(sockets[0])) silent.push_back(*fd);
        ASSERT_EQ(silent.size(), static_cast<std::size_t>(c.silent_connections)) << c.what;
        if (c.stopped > 0s) ASSERT_EQ(::kill(first.pid, SIGSTOP), 0);

        const std::string out = "C:\\Users\\user\\Documents\\case" + std::to_string(i) + ".json";
        RealProcess& later = start({"--list", "--out", out});
        if (c.stopped > 0s) {
            std::this_thread::sleep_for(c.stopped);
            ::kill(first.pid, SIGCONT);
        }
        EXPECT_EQ(platform::sim::wait_real_process(later, 60s), 0) << c.what;
        // A start after it is taken after every copy of it that was sent.
        RealProcess& after = start({});
        EXPECT_EQ(platform::sim::wait_real_process(after, 60s), 0) << c.what;
        for (int fd : silent)
            ::close(fd);

        const std::string args = json::to_compact(json::Value(json::Array{json::Value("--list"), json::Value("--out"), json::Value(out)}));
        const auto starts = taken_starts(base, token, 2 * (i + 1));
        EXPECT_EQ(std::count(starts.begin(), starts.end(), args), 1) << c.what;
        EXPECT_EQ(std::count(starts.begin(), starts.end(), "[]"), static_cast<std::ptrdiff_t>(i + 1)) << c.what;
    }
    // The commands run on jobs of their own, after their starts were answered.
    std::string log;
    EXPECT_TRUE(eventually([&] {
        return occurrences(log = platform::sim::read_captured(drive_file(kSecondStartLog)), "command line: list") >=
               std::size(cases);
    }, 20ms));
    EXPECT_EQ(occurrences(log, "command line: list"), std::size(cases)) << log;

    http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})");
    EXPECT_EQ(platform::sim::wait_real_process(first, 60s), 0);
}

// A later start gives up after its 30 s in every case, and says which it was: a program that answered it
// is quitting and did not end, or one that never answered (stopped, with its listen queue full, so that a
// start cannot even connect). One that is turned away says so in the log once, not at every look.
TEST_F(Process, ALaterStartGivesUpAfterItsPatienceAndSaysWhy) {
    // The stopped program, on a desk of its own.
    const fs::path stopped_sandbox = root / "stopped";
    std::ofstream(root / "stopped.json") << R"({"sandbox": ")" << stopped_sandbox.string()
                                         << R"(", "inheritEnvironment": true})";
    auto on_stopped_desk = [&](std::vector<std::string> args) -> RealProcess& {
        args.insert(args.begin(), {"--world", (root / "stopped.json").string()});
        return start(args, false);
    };
    RealProcess& stopped = on_stopped_desk({});
    ASSERT_FALSE(announced_control(stopped_sandbox).first.empty());
    ASSERT_TRUE(eventually([&] { return instance_sockets(root / "run").size() == 1; }, 20ms));
    const fs::path stopped_socket = instance_sockets(root / "run")[0];

    // The quitting program: its quit waits for a DDC/CI transfer that never comes back, on a clock that
    // only this test moves.
    ASSERT_NO_FATAL_FAILURE(write_world(root, "ddc_two_physical_one_display.json", [](json::Value& w) {
        *w.find("monitors")->as_array()[0].find("ddc")->find("physical")->as_array()[0].find("latencyMs") =
            json::Value(std::int64_t{3600000});
    }));
    RealProcess& quitting = start({});
    const auto [base, token] = control();
    ASSERT_FALSE(base.empty());
    RealProcess& brightness = start({"--brightness", "30", "--monitor", "1"});
    EXPECT_EQ(platform::sim::wait_real_process(brightness, 60s), 0);
    ASSERT_TRUE(eventually([&, base = base, token = token] {
        return http("GET", base + "/shell/jobs", token).body.starts_with(R"({"running":1,)");
    }, 20ms)) << "the transfer is under way";
    EXPECT_EQ(http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})").body, R"({"handled":true})");
    // The exit has begun once its main thread waits on the clock (for the transfer, then for the threads).
    ASSERT_TRUE(eventually([&, base = base, token = token] { return sleep_left(base, token, "main").has_value(); }, 5ms));
    const std::string log_path = drive_file(kSecondStartLog);

    RealProcess& turned_away = start({"--undo"});
    // Stopped, the other program takes no connection: the first start sends its message into the queue,
    // the connections after it fill the queue, and the last start cannot connect at all.
    ASSERT_EQ(::kill(stopped.pid, SIGSTOP), 0);
    RealProcess& unanswered = on_stopped_desk({"--undo"});
    ASSERT_TRUE(eventually([&] { return holds_the_claims_lock(unanswered) || !running(unanswered); }, 5ms));
    std::vector<int> queue;
    while (queue.size() < 4096)
        if (auto fd = connect_silently(stopped_socket)) queue.push_back(*fd);
        else break;
    RealProcess& unconnected = on_stopped_desk({"--undo"});

    struct Case {
        const char* what;
        RealProcess* start;
        const char* says;
    };
    const Case cases[] = {
        {"turned away by the quitting program", &turned_away,
         "Tessaly failed to start: the running instance is quitting and did not end within 30 s\n"},
        {"its message unanswered", &unanswered, "Tessaly failed to start: the running instance did not answer within 30 s\n"},
        {"no connection taken", &unconnected, "Tessaly failed to start: the running instance did not answer within 30 s\n"},
    };
    const std::string stopped_log = (stopped_sandbox / "drives/c" / kSecondStartLog).string();
    for (const Case& c : cases) {
        EXPECT_EQ(platform::sim::wait_real_process(*c.start, 120s), 0) << c.what;
        EXPECT_EQ(platform::sim::read_captured(c.start->stderr_path), c.says)
            << c.what << "\n" << platform::sim::read_captured(stopped_log);
    }
    EXPECT_EQ(occurrences(platform::sim::read_captured(log_path), "second start turned away"), 1u);

    for (int fd : queue)
        ::close(fd);
    ::kill(stopped.pid, SIGCONT);
    EXPECT_EQ(advance_until_ended(quitting, base, token).first, 0);
    const auto [stopped_base, stopped_token] = announced_control(stopped_sandbox);
    http("POST", stopped_base + "/shell/tray/click", stopped_token, R"({"id":"quit"})");
    EXPECT_EQ(platform::sim::wait_real_process(stopped, 60s), 0);
}

}  // namespace
}  // namespace corvane::test
