// The built executable run as a real process on a simulated desk of its own: starting it, its control
// endpoint, HTTP calls, and a running instance with the main window's key for page commands.
#pragma once

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "platform/sim/real_process.h"
#include "support/support.h"
#include "support/wait.h"

namespace corvane::test {

namespace fs = std::filesystem;
using platform::sim::RealProcess;

inline std::string tessaly_path() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "tessaly").string();
}

inline size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

struct HttpAnswer {
    long status = 0;
    std::string body;
};

// `timeout_s`: real seconds, for the transfer alone; a request that waits on the program's virtual clock
// while the test moves it takes a longer one.
inline HttpAnswer http_with(const std::string& method, const std::string& url, const std::vector<std::string>& lines,
                     const std::string& body = {}, long timeout_s = 10) {
    HttpAnswer answer;
    CURL* c = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const auto& l : lines)
        headers = curl_slist_append(headers, l.c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout_s);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    if (method != "GET") curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.body);
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return answer;
}

inline HttpAnswer http(const std::string& method, const std::string& url, const std::string& token,
                const std::string& body = {}) {
    return http_with(method, url, {"Authorization: Bearer " + token}, body);
}

struct Sleeper {
    std::string thread;
    std::chrono::milliseconds left;
};

// The program's threads asleep on its manual clock, with what is left of each sleep (GET /clock).
inline std::vector<Sleeper> clock_sleepers(const std::string& base, const std::string& token) {
    std::vector<Sleeper> out;
    auto clock = json::parse(http("GET", base + "/clock", token).body);
    const json::Value* sleepers = clock && clock->is_object() ? clock->find("sleepers") : nullptr;
    if (!sleepers || !sleepers->is_array()) return out;
    for (const json::Value& s : sleepers->as_array())
        out.push_back({s.find("thread")->as_string(), std::chrono::milliseconds(s.find("leftMs")->as_i64())});
    return out;
}

// What is left of the sleep of the program's thread `thread` on its manual clock; none while it does not
// sleep on it.
inline std::optional<std::chrono::milliseconds> sleep_left(const std::string& base, const std::string& token,
                                                            const std::string& thread) {
    for (const Sleeper& s : clock_sleepers(base, token))
        if (s.thread == thread) return s.left;
    return std::nullopt;
}

// The control endpoint a program's control file names (address and token); none while the file is not
// there or not whole. Written when the endpoint starts, before the shell has added its routes.
inline std::optional<std::pair<std::string, std::string>> read_control_file(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    auto v = json::parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    if (!v || !v->find("address") || !v->find("token")) return std::nullopt;
    return std::pair{"http://" + v->find("address")->as_string(), v->find("token")->as_string()};
}

