// The built executable run as real processes on a simulated desk of their own.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <tuple>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "platform/sim/real_process.h"
#include "shell/process_support.h"
#include "display/png_files.h"
#include "support/support.h"
#include "support/wait.h"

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

    // With the first gone, the next start becomes the running instance itself: it serves its own control
    // endpoint (the first's file is gone, so the one found is the third's) and runs until told to quit.
    fs::remove(root / "sandbox" / "control.json");
    RealProcess& third = start({});
    auto [third_base, third_token] = control();
    ASSERT_FALSE(third_base.empty());
    EXPECT_FALSE(platform::sim::wait_real_process(third, std::chrono::milliseconds(0)).has_value());
    EXPECT_EQ(http("POST", third_base + "/shell/tray/click", third_token, R"({"id":"quit"})").body, R"({"handled":true})");
    EXPECT_EQ(platform::sim::wait_real_process(third, std::chrono::seconds(30)), 0);
}

// Waits until `path` holds `text`; gives what it holds then.
std::string wait_for_text(const std::string& path, const std::string& text) {
    std::string now;
    (void)test::eventually([&] { return (now = platform::sim::read_captured(path)).find(text) != std::string::npos; },
                           std::chrono::milliseconds(20));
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
        EXPECT_EQ(place->find("x")->as_i64(), 100);
        EXPECT_EQ(place->find("width")->as_i64(), 1000);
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

TEST_F(RunningProcess, StartsWithTheMainWindowShownAndServesItsPages) {
    HttpAnswer windows = http("GET", base + "/shell/windows", token);
    auto v = json::parse(windows.body);
    ASSERT_TRUE(v && v->is_array()) << windows.body;
    ASSERT_EQ(v->as_array().size(), 1u);
    const json::Value& main = v->as_array()[0];
    EXPECT_EQ(main.find("label")->as_string(), "main");
    EXPECT_EQ(main.find("page")->as_string(), "index.html");
    // A start without a command, with the default settings, shows the window.
    EXPECT_TRUE(main.find("visible")->as_bool());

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
    // The window is made, then shown.
    Result<json::Value> windows = fail("no answer");
    EXPECT_TRUE(test::eventually([&] {
        windows = json::parse(http("GET", base + "/shell/windows", token).body);
        return windows && windows->is_array() && windows->as_array().size() == 1u &&
               windows->as_array()[0].find("visible")->as_bool();
    }, std::chrono::milliseconds(20))) << (windows ? json::to_compact(*windows) : windows.error());
    const HttpAnswer main_key = http("GET", base + "/shell/main-key", token);
    ASSERT_EQ(main_key.status, 200) << main_key.body;
    // The window has a new key; the old one stays dead.
    const std::string fresh = json::parse(main_key.body)->find("key")->as_string();
    EXPECT_NE(fresh, shell.key);
    EXPECT_EQ(invoke("get_app_info", "{}", fresh).status, 200);
    EXPECT_EQ(invoke("get_app_info").status, 403);
}

TEST_F(RunningProcess, TheTrayMenuIsReadAsATreeAndItsItemsClickedById) {
    auto tray = json::parse(http("GET", base + "/shell/tray", token).body);
    ASSERT_TRUE(tray.has_value());
    const json::Value* monitors = nullptr;
    for (const auto& e : tray->find("menu")->as_array())
        if (e.find("id") && e.find("id")->as_string() == "monitors") monitors = e.find("children");
    ASSERT_TRUE(monitors && monitors->as_array().size() == 2u) << json::to_compact(*tray);
    const std::string second = monitors->as_array()[1].find("id")->as_string();
    EXPECT_TRUE(second.starts_with("mon:")) << second;
    EXPECT_TRUE(monitors->as_array()[1].find("checked")->as_bool());

    // Switching the second monitor off from the tray: the menu follows the desk.
    EXPECT_EQ(http("POST", base + "/shell/tray/click", token, R"({"id":")" + second + R"("})").body,
              R"({"handled":true})");
    EXPECT_TRUE(test::eventually([&] {
        bool off = false;
        auto now = json::parse(http("GET", base + "/shell/tray", token).body);
        for (const auto& e : now->find("menu")->as_array())
            if (e.find("id") && e.find("id")->as_string() == "monitors")
                off = !e.find("children")->as_array()[1].find("checked")->as_bool();
        return off;
    }, std::chrono::milliseconds(20)));
    // A disabled placeholder and a submenu are not clickable.
    EXPECT_EQ(http("POST", base + "/shell/tray/click", token, R"({"id":"noop-profiles"})").body, R"({"handled":false})");
    EXPECT_EQ(http("POST", base + "/shell/tray/click", token, R"({"id":"icons"})").body, R"({"handled":false})");
    EXPECT_EQ(http("POST", base + "/shell/tray/icon", token, R"({"click":"double","x":1.5})").status, 200);
    EXPECT_EQ(http("POST", base + "/shell/tray/icon", token, R"({"click":"left","x":"a"})").status, 400);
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

namespace corvane::test {
namespace {

// Waits until the log holds `line`; gives the log as it is then.
std::string wait_for_log(const std::string& path, const std::string& line) {
    std::string now;
    (void)test::eventually([&] { return (now = platform::sim::read_captured(path)).find(line) != std::string::npos; },
                           std::chrono::milliseconds(20));
    return now;
}

TEST_F(Process, LaterStartsAreCheckedAndRunByTheRunningProgram) {
    fs::create_directories(root / "sandbox" / "drives" / "c" / "Users" / "user" / "Documents");
    const std::string log_path = drive_file("Users/user/AppData/Local/com.oskamere.corvane/logs/corvane.log");
    // The first start's own command runs after its delay; the program keeps running in the tray.
    RealProcess& first = start({"--list", "--out", "C:\\Users\\user\\Documents\\first.json"});
    auto [base, token] = control();
    ASSERT_FALSE(base.empty());
    // A start that carries a command stays quiet: the main window is left hidden.
    auto windows = json::parse(http("GET", base + "/shell/windows", token).body);
    ASSERT_TRUE(windows && windows->is_array() && windows->as_array().size() == 1u);
    EXPECT_FALSE(windows->as_array()[0].find("visible")->as_bool());

    struct Case {
        std::vector<std::string> args;
        std::string rejection;
    };
    const Case cases[] = {
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "Too many arguments"},
        {{"--profile", "a\x01"}, "Invalid argument"},
        {{"/profile"}, "Unknown option"},
        {{"Work"}, "Unexpected value"},
        {{"-h", "/?"}, "--help is given twice"},
        {{"--profile"}, "--profile needs a value"},
        {{"--undo=yes"}, "--undo takes no value"},
        {{"--monitor", "2"}, "No command given"},
        {{"--undo", "--help"}, "Give one command at a time"},
        {{"--undo", "--monitor", "1"}, "--monitor only goes with --brightness or --input"},
        {{"--undo", "--out", "C:\\p.json"}, "--out only goes with --list"},
        {{"--display-profile="}, "--display-profile needs a profile name"},
        {{"--scene", " "}, "--scene needs a scene name"},
        {{"--brightness", "-5"}, "--brightness needs a whole number"},
        {{"--move-to-monitor", "33"}, "--move-to-monitor must be between 1 and 32"},
        {{"--input=", "--monitor", "1"}, "--input needs a preset name, a name such as hdmi1 or a number"},
        {{"--input", "hdmi1"}, "--input needs --monitor <n>"},
        {{"--desktop-icons", "load"}, "--desktop-icons needs save or restore"},
        {{"--list"}, "--list needs --out <file.json>"},
        {{"--list", "--out", "p.json"}, "--out needs a full path to a .json file"},
    };
    for (const auto& c : cases) {
        RealProcess& later = start(c.args);
        EXPECT_EQ(platform::sim::wait_real_process(later, std::chrono::seconds(30)), 0) << c.rejection;
        const std::string line = "WARN  [cli14] command line rejected: " + c.rejection + "\n";
        EXPECT_NE(wait_for_log(log_path, line).find(line), std::string::npos) << c.rejection;
    }

    // Accepted later starts run at once: a list into a folder that exists, none into one that does not.
    RealProcess& list = start({"--LIST", "--out=C:\\Users\\user\\Documents\\second.json"});
    EXPECT_EQ(platform::sim::wait_real_process(list, std::chrono::seconds(30)), 0);
    RealProcess& nowhere = start({"--list", "--out", "C:\\Users\\user\\Nowhere\\third.json"});
    EXPECT_EQ(platform::sim::wait_real_process(nowhere, std::chrono::seconds(30)), 0);
    const std::string log = wait_for_log(log_path, "command line list failed: The target folder does not exist");
    EXPECT_NE(log.find("command line list failed: The target folder does not exist"), std::string::npos) << log;
    EXPECT_NE(log.find("[actions] action cli failed: The target folder does not exist"), std::string::npos);
    EXPECT_FALSE(fs::exists(drive_file("Users/user/Nowhere")));
    for (const char* name : {"first.json", "second.json"}) {
        const std::string path = drive_file(std::string("Users/user/Documents/") + name);
        std::string text;
        (void)test::eventually([&] { return !(text = platform::sim::read_captured(path)).empty(); },
                               std::chrono::milliseconds(20));
        EXPECT_TRUE(text.starts_with("{\n  \"format\": \"tessaly-profiles\",")) << name << ": " << text;
    }

    http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})");
    EXPECT_EQ(platform::sim::wait_real_process(first, std::chrono::seconds(30)), 0);
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

json::Value main_window_of(const std::string& base, const std::string& token) {
    auto windows = json::parse(http("GET", base + "/shell/windows", token).body);
    if (!windows || !windows->is_array() || windows->as_array().empty()) return json::Value();
    return windows->as_array()[0];
}

std::int64_t number(const json::Value& v, const char* key) {
    return v.find(key)->as_i64();
}

// Without a saved place the window opens centred on the primary monitor's work area, 1180 x 780 logical
// pixels at that monitor's scale.
TEST_F(Process, TheMainWindowOpensCentredOnThePrimaryWorkAreaAtItsScale) {
    struct Row {
        const char* world;  // empty: the built-in desk
        std::int64_t x, y, width, height;
    };
    const Row rows[] = {
        // 2560 x 1440 at 125 %, a 48-pixel taskbar at the bottom: work area 2560 x 1392.
        {"", 542, 208, 1475, 975},
        // 3840 x 2160 at 150 % with a 72-pixel taskbar: work area 3840 x 2088.
        {"two_monitors_mixed_dpi.json", 1035, 459, 1770, 1170},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.world);
        std::error_code ec;
        fs::remove_all(root / "sandbox", ec);
        std::string text = "{}";
        if (*row.world) {
            std::ifstream in(world_path(row.world));
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        text = R"({"sandbox": ")" + (root / "sandbox").string() + R"(", "inheritEnvironment": true)" +
               (text.size() > 2 ? "," : "") + text.substr(1);
        std::ofstream(root / "world.json") << text;
        RealProcess& p = start({});
        auto [base, token] = control();
        ASSERT_FALSE(base.empty());
        const json::Value main = main_window_of(base, token);
        ASSERT_TRUE(main.is_object());
        EXPECT_EQ((std::array{number(main, "x"), number(main, "y"), number(main, "width"), number(main, "height")}),
                  (std::array{row.x, row.y, row.width, row.height}));
        http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})");
        EXPECT_EQ(platform::sim::wait_real_process(p, std::chrono::seconds(30)), 0);
    }
}

