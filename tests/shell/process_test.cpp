// The built executable run as real processes on a simulated desk of their own.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "json/reader.h"
#include "json/value.h"
#include "platform/sim/real_process.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using platform::sim::RealProcess;

std::string tessaly_path() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "tessaly").string();
}

size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

struct HttpAnswer {
    long status = 0;
    std::string body;
};

HttpAnswer http(const std::string& method, const std::string& url, const std::string& token,
                const std::string& body = {}) {
    HttpAnswer answer;
    CURL* c = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    if (method != "GET") curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.body);
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return answer;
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

    RealProcess& start(std::vector<std::string> args, bool with_world = true) {
        if (with_world) {
            args.insert(args.begin(), (root / "world.json").string());
            args.insert(args.begin(), "--world");
        }
        auto p = platform::sim::start_real_process(
            tessaly_path(), args, {{"XDG_RUNTIME_DIR", (root / "run").string()}}, root.string());
        EXPECT_TRUE(p.has_value()) << (p ? "" : p.error());
        started.push_back(p ? *p : RealProcess{});
        return started.back();
    }

    // The running instance's control endpoint, once it is up.
    std::pair<std::string, std::string> control() {
        const fs::path file = root / "sandbox" / "control.json";
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(file)) {
                std::ifstream in(file);
                std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                auto v = json::parse(text);
                if (v && v->find("address") && v->find("token"))
                    return {"http://" + v->find("address")->as_string(), v->find("token")->as_string()};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "no control endpoint";
        return {};
    }

    std::string drive_file(std::string_view windows_path_after_c) {
        return (root / "sandbox" / "drives" / "c" / std::string(windows_path_after_c)).string();
    }
};

TEST_F(Process, BridgeWithArgumentsIsAUsageError) {
    RealProcess& p = start({"--mcp", "x"});
    EXPECT_EQ(platform::sim::wait_real_process(p, std::chrono::seconds(30)), 2);
    EXPECT_EQ(platform::sim::read_captured(p.stderr_path),
              "Tessaly MCP: usage: Tessaly.exe --mcp (no other arguments)\n");
    EXPECT_FALSE(fs::exists(root / "sandbox" / "control.json"));
    EXPECT_FALSE(fs::exists(drive_file("Users/user/AppData/Local/com.oskamere.corvane/logs/corvane.log")));
}

TEST_F(Process, SecondStartHandsOverAndQuitEndsWithZero) {
    RealProcess& first = start({});
    auto [base, token] = control();
    ASSERT_FALSE(base.empty());

    HttpAnswer tray = http("GET", base + "/shell/tray", token);
    EXPECT_EQ(tray.status, 200);
    EXPECT_NE(tray.body.find(R"("id":"main-tray","tooltip":"Tessaly")"), std::string::npos) << tray.body;

    RealProcess& second = start({"--profile", "Work"});
    EXPECT_EQ(platform::sim::wait_real_process(second, std::chrono::seconds(30)), 0);
    HttpAnswer starts = http("GET", base + "/shell/second-starts", token);
    EXPECT_EQ(starts.body, R"({"starts":[["--profile","Work"]]})");
    EXPECT_FALSE(platform::sim::wait_real_process(first, std::chrono::milliseconds(0)).has_value());

    // The first start wrote its settings at once.
    EXPECT_TRUE(fs::exists(drive_file("Users/user/AppData/Roaming/com.oskamere.corvane/settings.json")));

    HttpAnswer quit = http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})");
    EXPECT_EQ(quit.body, R"({"handled":true})");
    EXPECT_EQ(platform::sim::wait_real_process(first, std::chrono::seconds(30)), 0);
    const std::string log = platform::sim::read_captured(
        drive_file("Users/user/AppData/Local/com.oskamere.corvane/logs/corvane.log"));
    EXPECT_NE(log.find("Tessaly 1.14.0 (build 33) starting on Windows"), std::string::npos) << log;
    EXPECT_NE(log.find("[corvane_lib] exiting"), std::string::npos) << log;

    // With the first gone, the next start becomes the running instance itself.
    RealProcess& third = start({});
    EXPECT_FALSE(platform::sim::wait_real_process(third, std::chrono::milliseconds(500)).has_value());
}

}  // namespace
}  // namespace corvane::test
