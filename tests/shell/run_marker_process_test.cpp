// The run marker across real runs of the executable on one desk: a run killed while dimming and focus
// fade are on comes back undimmed with the dimming kept as an "afterCrash" undo; a marker from another
// boot keeps the dimming; a clean exit leaves no marker.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "json/reader.h"
#include "shell/process_support.h"
#include "support/wait.h"

namespace corvane::test {
namespace {

class RunMarkerProcess : public Process {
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
    HttpAnswer invoke(const std::string& command, const std::string& args = "{}") {
        return http_with("POST", origin + "/ipc/invoke/" + command, {"X-Tessaly-Key: " + key, "Origin: " + origin},
                         args);
    }
    void kill() {
        platform::sim::kill_real_process(started.back());
        started.clear();
        base.clear();
        fs::remove(root / "sandbox" / "control.json");
    }
    void quit() {
        http("POST", base + "/shell/tray/click", token, R"({"id":"quit"})");
        ASSERT_EQ(platform::sim::wait_real_process(started.back(), std::chrono::seconds(30)), 0);
        started.clear();
        base.clear();
        fs::remove(root / "sandbox" / "control.json");
    }
    std::string marker_file() { return drive_file("Users/user/AppData/Roaming/com.oskamere.corvane/running18.json"); }
    std::string log_text() {
        return platform::sim::read_captured(drive_file("Users/user/AppData/Local/com.oskamere.corvane/logs/corvane.log"));
    }
    // "dimmed=N fade=0|1 undo=<reason>/<monitors>" from ddc18_dim_state.
    std::string dim_summary() {
        HttpAnswer a = invoke("ddc18_dim_state");
        auto v = json::parse(a.body);
        if (a.status != 200 || !v) return a.body;
        const json::Value& reason = *v->find("undoReason");
        return "dimmed=" + std::to_string(v->find("dimmed")->as_array().size()) + " fade=" +
               (v->find("focusFade")->as_bool() ? "1" : "0") + " undo=" +
               (reason.is_null() ? std::string("none") : reason.as_string()) + "/" +
               json::to_compact(*v->find("undoMonitors"));
    }
    // Whether a dim overlay window comes up within a few seconds.
    bool dim_sheet_shown() {
        return test::eventually(
            [&] { return http("GET", base + "/shell/windows", token).body.find("overlay-dim") != std::string::npos; },
            std::chrono::milliseconds(50));
    }
    void dim_and_fade() {
        ASSERT_EQ(invoke("set_dim", R"({"id":"\\\\.\\DISPLAY1","level":0.4})").status, 200);
        ASSERT_EQ(invoke("set_focus_fade", R"({"enabled":true,"opacity":0.5})").status, 200);
        ASSERT_EQ(dim_summary(), "dimmed=1 fade=1 undo=none/0");
    }
};

TEST_F(RunMarkerProcess, AKilledRunComesBackUndimmedWithTheUndo) {
    run();
    ASSERT_TRUE(fs::exists(marker_file()));
    dim_and_fade();
    kill();
    run();
    EXPECT_EQ(dim_summary(), "dimmed=0 fade=0 undo=afterCrash/1");
    EXPECT_NE(log_text().find("the last run did not end normally: 1 software dim level(s) and focus fade were not "
                              "re-applied"),
              std::string::npos);
    HttpAnswer undo = invoke("ddc18_dim_undo");
    ASSERT_EQ(undo.status, 200) << undo.body;
    EXPECT_EQ(dim_summary(), "dimmed=1 fade=1 undo=none/0");
    quit();
    EXPECT_FALSE(fs::exists(marker_file()));
}

TEST_F(RunMarkerProcess, AMarkerOfAnotherBootOrACleanExitKeepsTheDimming) {
    run();
    dim_and_fade();
    kill();
    // As if the system had started again since: the marker's boot lies far from this one's.
    std::ofstream(marker_file(), std::ios::trunc) << R"({"v":1,"boot":1000})";
    run();
    EXPECT_EQ(dim_summary(), "dimmed=1 fade=1 undo=none/0");
    quit();
    EXPECT_FALSE(fs::exists(marker_file()));
    run();
    EXPECT_EQ(dim_summary(), "dimmed=1 fade=1 undo=none/0");
    // Once the program is up, the saved level is shown again on its monitor.
    EXPECT_TRUE(dim_sheet_shown()) << http("GET", base + "/shell/windows", token).body;
    quit();
}

}  // namespace
}  // namespace corvane::test