TEST_F(Process, TheMainWindowComesBackOnAMonitorAndAsksBeforeItCloses) {
    const fs::path data = root / "sandbox" / "drives" / "c" / "Users" / "user" / "AppData" / "Roaming" /
                          "com.oskamere.corvane";
    fs::create_directories(data);
    // Saved on a monitor that is not there any more: the window is centred instead.
    std::ofstream(data / "main-window.json") << R"({"x": 9000, "y": 100, "width": 1000, "height": 700})";
    RealProcess& unplugged = start({});
    auto [base, token] = control();
    ASSERT_FALSE(base.empty());
    json::Value main = main_window_of(base, token);
    ASSERT_TRUE(main.is_object());
    EXPECT_NE(number(main, "x"), 9000);
    EXPECT_EQ(number(main, "width"), 1475) << "1180 logical pixels on the primary monitor at 125 %";
    EXPECT_TRUE(main.find("visible")->as_bool());
    // The first close asks the page and leaves the window open.
    EXPECT_EQ(http("POST", base + "/shell/main-window/close", token).body, R"({"closed":false})");
    EXPECT_TRUE(main_window_of(base, token).find("visible")->as_bool());
    http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})");
    EXPECT_EQ(platform::sim::wait_real_process(unplugged, std::chrono::seconds(30)), 0);
    const std::string log =
        platform::sim::read_captured(drive_file("Users/user/AppData/Local/com.oskamere.corvane/logs/corvane.log"));
    EXPECT_NE(log.find("main window: the saved place is not on a connected monitor; centring"), std::string::npos);

    // A usable place is taken; the answers to the close question keep the program in the tray, then quit.
    std::ofstream(data / "main-window.json") << R"({"x": 200, "y": 100, "width": 1000, "height": 700})";
    RealProcess& placed = start({});
    std::tie(base, token) = control();
    ASSERT_FALSE(base.empty());
    main = main_window_of(base, token);
    EXPECT_EQ(number(main, "x"), 200);
    EXPECT_EQ(number(main, "width"), 1000);
    auto key = json::parse(http("GET", base + "/shell/main-key", token).body);
    ASSERT_TRUE(key.has_value());
    const std::string origin = key->find("origin")->as_string();
    const std::vector<std::string> headers{"X-Tessaly-Key: " + key->find("key")->as_string(), "Origin: " + origin};
    EXPECT_EQ(http("POST", base + "/shell/main-window/close", token).body, R"({"closed":false})");
    EXPECT_EQ(http_with("POST", origin + "/ipc/invoke/main_close_choice", headers, R"({"quit":false})").body, "null");
    EXPECT_TRUE(main_window_of(base, token).find("minimized")->as_bool());
    // Asked once: the next close goes to the tray at once.
    ASSERT_EQ(http("POST", base + "/shell/main-window/state", token, R"({"minimized":false})").status, 200);
    EXPECT_EQ(http("POST", base + "/shell/main-window/close", token).body, R"({"closed":false})");
    EXPECT_TRUE(main_window_of(base, token).find("minimized")->as_bool());
    // The user moves it; quitting from the page writes its place.
    ASSERT_EQ(http("POST", base + "/shell/main-window/state", token, R"({"minimized":false})").status, 200);
    ASSERT_EQ(http("POST", base + "/shell/windows/place", token,
                   R"({"label":"main","x":300,"y":120,"width":1100,"height":720})")
                  .status,
              200);
    EXPECT_EQ(http_with("POST", origin + "/ipc/invoke/main_close_choice", headers, R"({"quit":true})").body, "null");
    EXPECT_EQ(platform::sim::wait_real_process(placed, std::chrono::seconds(30)), 0);
    std::ifstream in(data / "main-window.json");
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, "{\n  \"x\": 300,\n  \"y\": 120,\n  \"width\": 1100,\n  \"height\": 720,\n  \"maximized\": false\n}");
    auto settings = json::parse(platform::sim::read_captured((data / "settings.json").string()));
    ASSERT_TRUE(settings.has_value());
    EXPECT_TRUE(settings->find("closeAsked")->as_bool());
    EXPECT_FALSE(settings->find("closeToTray")->as_bool());
}

