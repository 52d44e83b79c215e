// The dimming reset, its undo and the dimming state as one run of steps, each with its answer, its log
// line and its event, the mended save failure included; the reset against concurrent set_dim calls.
#include <gtest/gtest.h>

#include <thread>

#include "json/reader.h"
#include "monitor_control/dim_reset.h"
#include "monitor_control/overlay_world.h"

namespace corvane {
namespace {

using namespace monitor_control;

// Every DimReset test starts from the state SetUp builds: DISPLAY1 dimmed to 0.3, DISPLAY2 dimmed
// to 0.6 and blacked out, and focus fade on at 0.5. That state yields the three labels of `all`
// and the starting summary "dimmed=2 blackout=1 fade=1 undo=none/0!".
class DimReset : public test::OverlayWorld {
protected:
    void SetUp() override {
        OverlayWorld::SetUp();
        ASSERT_TRUE(call("set_dim", args_of(R"({"id":"\\\\.\\DISPLAY1","level":0.3})")).ok);
        ASSERT_TRUE(call("set_dim", args_of(R"({"id":"\\\\.\\DISPLAY2","level":0.6})")).ok);
        ASSERT_TRUE(call("set_blackout", args_of(R"({"id":"\\\\.\\DISPLAY2","on":true})")).ok);
        ASSERT_TRUE(call("set_focus_fade", args_of(R"({"enabled":true,"opacity":0.5})")).ok);
        // Drains the events the setup calls produced, so the first step's dim_events sees only
        // what its own command emitted.
        take_events();
    }

