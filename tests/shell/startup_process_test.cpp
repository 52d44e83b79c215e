// Whole starts of the built executable on desks whose data folder holds every store: read as they are,
// each one damaged, or locked by another program; the start's steps and workers in the log in their order.
#include <gtest/gtest.h>

#include <fstream>

#include "json/reader.h"
#include "shell/process_support.h"
#include "support/support.h"
#include "support/wait.h"

namespace corvane::test {
namespace {

// Each test calls run first, which fills the endpoint and key fields that invoke, quit and
// main_window then rely on; the last test fills base and token itself because it starts with its
// own arguments.
class StartupProcess : public Process {
protected:
    // base and token address the running program's control endpoint, while origin and key are the
    // main page's origin and key that every invoke sends.
    std::string base, token, origin, key;

    // Starts the program on the fixture's world in this test's sandbox and waits for its control endpoint.
    void run(const std::string& fixture) {
        // The fixture is one JSON object, and its opening brace is swapped below for a prefix that
        // places the run in this test's sandbox.
        std::ifstream in(world_path(fixture));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(text.front(), '{');
        // For example, {"desk": 1} becomes {"sandbox": "<root>/sandbox", "inheritEnvironment":
        // true,"desk": 1}, so the fixture's own keys follow the two added ones.
        text = R"({"sandbox": ")" + (root / "sandbox").string() + R"(", "inheritEnvironment": true,)" + text.substr(1);
        std::ofstream(root / "world.json") << text;
        // No command-line arguments here, unlike the last test.
        start({});
        std::tie(base, token) = control();
        ASSERT_FALSE(base.empty());
        // The main key's answer gives the origin and key that page commands must present.
        auto v = json::parse(http("GET", base + "/shell/main-key", token).body);
        ASSERT_TRUE(v.has_value());
        origin = v->find("origin")->as_string();
        key = v->find("key")->as_string();
    }
    json::Value invoke(const std::string& command) {
        // Posts an empty JSON object as the arguments; an answer that does not parse yields an
        // empty Value, after the status has already been checked.
        HttpAnswer a = http_with("POST", origin + "/ipc/invoke/" + command,
                                 {"X-Tessaly-Key: " + key, "Origin: " + origin}, "{}");
        EXPECT_EQ(a.status, 200) << command << ": " << a.body;
        auto v = json::parse(a.body);
        return v ? *v : json::Value();
    }
    void quit() {
        // Quits through the tray's quit item, then waits up to 30 seconds for the most recently
        // started process and expects exit code 0.
        http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})");
        EXPECT_EQ(platform::sim::wait_real_process(started.back(), std::chrono::seconds(30)), 0);
    }
    std::string data(std::string_view name) {
        // Reads the captured copy of a file in the roaming data folder on the sandbox's drive.
        return platform::sim::read_captured(
            drive_file("Users/user/AppData/Roaming/com.oskamere.corvane/" + std::string(name)));
    }
    bool data_exists(std::string_view name) {
        return fs::exists(drive_file("Users/user/AppData/Roaming/com.oskamere.corvane/" + std::string(name)));
    }
    std::string log_text() {
        return platform::sim::read_captured(drive_file("Users/user/AppData/Local/com.oskamere.corvane/logs/corvane.log"));
    }
    json::Value main_window() {
        // Looks through the shell's window list for the entry labelled "main", and records a
        // failure if none matches.
        auto windows = json::parse(http("GET", base + "/shell/windows", token).body);
        EXPECT_TRUE(windows.has_value());
        if (windows)
            for (const json::Value& w : windows->as_array())
                if (w.find("label")->as_string() == "main") return w;
        ADD_FAILURE() << "no main window";
        return {};
    }
    static std::int64_t number(const json::Value& v, std::string_view k) {
        return v.find(k)->as_i64();
    }
};