// A worker that waits on another program that never answers (the desktop wallpaper service, asked for a
// thumbnail's wallpaper) does not keep a program that was quit alive: its end waits for the worker 10 s
// of the program's clock, then the process ends with 0 without it and says so in its log.
TEST_F(Process, TheEndGivesUpOnAWorkerThatNeverEnds) {
    write_world(root, "two_monitors_wallpapers.json", [](json::Value& w) {
        w.as_object().emplace_back("deskFaults", *json::parse(
            R"([{"op": "createDesktopWallpaper", "code": 0, "times": -1, "delayMs": 3600000}])"));
    });
    RealProcess& p = start({});
    auto [base, token] = control();
    ASSERT_FALSE(base.empty());
    const auto advance = [&, base = base, token = token] {
        http("POST", base + "/clock/advance", token, R"({"ms": 1000})");
    };
    auto key = json::parse(http("GET", base + "/shell/main-key", token).body);
    ASSERT_TRUE(key && key->find("origin"));
    const std::string origin = key->find("origin")->as_string();

    // The portrait monitor shows only the black desktop: the thumbnail asks for its wallpaper, whose
    // reader never comes back; the request gives up on it after 5 s of the program's clock.
    std::atomic<bool> answered{false};
    HttpAnswer thumbnail;
    std::thread request([&] {
        thumbnail = http_with("POST", origin + "/ipc/invoke/get_monitor_thumbnail",
                              {"X-Tessaly-Key: " + key->find("key")->as_string(), "Origin: " + origin},
                              R"({"id": "\\\\.\\DISPLAY2"})", 300);
        answered = true;
    });
    // The clock moves until the answer comes, however long the program takes to reach its wait.
    for (int step = 0; step < 3000 && !answered; ++step) {
        advance();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    request.join();
    EXPECT_EQ(thumbnail.status, 200);
    EXPECT_EQ(thumbnail.body, R"({"dataUrl":"","source":""})");

    http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})");
    // However long the exit sequence takes to reach the end's wait, the clock moves until the process ends.
    const auto [code, seconds] = advance_until_ended(p, base, token);
    EXPECT_EQ(code, 0);
    // The clock only moves when this test moves it: the end waited its 10 s on it.
    EXPECT_GE(seconds, 10);
    std::ifstream log(drive_file("Users/user/AppData/Local/com.oskamere.corvane/logs/corvane.log"));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("threads still running after 10 s (display changes and thumbnails: wallpaper-com): the "
                        "process ends without waiting for them"),
              std::string::npos)
        << text;
}