// Writes world.json from the fixture `name` on this test's sandbox with the program's clock stopped; `patch`
// changes it further.
inline void write_world(const fs::path& root, const std::string& name, const std::function<void(json::Value&)>& patch) {
    std::ifstream fixture(world_path(name), std::ios::binary);
    auto world =
        json::parse(std::string((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>()));
    ASSERT_TRUE(world) << world.error();
    json::Object& w = world->as_object();
    w.emplace_back("sandbox", (root / "sandbox").string());
    w.emplace_back("inheritEnvironment", true);
    w.emplace_back("clock", json::Object{{"mode", "manual"}});
    patch(*world);
    std::ofstream(root / "world.json") << json::to_compact(*world);
}

// Moves the program's clock on a second at a time until `p` ends; gives its exit code (none when it did
// not end) and the seconds it took.
inline std::pair<std::optional<int>, int> advance_until_ended(RealProcess& p, const std::string& base,
                                                               const std::string& token) {
    std::optional<int> code;
    int seconds = 0;
    for (; seconds < 3000 && !code; ++seconds) {
        http("POST", base + "/clock/advance", token, R"({"ms": 1000})");
        code = platform::sim::wait_real_process(p, std::chrono::milliseconds(100));
    }
    return {code, seconds};
}

class Process : public ::testing::Test {
protected:
    fs::path root;
    std::deque<RealProcess> started;  // references to its elements stay valid

    void SetUp() override {
        char pattern[] = "/tmp/tessaly-proc-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
        std::ofstream(root / "world.json")
            << R"({"sandbox": ")" << (root / "sandbox").string() << R"(", "inheritEnvironment": true})";
    }
    void TearDown() override {
        for (auto& p : started)
            platform::sim::kill_real_process(p);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    RealProcess& start(std::vector<std::string> args, bool with_world = true,
                       std::vector<std::pair<std::string, std::string>> env = {}) {
        if (with_world) {
            args.insert(args.begin(), (root / "world.json").string());
            args.insert(args.begin(), "--world");
        }
        env.emplace_back("XDG_RUNTIME_DIR", (root / "run").string());
        auto p = platform::sim::start_real_process(tessaly_path(), args, env, root.string());
        EXPECT_TRUE(p.has_value()) << (p ? "" : p.error());
        started.push_back(p ? *p : RealProcess{});
        return started.back();
    }

    // The running instance's control endpoint, once it is up. The file is written when the endpoint
    // starts, before the shell has added its routes: wait until the last of them answers. A sanitized
    // program on a busy machine can take well over ten seconds to get there.
    std::pair<std::string, std::string> control() {
        const fs::path file = root / "sandbox" / "control.json";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto found = read_control_file(file);
                found && http("GET", found->first + "/shell/main-key", found->second).status != 404)
                return *found;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "no control endpoint";
        return {};
    }

    std::string drive_file(std::string_view windows_path_after_c) {
        return (root / "sandbox" / "drives" / "c" / std::string(windows_path_after_c)).string();
    }
};

// The running program's page server as the main window's pages reach it.
struct Shell {
    std::string origin;
    std::string key;
};

class RunningProcess : public Process {
protected:
    std::string base, token;
    Shell shell;

    void SetUp() override {
        Process::SetUp();
        start({});
        std::tie(base, token) = control();
        ASSERT_FALSE(base.empty());
        // Once the control file is there, every route answers: no retry.
        HttpAnswer main_key = http("GET", base + "/shell/main-key", token);
        ASSERT_EQ(main_key.status, 200) << main_key.body;
        auto v = json::parse(main_key.body);
        ASSERT_TRUE(v.has_value());
        shell = {v->find("origin")->as_string(), v->find("key")->as_string()};
    }
    void TearDown() override {
        if (!base.empty()) {
            http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})");
            EXPECT_EQ(platform::sim::wait_real_process(started.front(), std::chrono::seconds(30)), 0);
        }
        Process::TearDown();
    }

    HttpAnswer invoke(const std::string& command, const std::string& args = "{}", std::string key = {},
                      std::string origin = {}) {
        return http_with("POST", shell.origin + "/ipc/invoke/" + command,
                         {"X-Tessaly-Key: " + (key.empty() ? shell.key : key),
                          "Origin: " + (origin.empty() ? shell.origin : origin)},
                         args);
    }
    std::string data_file(std::string_view name) {
        return drive_file("Users/user/AppData/Roaming/com.oskamere.corvane/" + std::string(name));
    }
};

// Moves the program's clock only while its thread `thread` sleeps on it, each time by what is left of
// that sleep, until `p` ends. The sum of the moves is the program time that thread waited on the clock,
// whatever the machine's load; a thread that waits for anything else is waited for in real time. Gives the
// exit code (none when neither came within the wait limit) and that sum.
inline std::pair<std::optional<int>, std::chrono::milliseconds> advance_while_asleep(
    RealProcess& p, const std::string& base, const std::string& token, const std::string& thread) {
    std::chrono::milliseconds slept{0};
    auto limit = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < limit) {
        if (auto code = platform::sim::wait_real_process(p, std::chrono::milliseconds(0)))
            return {code, slept};
        if (auto left = sleep_left(base, token, thread)) {
            http("POST", base + "/clock/advance", token, "{\"ms\": " + std::to_string(left->count()) + "}");
            slept += *left;
            limit = std::chrono::steady_clock::now() + kWaitLimit;
            continue;
        }
        if (auto code = platform::sim::wait_real_process(p, std::chrono::milliseconds(2)))
            return {code, slept};
    }
    return {std::nullopt, slept};
}

}  // namespace corvane::test