TEST_F(StartupProcess, EveryStoreIsReadAndTheStepsRunInTheirOrder) {
    // These expected values are the ones held in the all-present fixture's stores.
    run("stores_all_present.json");
    EXPECT_EQ(invoke("get_settings").find("language")->as_string(), "it");
    const json::Value taskbars = *invoke("taskbar_get_config").find("config");
    EXPECT_EQ(taskbars.find("position")->as_string(), "top");
    EXPECT_EQ(number(taskbars, "height"), 30);
    EXPECT_EQ(number(invoke("remote_get_state"), "port"), 48000);
    const json::Value main = main_window();
    EXPECT_EQ(number(main, "x"), 300);
    EXPECT_EQ(number(main, "y"), 200);
    EXPECT_EQ(number(main, "width"), 1100);
    EXPECT_EQ(number(main, "height"), 760);
    // The reservation of a window that is gone was removed and its list deleted.
    EXPECT_FALSE(data_exists("appbars15.json"));
    // The dim level kept under the GDI name moved to the monitor's stable id and was saved at once.
    EXPECT_EQ(data("settings.json").find("DISPLAY2"), std::string::npos) << data("settings.json");
    quit();

    const std::string log = log_text();
    const std::vector<std::string> order = {
        "INFO  [corvane_lib] Tessaly 1.14.0 (build 33) starting on Windows",
        // Before any store is read.
        "DEBUG [corvane_lib] started the update-temp-cleanup thread",
        "taskbars: removed 1 stale screen reservation(s) from an earlier run",
        "INFO  [corvane_lib] per-monitor settings migrated from GDI names to stable monitor ids",
        "DEBUG [corvane_lib] started the foreground-hook thread",
        "DEBUG [corvane_lib] started the foreground-worker thread",
        "DEBUG [corvane_lib] started the monitor-watch thread",
        "DEBUG [corvane_lib] started the cursor thread",
        "DEBUG [corvane_lib] started the brightness-schedule thread",
        "DEBUG [corvane_lib] started the slideshow thread",
        "DEBUG [corvane_lib] started the focus-fade thread",
        "DEBUG [corvane_lib] started the backup-daily thread",
        "DEBUG [corvane_lib] started the auto-update thread",
        "DEBUG [corvane_lib] started the last-layout thread",
        "DEBUG [corvane_lib] started the desktop-icons thread",
        "DEBUG [corvane_lib] started the condition-rules thread",
        "DEBUG [corvane_lib] started the edge-snap thread",
        "DEBUG [corvane_lib] started the v14-hooks thread",
        "INFO  [imp] mcp: listening",
        "INFO  [corvane_lib] exiting",
    };
    // Each line is searched from just past the end of the previous match, so the lines must appear
    // in this order while other lines may fall between them; if the cursor thread were logged
    // before monitor-watch, the cursor search would start after monitor-watch and fail.
    std::size_t at = 0;
    for (const std::string& line : order) {
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        at = found + line.size();
    }
    // None of these phrases may appear anywhere in the log of a start whose stores are all sound.
    for (const char* never : {"is damaged", "cannot read", "unreadable", "cannot start"})
        EXPECT_EQ(log.find(never), std::string::npos) << never << "\n" << log;
}