// A start made while the running program quits is not lost: the quitting program turns it away, and the
// start waits for that one to end, then runs as the program itself with its own command. The quit itself
// is not held past its bound by a DDC/CI transfer that never comes back, which holds the monitors' lock.
TEST_F(Process, AStartDuringAnotherExitIsNotLostAndAHungTransferDoesNotHoldTheQuit) {
    write_world(root, "ddc_two_physical_one_display.json", [](json::Value& w) {
        json::Value& physical = w.find("monitors")->as_array()[0].find("ddc")->find("physical")->as_array()[0];
        *physical.find("latencyMs") = json::Value(std::int64_t{3600000});
    });
    RealProcess& first = start({});
    const auto [base, token] = control();
    ASSERT_FALSE(base.empty());
    const std::string log_path = drive_file("Users/user/AppData/Local/com.oskamere.corvane/logs/corvane.log");

    // A brightness command whose transfer never comes back: it sleeps on the program's clock.
    RealProcess& brightness = start({"--brightness", "30", "--monitor", "1"});
    EXPECT_EQ(platform::sim::wait_real_process(brightness, std::chrono::seconds(30)), 0);
    ASSERT_TRUE(test::eventually([&, base = base, token = token] {
        auto clock = json::parse(http("GET", base + "/clock", token).body);
        return clock && clock->find("sleepingThreads")->as_i64() >= 1 &&
               http("GET", base + "/shell/jobs", token).body.starts_with(R"({"running":1,)");
    }, std::chrono::milliseconds(20))) << "the transfer is under way";

    EXPECT_EQ(http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})").body, R"({"handled":true})");
    // The exit sequence waits 2 s of the program's clock for the monitors' lock, then runs past it; the
    // end now waits for the transfer.
    ASSERT_TRUE(test::eventually([&, base = base, token = token] {
        return sleep_left(base, token, "main") == std::chrono::seconds(2);
    }, std::chrono::milliseconds(5))) << "the exit waits for the monitors' lock";
    http("POST", base + "/clock/advance", token, R"({"ms": 2000})");
    wait_for_text(log_path, "[corvane_lib] exiting");
    const std::string quitting = platform::sim::read_captured(log_path);
    EXPECT_NE(quitting.find("ddc: a DDC/CI transfer still runs at exit"), std::string::npos) << quitting;

    // A later start meanwhile is turned away by the quitting program, and waits.
    RealProcess& later = start({"--undo"});
    wait_for_text(log_path, "second start turned away");
    EXPECT_FALSE(platform::sim::wait_real_process(later, std::chrono::milliseconds(0)).has_value());
    fs::remove(root / "sandbox" / "control.json");

    // The clock moves until the quitting program gives up on the transfer and ends.
    const auto [code, seconds] = advance_until_ended(first, base, token);
    EXPECT_EQ(code, 0);
    EXPECT_GE(seconds, 10);
    std::string log = platform::sim::read_captured(log_path);
    EXPECT_NE(log.find("threads still running after 10 s (cli): the process ends without waiting for them"),
              std::string::npos)
        << log;

    // The later start is the running program now, and runs its own command once its start-up delay passed.
    const auto [later_base, later_token] = control();
    ASSERT_FALSE(later_base.empty());
    EXPECT_FALSE(platform::sim::wait_real_process(later, std::chrono::milliseconds(0)).has_value());
    http("POST", later_base + "/clock/advance", later_token, R"({"ms": 3000})");
    log = wait_for_text(log_path, "command line: undo");
    EXPECT_NE(log.find("command line: undo"), std::string::npos) << log;
    EXPECT_EQ(http("POST", later_base + "/shell/tray/click", later_token, R"({"id":"quit"})").body, R"({"handled":true})");
    EXPECT_EQ(advance_until_ended(later, later_base, later_token).first, 0);
}