    // "dimmed=N blackout=N fade=0|1 undo=<reason>/<monitors>", or the error text.
    static std::string summary(const test::Answer& a) {
        // A failed answer is compared as its raw JSON text, quotes included, e.g. "\"Invalid
        // monitor\"".
        if (!a.ok) return a.json;
        auto v = json::parse(a.json);
        if (!v) return "unreadable";
        auto get = [&](std::string_view key) -> const json::Value& { return *v->find(key); };
        const json::Value& reason = get("undoReason");
        // Traced on the starting state: 2 dimmed, 1 black-out, fade true, undoReason null,
        // undoMonitors 0 and undoAvailable false give "dimmed=2 blackout=1 fade=1 undo=none/0!".
        // The trailing "!" appears only when no undo is available.
        return fmt::format("dimmed={} blackout={} fade={} undo={}/{}{}", get("dimmed").as_array().size(),
                           get("blackout").as_array().size(), get("focusFade").as_bool() ? 1 : 0,
                           reason.is_null() ? std::string("none") : reason.as_string(),
                           json::to_compact(get("undoMonitors")), get("undoAvailable").as_bool() ? "" : "!");
    }
    // Keeps only the "dim-changed" payloads. It takes the pending events, so within one step it
    // can be read only once.
    std::vector<std::string> dim_events() {
        std::vector<std::string> out;
        for (const auto& [name, payload] : take_events())
            if (name == "dim-changed") out.push_back(payload);
        return out;
    }
};

// The steps share one state and each builds on the one before it, so reordering them changes every
// expected result after the moved step.
TEST_F(DimReset, ResetUndoAndStateStepByStep) {
    struct Step {
        std::string what;
        std::string command;
        std::string args;
        std::string summary;
        std::vector<std::string> events;
        std::string log;  // a line the step logs, or empty
        std::vector<std::string> overlays;
    };
    // Written in sorted order because the open labels are sorted before they are compared.
    const std::vector<std::string> all = {"overlay-black-DISPLAY2", "overlay-dim-DISPLAY1", "overlay-dim-DISPLAY2"};
    // Trace: " 2 " is trimmed to monitor 2, which clears DISPLAY2's level and black-out and leaves
    // only overlay-dim-DISPLAY1. The reset with nothing left still sends "reset" and keeps the
    // two-monitor record. The rejected monitors touch nothing, so the last undo brings back both
    // levels and the black-out.
    const std::vector<Step> steps = {
        {"state at the start", "ddc18_dim_state", "{}", "dimmed=2 blackout=1 fade=1 undo=none/0!", {}, "", all},
        {"one monitor by number", "ddc18_dim_reset", R"({"monitor":" 2 "})", "dimmed=1 blackout=0 fade=1 undo=reset/1",
         {"\"reset\""}, "dimming reset (one monitor): 1 level(s), 1 blackout, focus fade unchanged",
         {"overlay-dim-DISPLAY1"}},
        {"undo", "ddc18_dim_undo", "{}", "dimmed=2 blackout=1 fade=1 undo=none/0!", {"\"undo\""},
         "dimming reset undone: 1 level(s), 1 blackout", all},
        {"a second undo", "ddc18_dim_undo", "{}", "\"There is no dimming reset to undo\"", {}, "", all},
        {"all monitors", "ddc18_dim_reset", "{}", "dimmed=0 blackout=0 fade=0 undo=reset/2", {"\"reset\""},
         "dimming reset (all monitors): 2 level(s), 1 blackout, focus fade turned off", {}},
        {"nothing left: still told, the record kept", "ddc18_dim_reset", "{}", "dimmed=0 blackout=0 fade=0 undo=reset/2",
         {"\"reset\""}, "dimming reset (all monitors): 0 level(s), 0 blackout, focus fade unchanged", {}},
        {"empty monitor", "ddc18_dim_reset", R"({"monitor":""})", "\"Invalid monitor\"", {}, "", {}},
        {"blank monitor", "ddc18_dim_reset", R"({"monitor":"   "})", "\"Invalid monitor\"", {}, "", {}},
        {"unknown monitor", "ddc18_dim_reset", R"({"monitor":"7"})", "\"Monitor not found\"", {}, "", {}},
        {"undo of all", "ddc18_dim_undo", "{}", "dimmed=2 blackout=1 fade=1 undo=none/0!", {"\"undo\""},
         "dimming reset undone: 2 level(s), 1 blackout", all},
    };
    for (const Step& s : steps) {
        auto answer = call(s.command, args_of(s.args));
        EXPECT_EQ(summary(answer), s.summary) << s.what;
        EXPECT_EQ(dim_events(), s.events) << s.what;
        // Matched as a substring because the log also holds earlier steps' lines; an empty log
        // field skips the check.
        if (!s.log.empty()) EXPECT_NE(log_text().find(s.log), std::string::npos) << s.what;
        std::vector<std::string> open = overlay_labels();
        std::sort(open.begin(), open.end());
        EXPECT_EQ(open, s.overlays) << s.what;
    }
    // After the final undo, DISPLAY1 is reported again with its stableId, index 1 and level 0.3.
    auto state = call("ddc18_dim_state");
    EXPECT_NE(state.json.find(R"("usesGamma":false,"hotkey":"Ctrl+Alt+Shift+0")"), std::string::npos) << state.json;
    EXPECT_NE(state.json.find(R"({"stableId":")" + monitors()[0].stableId + R"(","id":"\\\\.\\DISPLAY1","index":1,"level":0.3})"),
              std::string::npos)
        << state.json;
}

TEST_F(DimReset, ASaveFailureKeepsWhatLeftTheSettingsUndoable) {
    fail_settings_saves();
    // With every save failing, the reset answers an error and emits no dim-changed event, yet its
    // in-memory effects remain.
    auto reset = call("ddc18_dim_reset");
    EXPECT_FALSE(reset.ok);
    EXPECT_TRUE(dim_events().empty());
    // The levels and the switch left the settings in memory; the black-out and the sheets stayed.
    EXPECT_TRUE(stored_levels().empty());
    EXPECT_EQ(blackouts().size(), 1u);
    EXPECT_EQ(overlay_labels().size(), 3u);
    // No "!": the reset record is still available even though the save failed.
    EXPECT_EQ(summary(call("ddc18_dim_state")), "dimmed=0 blackout=1 fade=0 undo=reset/2");

    // The failing undo takes its record all the same (and cannot be repeated).
    auto undo = call("ddc18_dim_undo");
    EXPECT_FALSE(undo.ok);
    // The failed undo has already restored the levels and the fade and dropped the record.
    EXPECT_EQ(summary(call("ddc18_dim_state")), "dimmed=2 blackout=1 fade=1 undo=none/0!");
    // The faults are cleared before the next undo, so its refusal comes from the missing record
    // and not from the failing saves.
    clear_fs_faults();
    EXPECT_EQ(summary(call("ddc18_dim_undo")), "\"There is no dimming reset to undo\"");
}

// One thread keeps setting DISPLAY1's level while the main thread alternates resets and undos; a
// deadlock between them would hang the test.
TEST_F(DimReset, AResetRacingSetDimLosesNoLevelAndNeverDeadlocks) {
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 30; ++i)
            (void)set_dim_level(*app->state, control(), "\\\\.\\DISPLAY1", 0.1 + (i % 5) / 10.0);
        done = true;
    });
    while (!done) {
        auto r = reset_dimming(*app->state, control(), std::nullopt);
        // The reset must succeed under every interleaving; the undo's outcome is ignored.
        ASSERT_TRUE(r.has_value()) << r.error();
        (void)undo_dim_reset(*app->state, control());
    }
    writer.join();
    // Whatever interleaving happened, the stored state and the state answer agree.
    const DimState s = dim_state(*app->state, control());
    EXPECT_EQ(s.dimmed.size(), stored_levels().size());
}

}  // namespace
}  // namespace corvane
