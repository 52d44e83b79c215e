// The built executable run as real processes on a simulated desk of their own.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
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

HttpAnswer http_with(const std::string& method, const std::string& url, const std::vector<std::string>& lines,
                     const std::string& body = {}) {
    HttpAnswer answer;
    CURL* c = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const auto& l : lines)
        headers = curl_slist_append(headers, l.c_str());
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

HttpAnswer http(const std::string& method, const std::string& url, const std::string& token,
                const std::string& body = {}) {
    return http_with(method, url, {"Authorization: Bearer " + token}, body);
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

    // The running instance's control endpoint, once it is up. The file is written when the endpoint
    // starts, before the shell has added its routes: wait until the last of them answers.
    std::pair<std::string, std::string> control() {
        const fs::path file = root / "sandbox" / "control.json";
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(file)) {
                std::ifstream in(file);
                std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                auto v = json::parse(text);
                if (v && v->find("address") && v->find("token")) {
                    std::pair<std::string, std::string> found{"http://" + v->find("address")->as_string(),
                                                              v->find("token")->as_string()};
                    if (http("GET", found.first + "/shell/main-key", found.second).status != 404) return found;
                }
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

TEST_F(RunningProcess, StartsWithTheHiddenMainWindowAndServesItsPages) {
    HttpAnswer windows = http("GET", base + "/shell/windows", token);
    auto v = json::parse(windows.body);
    ASSERT_TRUE(v && v->is_array()) << windows.body;
    ASSERT_EQ(v->as_array().size(), 1u);
    const json::Value& main = v->as_array()[0];
    EXPECT_EQ(main.find("label")->as_string(), "main");
    EXPECT_EQ(main.find("page")->as_string(), "index.html");
    EXPECT_FALSE(main.find("visible")->as_bool());

    for (const char* path : {"/", "/backup", "/remote/"}) {
        HttpAnswer page = http_with("GET", shell.origin + path, {});
        EXPECT_EQ(page.status, 200) << path;
        EXPECT_NE(page.body.find("<html"), std::string::npos) << path;
    }
    EXPECT_NE(http_with("GET", shell.origin + "/remote/", {}).body,
              http_with("GET", shell.origin + "/", {}).body);
}

TEST_F(RunningProcess, RefusesCallsTheShellMustNotTake) {
    struct Case {
        const char* what;
        HttpAnswer answer;
    };
    const Case cases[] = {
        {"ai_login_wait from main", invoke("ai_login_wait")},
        {"a key that is no open window's", invoke("get_settings", "{}", "0000000000000000000a")},
        {"a foreign origin", invoke("get_settings", "{}", {}, "http://evil.example")},
        {"a foreign Host",
         http_with("POST", shell.origin + "/ipc/invoke/get_settings",
                   {"Host: evil.example", "X-Tessaly-Key: " + shell.key, "Origin: " + shell.origin}, "{}")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.answer.status, 403) << c.what << ": " << c.answer.body;
        EXPECT_EQ(c.answer.body.find("\"onboardingDone\""), std::string::npos) << c.what;
    }
    EXPECT_NE(cases[0].answer.body.find("Command ai_login_wait not allowed by ACL"), std::string::npos)
        << cases[0].answer.body;
    // A page of another site can read no key out of the served scripts and pages.
    for (const char* path : {"/", "/app.js"})
        EXPECT_EQ(http_with("GET", shell.origin + path, {}).body.find(shell.key), std::string::npos) << path;
}

TEST_F(RunningProcess, SettingsRoundTripThroughTheCommandsAndTheFile) {
    HttpAnswer got = invoke("get_settings");
    ASSERT_EQ(got.status, 200) << got.body;
    auto tree = json::parse(got.body);
    ASSERT_TRUE(tree && tree->is_object());
    *tree->find("theme") = json::Value("dark");
    *tree->find("confirmSecs") = json::Value(42);
    json::Object args;
    args.emplace_back("settings", *tree);
    HttpAnswer saved = invoke("save_settings", json::to_compact(json::Value(std::move(args))));
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(invoke("get_settings").body, saved.body);

    auto on_disk = json::parse(platform::sim::read_captured(data_file("settings.json")));
    auto answered = json::parse(saved.body);
    ASSERT_TRUE(on_disk && answered);
    EXPECT_EQ(*on_disk, *answered);
    EXPECT_EQ(on_disk->find("theme")->as_string(), "dark");
}

TEST_F(RunningProcess, ABodyThatThrowsAnswersInternalErrorAndLeavesACrashNote) {
    HttpAnswer fault = http("POST", base + "/shell/commands/fault", token, R"({"command":"get_app_info"})");
    ASSERT_EQ(fault.status, 200) << fault.body;
    HttpAnswer a = invoke("get_app_info");
    EXPECT_GE(a.status, 400);
    EXPECT_TRUE(a.body.starts_with("\"Internal error: ")) << a.body;
    auto note = json::parse(platform::sim::read_captured(data_file("crash_note.json")));
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->find("kind")->as_string(), "error");
    EXPECT_TRUE(note->find("message")->as_string().starts_with("command get_app_info failed internally: "));
    // Other commands go on working.
    EXPECT_EQ(invoke("cli_info").status, 200);
}

}  // namespace
}  // namespace corvane::test