// A quit while 32 thumbnails of a large wallpaper and two MCP calls are under way: the thumbnails still
// waiting for their turn in the picture memory are answered at once that the program is ending, rather
// than decoded for nobody; the MCP calls, whose DDC/CI transfer never comes back, are left after the
// end's bound; the process ends with 0 and its settings as they were.
TEST_F(Process, AQuitWithThumbnailsAndMcpCallsUnderWayEndsWithoutThem) {
    write_world(root, "two_monitors_wallpapers.json", [](json::Value& w) {
        // The first monitor answers DDC/CI, and never comes back.
        w.find("monitors")->as_array()[0].as_object().emplace_back("ddc", *json::parse(
            R"({"physical": [{"brightness": {"min": 0, "current": 40, "max": 100}, "latencyMs": 3600000}]})"));
    });
    // The portrait monitor's wallpaper, 8192 x 8192: one decode's memory at a time.
    fs::create_directories(fs::path(drive_file("Users/user/Pictures")));
    std::ofstream(drive_file("Users/user/Pictures/dunes.png"), std::ios::binary)
        << png_bytes(8192, 8192, Rgb{200, 180, 120}, true);
    const std::string settings_path = drive_file("Users/user/AppData/Roaming/com.oskamere.corvane/settings.json");
    fs::create_directories(fs::path(settings_path).parent_path());
    std::ofstream(settings_path) << R"({"mcp": {"enabled": true, "allowedTools": ["set_brightness"]}})";

    RealProcess& p = start({});
    const auto [base, token] = control();
    ASSERT_FALSE(base.empty());
    const std::string settings_before = platform::sim::read_captured(settings_path);
    ASSERT_NE(settings_before.find("\"set_brightness\""), std::string::npos) << settings_before;
    auto key = json::parse(http("GET", base + "/shell/main-key", token).body);
    ASSERT_TRUE(key && key->find("origin"));
    const std::string origin = key->find("origin")->as_string();
    const std::string header = "X-Tessaly-Key: " + key->find("key")->as_string();

    // Two MCP clients set the brightness: one transfer never comes back, the other waits for the monitor.
    std::ofstream(root / "mcp-in.txt")
        << R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"set_brightness","arguments":{"value":50,"monitor":1}}})"
        << "\n";
    std::vector<RealProcess> bridges;
    for (int i = 0; i < 2; ++i) {
        fs::create_directories(root / ("bridge" + std::to_string(i)));
        auto bridge = platform::sim::start_real_process(
            tessaly_path(), {"--world", (root / "world.json").string(), "--mcp"},
            {{"XDG_RUNTIME_DIR", (root / "run").string()}}, (root / ("bridge" + std::to_string(i))).string(),
            (root / "mcp-in.txt").string());
        ASSERT_TRUE(bridge.has_value()) << bridge.error();
        bridges.push_back(*bridge);
    }
    ASSERT_TRUE(test::eventually([&, base = base, token = token] {
        auto pipes = json::parse(http("GET", base + "/pipes", token).body);
        std::size_t in = 0;
        if (pipes && pipes->is_array())
            for (const auto& e : pipes->as_array()) in += e.find("dir")->as_string() == "serverIn";
        return in == 2;
    }, std::chrono::milliseconds(20))) << "both calls are under way\n"
                                       << platform::sim::read_captured(bridges[0].stderr_path)
                                       << platform::sim::read_captured(bridges[1].stderr_path)
                                       << http("GET", base + "/pipes", token).body;

    std::vector<HttpAnswer> thumbnails(32);
    std::atomic<std::size_t> answered{0};
    std::vector<std::thread> requests;
    for (auto& answer : thumbnails)
        requests.emplace_back([&, origin, header] {
            answer = http_with("POST", origin + "/ipc/invoke/get_monitor_thumbnail", {header, "Origin: " + origin},
                               R"({"id": "\\\\.\\DISPLAY2"})", 600);
            ++answered;
        });
    // All have come to the picture memory: answered, decoding, or waiting for their turn (one at least).
    // One still reading the wallpaper's path when the end turns away new threads would get no picture.
    ASSERT_TRUE(test::eventually([&, base = base, token = token] {
        // Read before the budget's use, so that no thumbnail counts twice.
        const auto done = static_cast<std::int64_t>(answered.load());
        auto jobs = json::parse(http("GET", base + "/shell/jobs", token).body);
        const json::Value* pictures = jobs && jobs->is_object() ? jobs->find("pictures") : nullptr;
        if (!pictures) return false;
        const std::int64_t waiting = pictures->find("waiting")->as_i64();
        return waiting >= 1 && done + pictures->find("holders")->as_i64() + waiting == 32;
    }, std::chrono::milliseconds(5))) << "the thumbnails wait for the picture memory";
    EXPECT_EQ(http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})").body, R"({"handled":true})");
    for (auto& r : requests)
        r.join();
    std::size_t refused = 0, pictures = 0;
    std::string answers;
    for (const HttpAnswer& a : thumbnails) {
        refused += a.body.find("the program is ending") != std::string::npos ||
                   a.body.find("The program is ending.") != std::string::npos;
        pictures += a.body.find("data:image/") != std::string::npos;
        answers += std::to_string(a.status) + " " + a.body.substr(0, 60) + "\n";
    }
    EXPECT_GE(refused, 1u) << answers;
    EXPECT_EQ(refused + pictures, thumbnails.size()) << answers;

    // The end gives up on the MCP calls after its 10 s and names them; nothing else was left.
    const auto [code, seconds] = advance_until_ended(p, base, token);
    EXPECT_EQ(code, 0);
    const std::string log = platform::sim::read_captured(
        drive_file("Users/user/AppData/Local/com.oskamere.corvane/logs/corvane.log"));
    const std::size_t left = log.find("threads still running after 10 s (");
    ASSERT_NE(left, std::string::npos) << log;
    const std::string named = log.substr(left, log.find('\n', left) - left);
    EXPECT_NE(named.find("MCP connections and tools: mcp-"), std::string::npos) << named;
    EXPECT_EQ(named.find("blocking"), std::string::npos) << named;
    EXPECT_EQ(platform::sim::read_captured(settings_path), settings_before);
    // The clients are told the program closed the connection.
    for (RealProcess& b : bridges) {
        EXPECT_EQ(platform::sim::wait_real_process(b, std::chrono::seconds(60)), 0);
        EXPECT_NE(platform::sim::read_captured(b.stdout_path).find(R"("isError":true)"), std::string::npos);
    }
}

