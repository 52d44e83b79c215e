// The program's taskbars in the built executable: a change through the page command reserves a strip of
// the second monitor on the desk; after a kill, the next run on the same desk removes the strip the dead
// run left, and quitting gives its own back.
#include <gtest/gtest.h>

#include "json/reader.h"
#include "shell/process_support.h"
#include "support/wait.h"

namespace corvane::test {
namespace {

class TaskbarProcess : public Process {
protected:
    std::string base, token, origin, key;

    void run() {
        start({});
        std::tie(base, token) = control();
        ASSERT_FALSE(base.empty());
        HttpAnswer main_key = http("GET", base + "/shell/main-key", token);
        ASSERT_EQ(main_key.status, 200) << main_key.body;
        auto v = json::parse(main_key.body);
        ASSERT_TRUE(v.has_value());
        origin = v->find("origin")->as_string();
        key = v->find("key")->as_string();
    }
    HttpAnswer invoke(const std::string& command, const std::string& args) {
        return http_with("POST", origin + "/ipc/invoke/" + command, {"X-Tessaly-Key: " + key, "Origin: " + origin},
                         args);
    }
    // The strips reserved on the second monitor, as the desk keeps them.
    std::vector<std::int64_t> reserved() {
        auto world = json::parse(http("GET", base + "/world", token).body);
        EXPECT_TRUE(world.has_value());
        std::vector<std::int64_t> out;
        if (!world) return out;
        for (const json::Value& b : world->find("monitors")->as_array()[1].find("appBars")->as_array()) {
            EXPECT_EQ(b.find("edge")->as_string(), "bottom");
            EXPECT_EQ(b.find("thickness")->as_i64(), 40);
            out.push_back(b.find("hwnd")->as_i64());
        }
        return out;
    }
    // Waits until the bar has painted at least once.
    bool bar_painted(std::int64_t hwnd) {
        return test::eventually([&] {
            auto ui = json::parse(http("GET", base + "/ui", token).body);
            if (ui)
                for (const json::Value& w : ui->find("windows")->as_array())
                    if (w.find("hwnd")->as_i64() == hwnd &&
                        w.find("className")->as_string() == "TessalyTaskbar15" &&
                        w.find("paints")->as_i64() > 0)
                        return true;
            return false;
        }, std::chrono::milliseconds(20));
    }
    std::string log_text() {
        return platform::sim::read_captured(drive_file("Users/user/AppData/Local/com.oskamere.corvane/logs/corvane.log"));
    }
};

TEST_F(TaskbarProcess, AKilledRunsReservationIsRemovedByTheNextRun) {
    run();
    EXPECT_TRUE(reserved().empty());
    HttpAnswer set = invoke("taskbar_set_config", R"({"config": {"enabled": true}})");
    ASSERT_EQ(set.status, 200) << set.body;
    auto answer = json::parse(set.body);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->find("config")->find("enabled")->as_bool());
    std::vector<std::int64_t> first;
    (void)test::eventually([&] { return !(first = reserved()).empty(); }, std::chrono::milliseconds(10));
    ASSERT_EQ(first.size(), 1u);

    // The bar as the control routes show it: its last paint, and a right click that opens its button
    // menu, dismissed by the queued answer.
    ASSERT_TRUE(bar_painted(first[0]));
    EXPECT_EQ(http("POST", base + "/ui/menu-answer", token, R"({"command": 0})").status, 200);
    EXPECT_EQ(http("POST", base + "/ui/menu-answer", token, R"({"command": -1})").status, 400);
    EXPECT_EQ(http("POST", base + "/ui/mouse", token, R"({"hwnd": 1, "x": 99999, "action": "left"})").status, 400);
    EXPECT_EQ(http("POST", base + "/ui/mouse", token,
                   R"({"hwnd": )" + std::to_string(first[0]) + R"(, "x": 10, "y": 20, "action": "right"})")
                  .status,
              200);
    std::string menus;
    (void)test::eventually([&] {
        menus += http("GET", base + "/ui/menus", token).body;
        return menus.find("Close window") != std::string::npos;
    }, std::chrono::milliseconds(10));
    EXPECT_NE(menus.find("Move to monitor"), std::string::npos) << menus;

    platform::sim::kill_real_process(started.front());
    started.clear();
    base.clear();
    // A killed run leaves its control file; the next run writes its own.
    fs::remove(root / "sandbox" / "control.json");

    // The next run reads the same desk: the dead run's strip is still there until it is removed.
    run();
    std::vector<std::int64_t> now;
    (void)test::eventually([&] {
        now = reserved();
        return now.size() == 1 && now[0] != first[0];
    }, std::chrono::milliseconds(10));
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], first[0]);
    // Quit once the new bar is up, not while the thread still builds it.
    ASSERT_TRUE(bar_painted(now[0]));
    EXPECT_NE(log_text().find("taskbars: removed 1 stale screen reservation(s) from an earlier run"), std::string::npos);

    http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})");
    ASSERT_EQ(platform::sim::wait_real_process(started.front(), std::chrono::seconds(30)), 0)
        << log_text() << platform::sim::read_captured(started.front().stderr_path);
    auto desk = json::parse(platform::sim::read_captured((root / "sandbox" / "desk.json").string()));
    ASSERT_TRUE(desk.has_value());
    EXPECT_TRUE(desk->find("monitors")->as_array()[1].find("appBars")->as_array().empty());
    EXPECT_TRUE(desk->find("appBars")->as_array().empty());
}

}  // namespace
}  // namespace corvane::test
