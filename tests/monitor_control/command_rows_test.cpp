// The page commands of monitor control as the dispatcher calls them: argument checks before any body,
// answers with their key order, and rejection texts.
#include "monitor_control/command_rows.h"

#include <gtest/gtest.h>

#include "ddc_support.h"
#include "json/writer.h"
#include "settings/settings.h"
#include "store/state.h"

namespace corvane::monitor_control {
namespace {

namespace sim = platform::sim;

// Fixture state: one input preset, "in-1", for the first monitor's stable id with input code 0x11.
// The control state records each emitted event as "name payload".
struct CommandRowsTest : ::testing::Test {
    std::shared_ptr<store::AppState> state;
    std::shared_ptr<MonitorControlState> control = std::make_shared<MonitorControlState>();
    CommandRows rows;
    std::vector<std::string> events;

    void SetUp() override {
        settings::Settings s = settings::default_settings();
        s.inputPresets.push_back({"in-1", "CTS2701#5&1A2B3C4D&0&UID4352", "HDMI", 0x11, ""});
        state = store::create_app_state("C:\\data\\settings.json", std::move(s));
        control->emit = [this](std::string_view name, std::string payload) {
            events.push_back(std::string(name) + " " + payload);
        };
        rows = monitor_control_command_rows(state, control);
    }

    // The answer text, or "error: " and the rejection.
    std::string call(std::string_view name, const char* args) {
        auto parsed = json::parse(args);
        EXPECT_TRUE(parsed) << args;
        for (const CommandRow& row : rows) {
            if (row.name != name) continue;
            // prepare checks the arguments and hands back the body to run. Each of the two steps
            // fails with its own text, and both get the same "error: " prefix here.
            auto body = row.prepare(CommandArgs(name, *parsed));
            if (!body) return "error: " + body.error();
            auto answer = (*body)();
            if (!answer) return "error: " + answer.error();
            return answer_text(*answer);
        }
        // Returned when the name matches no row.
        return "no such row";
    }
};

// 99.5 rounds to 100 % and writes the top of display 2's range. Monitor and preset arguments are
// trimmed before lookup, and feature names are case-sensitive. A -5 value or a string withCaps
// fails while the arguments are read, with the dispatcher's wording. Power 4 needs a confirmation,
// and null is not one. An input code of 0 is outside 1..255, and the preset switches input 15 to
// 17, which is 0x11.
TEST_F(CommandRowsTest, ArgumentChecksAndRejections) {
    test::load_ddc_world("ddc_full_caps.json");
    struct Row {
        const char* command;
        const char* args;
        const char* expected;
    };
    const Row rows_table[] = {
        {"set_brightness", R"({"id": "\\\\.\\DISPLAY2", "value": 99.5})", "null"},
        {"set_brightness", R"({"id": "\\\\.\\DISPLAY9", "value": 10})", "error: Monitor \\\\.\\DISPLAY9 is not connected"},
        {"set_brightness", R"({"id": "", "value": 10})", "error: Invalid monitor id"},
        {"set_brightness", R"({"id": "\\\\.\\DISPLAY2"})",
         "error: invalid args `value` for command `set_brightness`: command set_brightness missing required key value"},
        {"ddc18_read", R"({"monitor": "a\tb"})", "error: Invalid monitor"},
        {"ddc18_read", R"({"monitor": " 7 "})", "error: Monitor not found"},
        {"ddc18_set", R"({"monitor": "1", "feature": "Contrast", "value": 5})", "error: Unknown monitor control"},
        {"ddc18_set", R"({"monitor": "", "feature": "Contrast", "value": 5})", "error: Invalid monitor"},
        {"ddc18_set", R"({"monitor": "1", "feature": "contrast", "value": -5})",
         "error: invalid args `value` for command `ddc18_set`: invalid value: integer `-5`, expected u32"},
        {"ddc18_set", R"({"monitor": "1", "feature": "power", "value": 4, "confirmed": null})",
         "error: Turning a monitor off or to standby needs confirmation"},
        {"ddc18_set", R"({"monitor": "1", "feature": "power", "value": 1})",
         R"({"id":"\\\\.\\DISPLAY1","stableId":"CTS2701#5&1A2B3C4D&0&UID4352","feature":"power","value":1,"sent":true})"},
        {"input_run_preset", R"({"id": "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"})",
         "error: Invalid preset id"},
        {"input_run_preset", R"({"id": " in-1 "})",
         R"({"id":"\\\\.\\DISPLAY1","stableId":"CTS2701#5&1A2B3C4D&0&UID4352","value":17,"previous":15,"sent":true})"},
        {"input_run_preset", R"({"id": ""})", "error: Input preset not found"},
        {"input_set", R"({"monitor": "2", "value": 0})", "error: The input code must be between 1 and 255"},
        {"input_set", R"({"monitor": "2", "value": 18})",
         R"({"id":"\\\\.\\DISPLAY2","stableId":"FAB2400#5&1A2B3C4D&0&UID4353","value":18,"previous":17,"sent":true})"},
        {"input_revert", R"({"monitor": "\\\\.\\DISPLAY2 "})", "error: Wait 2 s before switching this monitor again"},
        {"input_read", R"({"monitor": "2", "withCaps": "yes"})",
         "error: invalid args `withCaps` for command `input_read`: invalid type: string \"yes\", expected a boolean"},
    };
    // Rows run in order on one desk. input_revert on display 2 therefore meets the switch
    // input_set just made and is refused by the 2 s spacing.
    for (const Row& r : rows_table)
        EXPECT_EQ(call(r.command, r.args), r.expected) << r.command << " " << r.args;
    // The top of display 2's range 10..50 is 50.
    EXPECT_EQ(test::calls_of("setMonitorBrightness").back().value, 50u) << "99.5 is 100 % of 10..50";
    // Only the two input switches that were sent emit events. The power and brightness rows emit
    // none.
    ASSERT_EQ(events.size(), 2u) << "input_run_preset and input_set emitted";
    EXPECT_TRUE(events[0].starts_with("input-switched {\"id\""));
}

}  // namespace
}  // namespace corvane::monitor_control