// The quit's own time is bounded: with a DDC/CI transfer that never comes back, the exit's release of
// the monitors' handles waits 2 s of the program's clock for it, once although the sequence runs twice,
// and the end waits 10 s for the transfer's thread: the main thread waits 12 s of the program's clock in
// all, then the process ends with 0.
TEST_F(Process, AQuitWithAHungTransferWaitsOnlyItsBound) {
    write_world(root, "ddc_two_physical_one_display.json", [](json::Value& w) {
        json::Value& physical =
            w.find("monitors")->as_array()[0].find("ddc")->find("physical")->as_array()[0];
        *physical.find("latencyMs") = json::Value(std::int64_t{3600000});
    });
    RealProcess& p = start({});
    const auto [base, token] = control();
    ASSERT_FALSE(base.empty());
    auto key = json::parse(http("GET", base + "/shell/main-key", token).body);
    ASSERT_TRUE(key && key->find("origin"));
    const std::string origin = key->find("origin")->as_string();

    // A page sets the brightness; the transfer sleeps on the program's clock, holding the monitors' lock.
    std::thread page([&, origin] {
        (void)http_with("POST", origin + "/ipc/invoke/set_brightness",
                        {"X-Tessaly-Key: " + key->find("key")->as_string(), "Origin: " + origin},
                        R"({"id": "\\\\.\\DISPLAY1", "value": 30})", 600);
    });
    ASSERT_TRUE(test::eventually([&, base = base, token = token] {
        const auto sleepers = clock_sleepers(base, token);
        return std::ranges::any_of(sleepers, [](const Sleeper& s) { return s.left == std::chrono::hours(1); });
    }, std::chrono::milliseconds(5))) << "the transfer is under way";

    EXPECT_EQ(http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})").body,
              R"({"handled":true})");
    const auto [code, waited] = advance_while_asleep(p, base, token, "main");
    page.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(waited, std::chrono::seconds(12)) << "2 s for the monitors' lock, 10 s for the threads";
    const std::string log = platform::sim::read_captured(
        drive_file("Users/user/AppData/Local/com.oskamere.corvane/logs/corvane.log"));
    const std::string gave_up = "ddc: a DDC/CI transfer still runs at exit";
    const std::size_t first = log.find(gave_up);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(gave_up, first + 1), std::string::npos) << "given up once: " << log;
    EXPECT_NE(log.find("threads still running after 10 s ("), std::string::npos) << log;
}

}  // namespace
}  // namespace corvane::test
