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
#include "shell/process_support.h"

namespace corvane::test {
namespace {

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

// Waits until `path` holds `text`; gives what it holds then.
std::string wait_for_text(const std::string& path, const std::string& text) {
    std::string now;
    for (int i = 0; i < 500 && now.find(text) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        now = platform::sim::read_captured(path);
    }
    return now;
}

TEST_F(Process, OpenStartsTheHostsBrowserOrElsePrintsTheAddress) {
    // A browser of the host that only notes how it was started.
    fs::create_directories(root / "bin");
    fs::create_directories(root / "nothing");
    const fs::path fake = root / "bin" / "chromium";
    std::ofstream(fake) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << (root / "browser-args.txt").string()
                        << "\n";
    fs::permissions(fake, fs::perms::owner_all);

    RealProcess& with_browser = start({"--open"}, true, {{"PATH", (root / "bin").string()}});
    auto [base, token] = control();
    ASSERT_FALSE(base.empty());
    const std::string args = wait_for_text((root / "browser-args.txt").string(), "\n");
    EXPECT_TRUE(args.starts_with("--app=http://127.0.0.1:")) << args;
    EXPECT_NE(args.find("/open/"), std::string::npos) << args;
    EXPECT_EQ(platform::sim::read_captured(with_browser.stdout_path), "");
    http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})");
    EXPECT_EQ(platform::sim::wait_real_process(with_browser, std::chrono::seconds(30)), 0);

    RealProcess& without = start({"--open"}, true, {{"PATH", (root / "nothing").string()}});
    std::tie(base, token) = control();
    ASSERT_FALSE(base.empty());
    const std::string out = wait_for_text(without.stdout_path, "\n");
    EXPECT_TRUE(out.starts_with("Tessaly: the main window is at http://127.0.0.1:")) << out;
    const std::string err = wait_for_text(without.stderr_path, "Cannot start a browser");
    EXPECT_NE(err.find("Cannot start a browser: "), std::string::npos) << err;
    EXPECT_NE(err.find("chromium"), std::string::npos) << err;
    http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})");
    EXPECT_EQ(platform::sim::wait_real_process(without, std::chrono::seconds(30)), 0);
}

TEST_F(Process, ASignalQuitsThroughTheExitSequence) {
    for (auto request : {platform::sim::StopRequest::interrupt, platform::sim::StopRequest::terminate}) {
        const int which = static_cast<int>(request);
        std::error_code ec;
        fs::remove(root / "sandbox" / "drives" / "c" / "Users" / "user" / "AppData" / "Roaming" /
                       "com.oskamere.corvane" / "main-window.json",
                   ec);
        RealProcess& p = start({});
        auto [base, token] = control();
        ASSERT_FALSE(base.empty());
        // The user moves the main window; the exit sequence saves its place.
        HttpAnswer placed = http("POST", base + "/shell/windows/place", token,
                                 R"({"label":"main","x":100,"y":50,"width":1000,"height":700})");
        ASSERT_EQ(placed.status, 200) << placed.body;
        ASSERT_TRUE(platform::sim::request_stop(p, request));
        EXPECT_EQ(platform::sim::wait_real_process(p, std::chrono::seconds(30)), 0) << which;

        auto place = json::parse(platform::sim::read_captured(
            drive_file("Users/user/AppData/Roaming/com.oskamere.corvane/main-window.json")));
        ASSERT_TRUE(place.has_value()) << which;
        EXPECT_EQ(std::get<std::int64_t>(place->find("x")->data), 100);
        EXPECT_EQ(std::get<std::int64_t>(place->find("width")->data), 1000);
        const std::string log = platform::sim::read_captured(
            drive_file("Users/user/AppData/Local/com.oskamere.corvane/logs/corvane.log"));
        EXPECT_NE(log.find("[corvane_lib] exiting"), std::string::npos) << log;
        // Nothing of the run is left behind: no control file, no instance pipe, no temporary file.
        EXPECT_FALSE(fs::exists(root / "sandbox" / "control.json")) << which;
        for (const auto& e : fs::recursive_directory_iterator(root / "run"))
            EXPECT_FALSE(e.is_socket()) << e.path();  // the instance pipe is gone; its lock file stays
        for (const auto& e : fs::recursive_directory_iterator(root / "sandbox" / "drives"))
            EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();
    }
}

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

TEST_F(RunningProcess, PagesOpenAllowedAddressesOnly) {
    struct Row {
        const char* url;
        bool opened;
    };
    const Row rows[] = {
        {"https://tessaly.app/help/zones", true},
        {"mailto:hello@oskamere.com?subject=Hi", true},
        {"https://example.com/", false},
        {"http://tessaly.app/help", false},
        {"file:///C:/Windows/System32/cmd.exe", false},
    };
    std::vector<std::string> expected;
    for (const auto& row : rows) {
        json::Object args;
        args.emplace_back("url", row.url);
        HttpAnswer answer = invoke("plugin:opener|open_url", json::to_compact(json::Value(std::move(args))));
        if (row.opened) {
            EXPECT_EQ(answer.status, 200) << row.url << ": " << answer.body;
            expected.push_back(row.url);
        } else {
            EXPECT_GE(answer.status, 400) << row.url;
        }
    }
    auto opened = json::parse(http("GET", base + "/shell/opened", token).body);
    ASSERT_TRUE(opened.has_value());
    std::vector<std::string> seen;
    for (const auto& v : opened->find("opened")->as_array())
        seen.push_back(v.as_string());
    EXPECT_EQ(seen, expected);
}

TEST_F(RunningProcess, TheTrayBringsBackTheMainWindowAPageClosed) {
    ASSERT_EQ(invoke("plugin:window|close").status, 200);
    EXPECT_EQ(http("GET", base + "/shell/windows", token).body, "[]");

    EXPECT_EQ(http("POST", base + "/shell/tray/click", token, R"({"id":"open"})").body,
              R"({"handled":true})");
    HttpAnswer main_key;
    for (int i = 0; i < 200 && main_key.status != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        main_key = http("GET", base + "/shell/main-key", token);
    }
    ASSERT_EQ(main_key.status, 200) << main_key.body;
    auto windows = json::parse(http("GET", base + "/shell/windows", token).body);
    ASSERT_TRUE(windows && windows->is_array() && windows->as_array().size() == 1u);
    EXPECT_TRUE(windows->as_array()[0].find("visible")->as_bool());
    // The window has a new key; the old one stays dead.
    const std::string fresh = json::parse(main_key.body)->find("key")->as_string();
    EXPECT_NE(fresh, shell.key);
    EXPECT_EQ(invoke("get_app_info", "{}", fresh).status, 200);
    EXPECT_EQ(invoke("get_app_info").status, 403);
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