TEST_F(StartupProcess, EachDamagedStoreIsMovedAsideOrLeftAsItsOwnerSays) {
    run("stores_all_damaged.json");
    struct Row {
        const char* file;
        bool moved_aside;
        const char* warning;  // empty: the store is ignored without a word
    };
    // Only settings and taskbars are moved to .bak, each with its warning; the other four stay
    // where they are and produce no line.
    const Row rows[] = {
        {"settings.json", true, "WARN  [settings] settings file unreadable (Invalid settings file: "},
        {"taskbars15.json", true, "WARN  [settings] taskbars15.json is damaged ("},
        {"snapshots.json", false, ""},
        {"launch_approvals.json", false, ""},
        {"appbars15.json", false, ""},
        {"main-window.json", false, ""},
    };
    const std::string log = log_text();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        EXPECT_EQ(data_exists(std::string(r.file) + ".bak"), r.moved_aside);
        // The check on the first character skips the rows that carry no warning.
        if (*r.warning) EXPECT_NE(log.find(r.warning), std::string::npos) << log;
    }
    EXPECT_NE(log.find("moved to settings.json.bak, using defaults"), std::string::npos) << log;
    // Defaults in memory, written at once as for a first start.
    EXPECT_EQ(invoke("get_settings").find("language")->as_string(), "auto");
    // Defaults that are written straight away show onboarding as not done.
    EXPECT_NE(data("settings.json").find("\"onboardingDone\": false"), std::string::npos) << data("settings.json");
    EXPECT_EQ(invoke("taskbar_get_config").find("config")->find("position")->as_string(), "bottom");
    // The damaged reservation list keeps its bytes untouched, and since it was never used, no
    // stale reservation is reported below.
    EXPECT_EQ(data("appbars15.json"), "[987654,");
    EXPECT_EQ(log.find("stale screen reservation"), std::string::npos) << log;
    // A place that cannot be read leaves the window where the shell put it.
    const json::Value main = main_window();
    EXPECT_NE(number(main, "x"), 0);
    quit();
}

TEST_F(StartupProcess, LockedStoresAreReadAgainThenLeftAloneForTheRun) {
    // Contents are captured after the start, while the stores are locked, and compared after quit,
    // so any rewrite or move during the run would show.
    std::vector<std::pair<std::string, std::string>> before;
    run("stores_locked.json");
    for (const char* f : {"settings.json", "taskbars15.json", "snapshots.json", "launch_approvals.json"})
        before.emplace_back(f, data(f));
    // These values are defaults, because neither store could be read.
    EXPECT_EQ(invoke("get_settings").find("language")->as_string(), "auto");
    EXPECT_EQ(invoke("taskbar_get_config").find("config")->find("position")->as_string(), "bottom");
    quit();

    const std::string log = log_text();
    // Each locked store is logged as unreadable, and never as damaged.
    for (const char* line : {
             "WARN  [settings] settings file could not be read (Cannot read settings file: ",
             "WARN  [settings] cannot read taskbars15.json: ",
             "snapshots.json: ",
             "launch_approvals.json: ",
         })
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("is damaged"), std::string::npos) << log;
    for (const auto& [file, text] : before) {
        SCOPED_TRACE(file);
        EXPECT_EQ(data(file), text);
        EXPECT_FALSE(data_exists(file + ".bak"));
    }
}


TEST_F(StartupProcess, TheStartsOwnArgumentsDecideWhetherTheWindowComesForward) {
    struct Row {
        std::vector<std::string> args;
        bool visible;
        const char* logged;
    };
    const Row rows[] = {
        {{}, true, "INFO  [corvane_lib] exiting"},
        {{"--MCP-LAUNCH"}, false, "INFO  [corvane_lib] started by an MCP client"},
        {{"--undo"}, false, "INFO  [corvane_lib] exiting"},
        {{"--undo", "--monitor", "2"}, true, "command line rejected: "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args.empty() ? "<none>" : r.args[0]);
        // A fresh sandbox for each row; started is emptied so that it holds only this row's
        // process.
        TearDown();
        started.clear();
        SetUp();
        start(r.args);
        std::tie(base, token) = control();
        ASSERT_FALSE(base.empty());
        EXPECT_EQ(main_window().find("visible")->as_bool(), r.visible);
        // A rejection is reported once the start-up delay has passed.
        if (r.visible && !r.args.empty())
            (void)test::eventually([&] { return log_text().find(r.logged) != std::string::npos; },
                                   std::chrono::milliseconds(20));
        quit();
        const std::string log = log_text();
        EXPECT_NE(log.find(r.logged), std::string::npos) << log;
        // The MCP line appears exactly for the --MCP-LAUNCH row and for no other.
        EXPECT_EQ(log.find("started by an MCP client") != std::string::npos, r.args == std::vector<std::string>{"--MCP-LAUNCH"});
    }
}

}  // namespace
}  // namespace corvane::test
