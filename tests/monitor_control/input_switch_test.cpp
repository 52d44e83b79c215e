// Input switching: the switch with its gap and memories, the input commands with their probe and parser,
// presets, and the toggle-back rule of the preset hotkey.
#include "monitor_control/input_switch.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "ddc_support.h"
#include "json/writer.h"
#include "monitor_control/input_commands.h"
#include "platform/fs.h"
#include "store/logging.h"

namespace corvane::monitor_control {
namespace {

using test::kDisplay1;
using test::kDisplay2;
namespace sim = platform::sim;

// Joins the codes with single spaces, e.g. {15, 17} gives "15 17" and an empty list gives "".
std::string codes(const std::vector<std::uint32_t>& list) {
    std::string out;
    for (std::uint32_t c : list)
        out += (out.empty() ? "" : " ") + std::to_string(c);
    return out;
}

TEST(InputCodes, ParsedFromTheCapabilitiesString) {
    // Each row pairs a capabilities string with the decimal codes expected from its 60 feature.
    // Traced on the first row: 60(0F 11 12 1B) gives 15 17 18 27. "VCP" is accepted in upper case;
    // "xvcp" and "_vcp" are not read as vcp. Commas separate like spaces, 100 and 00 are dropped,
    // and a repeat is kept once. A 60 nested inside 14, or one outside vcp, gives nothing.
    // Unclosed text still yields its codes, and two 60 lists are merged.
    const std::pair<const char*, const char*> rows[] = {
        {"(prot(monitor)type(lcd)vcp(02 04 10 12 14(05 08 0B) 60(0F 11 12 1B) DC)mccs_ver(2.2))", "15 17 18 27"},
        {"VCP(60(0F 11))", "15 17"},
        {"xvcp(60(0F))", ""},
        {"_vcp(60(0F)) vcp(60(11))", "17"},
        {"vcp(60 ( 0F,11 ,0F 100 00 ))", "15 17"},
        {"vcp(14(60(0F)))", ""},
        {"vcp(60(0F 11", "15 17"},
        {"vcp(60(0F) 60(12 0F))", "15 18"},
        {"vcp(10) 60(0F)", ""},
        {"vcp(12 14)", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(codes(parse_input_codes(text)), expected) << text;
}

TEST(InputCodes, Names) {
    // Known codes get names. Any other code prints its low byte in hex, so 0x11B prints as "Code
    // 0x1B", the same as 0x1B.
    const std::pair<std::uint32_t, const char*> rows[] = {
        {1, "VGA 1"},          {2, "VGA 2"},          {3, "DVI 1"},  {4, "DVI 2"},        {15, "DisplayPort 1"},
        {16, "DisplayPort 2"}, {17, "HDMI 1"},        {18, "HDMI 2"}, {0x1B, "Code 0x1B"}, {0x11B, "Code 0x1B"},
        {0, "Code 0x00"}};
    for (auto [code, name] : rows)
        EXPECT_EQ(input_source_name(code), name) << code;
}

TEST(SwitchGap, WaitsAndPruning) {
    using namespace std::chrono;
    const platform::MonoTime t0{seconds(100)};
    // Trace with the stored time t0: waits are whole seconds left, rounded up. 0 or 500 ms gives
    // 2; 999 ms leaves 1001 ms and still gives 2; 1000 to 1999 ms gives 1; 2000 ms gives no wait.
    const std::pair<milliseconds, std::optional<std::uint32_t>> rows[] = {
        {milliseconds(0), 2}, {milliseconds(500), 2}, {milliseconds(999), 2}, {milliseconds(1000), 1},
        {milliseconds(1200), 1}, {milliseconds(1999), 1}, {milliseconds(2000), std::nullopt}};
    for (auto [after, wait] : rows) {
        std::map<std::string, platform::MonoTime> gaps{{"A", t0}};
        EXPECT_EQ(check_switch_gap(gaps, "A", t0 + after), wait) << after.count();
        // While a wait is returned the stored time stays t0; once the switch is allowed, the entry
        // becomes the current time.
        EXPECT_EQ(gaps["A"], wait ? t0 : t0 + after);
    }
    std::map<std::string, platform::MonoTime> later{{"A", t0 + seconds(5)}};
    EXPECT_EQ(check_switch_gap(later, "A", t0), 2u) << "a stored time after now waits the whole gap";

    // 65 entries 10 s old, one 1 s old and one in the future. After checking "new" at t0 + 10 s,
    // only "fresh", "future" and "new" are left.
    std::map<std::string, platform::MonoTime> many;
    for (int i = 0; i < 65; ++i)
        many["old" + std::to_string(i)] = t0;
    many["fresh"] = t0 + seconds(9);
    many["future"] = t0 + seconds(20);
    EXPECT_EQ(check_switch_gap(many, "new", t0 + seconds(10)), std::nullopt);
    EXPECT_EQ(many.size(), 3u) << "entries 2 s old or older dropped first";
}

// Each test gets a fresh MonitorControlState whose emit and report_failure hooks record into the
// two vectors.
struct InputTest : ::testing::Test {
    std::shared_ptr<MonitorControlState> control = std::make_shared<MonitorControlState>();
    std::vector<std::pair<std::string, std::string>> events;
    std::vector<std::pair<std::string, std::string>> failures;
    void SetUp() override {
        control->emit = [this](std::string_view name, std::string payload) { events.emplace_back(name, payload); };
        control->report_failure = [this](std::string_view a, std::string_view t) { failures.emplace_back(a, t); };
    }
    // Resolves an argument such as "1" through find_monitor with default numbering. A failed
    // lookup fails the test and returns an empty MonitorInfo.
    display::MonitorInfo monitor(std::string_view arg) {
        auto m = find_monitor(arg, display::MonitorNumbering{}, control->ddc);
        EXPECT_TRUE(m) << arg;
        return m.value_or(display::MonitorInfo{});
    }
    Result<InputSwitchResult> sw(std::string_view arg, std::uint32_t code) {
        return switch_input(control->inputs, control->ddc, monitor(arg), code);
    }
    // Reads the current value of VCP 60 (the pair's first element) from the simulated monitor,
    // under the world lock.
    std::uint32_t shown(std::size_t monitor = 0, std::size_t physical = 0) {
        return test::on_desk([&](sim::Desk& d) { return d.monitors[monitor].ddc->physical[physical].vcp.at("60").first; });
    }
    // Two seconds is the smallest wait that check_switch_gap lets through.
    void wait_gap() { sim::advance_clock(std::chrono::seconds(2)); }
};

TEST_F(InputTest, SwitchResultsAndMemories) {
    test::load_ddc_world("ddc_full_caps.json");
    const std::string id = monitor("1").stableId;
    // Codes 0 and 256 lie outside 1 to 255 and are refused before any DDC/CI traffic.
    EXPECT_EQ(sw("1", 0).error(), "The input code must be between 1 and 255");
    EXPECT_EQ(sw("1", 256).error(), "The input code must be between 1 and 255");
    auto first = sw("1", 0x11);
    ASSERT_TRUE(first) << "a refused code does not consume the gap";
    // Monitor 1 starts on 15, so switching to 17 records 15 as the previous input and 17 as the
    // last one sent.
    EXPECT_EQ(json::to_compact(input_switch_result_json(*first)),
              R"({"id":"\\\\.\\DISPLAY1","stableId":"CTS2701#5&1A2B3C4D&0&UID4352","value":17,"previous":15,"sent":true})");
    EXPECT_EQ(shown(), 0x11u);
    EXPECT_EQ(previous_input_of(control->inputs, id), 15u);
    EXPECT_EQ(last_sent_input_of(control->inputs, id), 17u);

    // Already on that input: sent, previous equals value, memory unchanged.
    wait_gap();
    auto again = sw("1", 0x11);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->previous, 17u);
    EXPECT_EQ(previous_input_of(control->inputs, id), 15u);

    // The monitor does not answer the read: still sent, previous null, memory kept.
    wait_gap();
    // A one-time fault on the read of feature 60 makes only the read before the write fail.
    test::add_ddc_fault("getVcpFeature", "", "60", 1);
    auto silent = sw("1", 0x12);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->previous, std::nullopt);
    EXPECT_EQ(previous_input_of(control->inputs, id), 15u);
    EXPECT_EQ(last_sent_input_of(control->inputs, id), 18u);

    // A reported 0x0111 reads as 0x11.
    wait_gap();
    // The monitor reports 0x0111; only the low byte is kept, so the previous input reads as 0x11.
    test::on_desk([](sim::Desk& d) { d.monitors[0].ddc->physical[0].vcp["60"].first = 0x0111; });
    EXPECT_EQ(sw("1", 0x0F)->previous, 0x11u);
    EXPECT_TRUE(events.empty()) << "switch_input emits nothing itself";
}

TEST_F(InputTest, TheSwitchIsLoggedWithTheMonitorNumberAndTheCode) {
    test::load_ddc_world("ddc_full_caps.json");
    const std::string folder = "C:\\logs";
    ASSERT_TRUE(platform::create_folder_all(folder));
    auto logger = std::make_shared<logging::FileLogger>();
    logger->folder = folder;
    logging::install_logger(logger);
    ASSERT_TRUE(sw("2", 17));
    // The logger is removed before the file is read, so no later test writes into this folder.
    logging::install_logger(nullptr);
    auto log = platform::read_file_prefix(folder + "\\corvane.log", 1 << 20);
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("[input_switch17] input switch: monitor 2 code 0x11 sent"), std::string::npos) << *log;
}

TEST_F(InputTest, GapPerMonitorAndFailures) {
    test::load_ddc_world("ddc_full_caps.json");
    const std::pair<int, const char*> rows[] = {{500, "Wait 2 s before switching this monitor again"},
                                                {1200, "Wait 1 s before switching this monitor again"},
                                                {2000, nullptr}};
    // Each row starts 5 s later, clear of the gap. Monitor 2 switches right after monitor 1,
    // showing the gap is per monitor. Traced: 500 ms asks for 2 s, 1200 ms asks for 1 s, and 2000
    // ms succeeds.
    for (auto [ms, error] : rows) {
        sim::advance_clock(std::chrono::seconds(5));
        ASSERT_TRUE(sw("1", 0x11));
        ASSERT_TRUE(sw("2", 0x11)) << "another monitor is not held back";
        sim::advance_clock(std::chrono::milliseconds(ms));
        auto second = sw("1", 0x0F);
        if (error)
            EXPECT_EQ(second.error(), error);
        else
            EXPECT_TRUE(second);
    }
    sim::advance_clock(std::chrono::seconds(5));
    // Once the monitor refuses writes, the failed switch drops DISPLAY1's cache entry and still
    // starts the gap, so a retry is told to wait 2 s.
    test::on_desk([](sim::Desk& d) { d.monitors[0].ddc->physical[0].acceptsWrites = false; });
    EXPECT_EQ(sw("1", 0x11).error(),
              "The monitor did not accept the input change (DDC/CI may be switched off in its menu)");
    EXPECT_FALSE(control->ddc.cache.contains(kDisplay1));
    EXPECT_EQ(sw("1", 0x11).error(), "Wait 2 s before switching this monitor again");
}

TEST_F(InputTest, TwoPhysicalMonitorsWhereOnlyTheSecondAccepts) {
    test::load_ddc_world("ddc_two_physical_one_display.json");
    test::on_desk([](sim::Desk& d) { d.monitors[0].ddc->physical[0].acceptsWrites = false; });
    auto r = sw("1", 0x11);
    ASSERT_TRUE(r) << r.error();
    // The first physical monitor refuses, so the write is tried on both, and the second one takes
    // the value.
    EXPECT_EQ(test::calls_of("setVcpFeature").size(), 2u);
    EXPECT_EQ(shown(0, 1), 0x11u);
    sim::advance_clock(std::chrono::seconds(2));
    // In this world monitor 2 has no physical monitor handle.
    EXPECT_EQ(sw("2", 0x11).error(), "This monitor does not offer DDC/CI (no physical monitor handle)");
}

TEST_F(InputTest, GetStateAndRead) {
    test::load_ddc_world("ddc_full_caps.json");
    const display::MonitorNumbering numbering;
    auto state = json::to_compact(input_get_state(*control, numbering));
    // Before any read, the state comes from nothing cached: previous is null, supported is empty
    // and supportedKnown is false.
    EXPECT_TRUE(state.starts_with(
        R"({"monitors":[{"id":"\\\\.\\DISPLAY1","stableId":"CTS2701#5&1A2B3C4D&0&UID4352","index":1,"name":"Contoso 27Q","previous":null,"supported":[],"supportedKnown":false},)"))
        << state;
    EXPECT_NE(state.find(R"(,"minGapSecs":2})"), std::string::npos);

    // Passing true asks for the capabilities; " 1 " is trimmed to monitor 1, which reports 15 and
    // supports 15, 17 and 18.
    auto with_caps = input_read(*control, " 1 ", true, numbering);
    ASSERT_TRUE(with_caps) << with_caps.error();
    EXPECT_EQ(json::to_compact(*with_caps),
              R"({"id":"\\\\.\\DISPLAY1","stableId":"CTS2701#5&1A2B3C4D&0&UID4352","current":15,"supported":[15,17,18],"supportedKnown":true,"previous":null})");
    sim::clear_ddc_calls();
    // Passing false reuses the cached supported list and sends no capabilities request.
    auto cached = input_read(*control, "1", false, numbering);
    EXPECT_EQ(json::to_compact(*cached.value().find("supported")), "[15,17,18]");
    EXPECT_TRUE(test::calls_of("capabilitiesRequest").empty());
    state = json::to_compact(input_get_state(*control, numbering));
    EXPECT_NE(state.find(R"("supported":[15,17,18],"supportedKnown":true)"), std::string::npos) << state;

    // A monitor that never answers the input read: probed twice, no capabilities request.
    test::add_ddc_fault("getVcpFeature", kDisplay2, "60");
    sim::clear_ddc_calls();
    auto silent = input_read(*control, "2", true, numbering);
    ASSERT_TRUE(silent);
    EXPECT_EQ(json::to_compact(*silent),
              R"({"id":"\\\\.\\DISPLAY2","stableId":"FAB2400#5&1A2B3C4D&0&UID4353","current":null,"supported":[],"supportedKnown":false,"previous":null})");
    EXPECT_EQ(test::calls_of("getVcpFeature").size(), 2u);
    EXPECT_EQ(test::calls_of("getPhysicalMonitors").size(), 2u) << "the repetition works on fresh handles";
    EXPECT_TRUE(test::calls_of("capabilitiesRequest").empty());

    EXPECT_EQ(input_read(*control, "9", false, numbering).error(), "Monitor not found");
    EXPECT_EQ(input_revert(*control, "1", numbering).error(), "No earlier input is known for this monitor");

    // Reloading a world without DDC/CI makes the same control state report the missing handle.
    test::load_ddc_world("ddc_none.json");
    auto none = input_read(*control, "1", true, numbering);
    EXPECT_EQ(none.error(), "This monitor does not offer DDC/CI (no physical monitor handle)");
}

TEST_F(InputTest, EmptyDesk) {
    // Empties the monitors array so the desk has no monitor at all.
    test::load_ddc_world("ddc_none.json", [](json::Value& w) {
        for (auto& [key, part] : w.as_object())
            if (key == "monitors") part = json::Array{};
    });
    EXPECT_EQ(json::to_compact(input_get_state(*control, display::MonitorNumbering{})),
              R"({"monitors":[],"minGapSecs":2})");
}

TEST_F(InputTest, SetRevertAndPresetsEmitTheEvent) {
    test::load_ddc_world("ddc_full_caps.json");
    const display::MonitorNumbering numbering;
    ASSERT_TRUE(input_set(*control, "1", 0x11, numbering));
    sim::advance_clock(std::chrono::seconds(2));
    // Revert sends the remembered previous input (15) and swaps the memories, so the next revert
    // sends 17.
    auto back = input_revert(*control, "1", numbering);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value, 15u);
    EXPECT_EQ(shown(), 15u);
    sim::advance_clock(std::chrono::seconds(2));
    EXPECT_EQ(input_revert(*control, "1", numbering)->value, 17u) << "a second revert goes back again";
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].first, "input-switched");
    EXPECT_EQ(events[0].second,
              R"({"id":"\\\\.\\DISPLAY1","stableId":"CTS2701#5&1A2B3C4D&0&UID4352","value":17,"previous":15,"sent":true})");

    // The preset fields used here are id, stableId, name, value and hotkey; in-2 names a monitor
    // that is not on the desk.
    const std::vector<settings::InputPreset> presets{
        {"in-1", "CTS2701#5&1A2B3C4D&0&UID4352", "Laptop", 0x12, ""},
        {"in-2", "GONE#1", "Elsewhere", 0x11, ""}};
    sim::advance_clock(std::chrono::seconds(2));
    // The preset id is trimmed of spaces and a tab before lookup.
    EXPECT_EQ(apply_input_preset(control->inputs, control->ddc, presets, "  in-1 \t", numbering)->value, 0x12u);
    EXPECT_EQ(apply_input_preset(control->inputs, control->ddc, presets, "in-3", numbering).error(),
              "Input preset not found");
    EXPECT_EQ(apply_input_preset(control->inputs, control->ddc, presets, "in-2", numbering).error(),
              "The monitor of this input preset is not connected");
}

// The hotkey worker, run as a press runs it; the monitor starts on DisplayPort 1 (15), the preset is HDMI 1.
struct HotkeyTest : InputTest {
    // The preset targets monitor 1 by its stableId, with value 0x11.
    std::vector<settings::InputPreset> presets{{"in-1", "CTS2701#5&1A2B3C4D&0&UID4352", "HDMI", 0x11, "Ctrl+1"}};
    bool toggle = true;
    // The presets and the toggle switch are read through a callback on each run, so changes made
    // to the fields between presses take effect.
    InputHotkeyContext context() {
        InputHotkeyContext c;
        c.inputs = &control->inputs;
        c.ddc = &control->ddc;
        c.presets = [this] { return std::pair{presets, toggle}; };
        c.numbering = [] { return display::MonitorNumbering{}; };
        c.emit = control->emit;
        c.report_failure = control->report_failure;
        return c;
    }
    // Returns, per press, the value of the newest setVcpFeature the press added, or 0 if it sent
    // nothing. Presses are 2000 ms apart by default, enough to clear the gap.
    std::vector<std::uint32_t> presses(int n, int ms_between = 2000) {
        std::vector<std::uint32_t> sent;
        for (int i = 0; i < n; ++i) {
            const auto before = test::calls_of("setVcpFeature").size();
            run_input_preset_hotkey(context(), "in-1");
            const auto after = test::calls_of("setVcpFeature");
            sent.push_back(after.size() > before ? *after.back().value : 0);
            sim::advance_clock(std::chrono::milliseconds(ms_between));
        }
        return sent;
    }
};

TEST_F(HotkeyTest, TogglesBackAndForth) {
    test::load_ddc_world("ddc_full_caps.json");
    // Trace: the first press sends 17; the monitor is then on the preset, so the next press goes
    // back to 15, and the third sends 17 again.
    EXPECT_EQ(presses(3), (std::vector<std::uint32_t>{17, 15, 17}));
    EXPECT_EQ(events.size(), 3u);
    EXPECT_TRUE(failures.empty());
}

TEST_F(HotkeyTest, ToggleOffAndPresetEqualToThePrevious) {
    test::load_ddc_world("ddc_full_caps.json");
    toggle = false;
    // With the toggle off, every press sends the preset's value.
    EXPECT_EQ(presses(3), (std::vector<std::uint32_t>{17, 17, 17}));
    test::load_ddc_world("ddc_full_caps.json");
    // A fresh state and a second SetUp rewire the hooks to it, dropping the memories of the
    // presses above.
    control = std::make_shared<MonitorControlState>();
    SetUp();
    toggle = true;
    presets[0].value = 15;  // the monitor's own input is remembered as the previous one
    // Puts the monitor on 17, so 15 is remembered as the previous input.
    ASSERT_TRUE(sw("1", 0x11));
    sim::advance_clock(std::chrono::seconds(2));
    // Nothing to toggle back to: the preset's value is sent. That switch remembers 17 as the input left, so
    // the next press toggles as usual.
    EXPECT_EQ(presses(2), (std::vector<std::uint32_t>{15, 17}));
}

TEST_F(HotkeyTest, MonitorThatNeverAnswersReads) {
    test::load_ddc_world("ddc_full_caps.json");
    test::add_ddc_fault("getVcpFeature", kDisplay1, "60");
    // The toggle rule cannot read the current input, and no toggle back follows: every press sends
    // the preset's 17.
    EXPECT_EQ(presses(3), (std::vector<std::uint32_t>{17, 17, 17}));
}

TEST_F(HotkeyTest, IntermittentLinkUsesTheLastCodeSent) {
    test::load_ddc_world("ddc_full_caps.json");
    EXPECT_EQ(presses(1), (std::vector<std::uint32_t>{17}));
    // The read of the toggle rule fails, the one inside the switch answers.
    test::add_ddc_fault("getVcpFeature", kDisplay1, "60", 1);
    // Even though the read failed, the last code sent was 17 (the preset), so the press toggles
    // back to 15.
    EXPECT_EQ(presses(1), (std::vector<std::uint32_t>{15}));
}

TEST_F(HotkeyTest, FailuresAreReportedAsActions) {
    test::load_ddc_world("ddc_full_caps.json");
    // Presses 1000 ms apart: the second one is refused by the gap, sends nothing and records 0.
    EXPECT_EQ(presses(2, 1000), (std::vector<std::uint32_t>{17, 0}));
    ASSERT_EQ(failures.size(), 1u);
    // Hotkey failures reach report_failure under the action name "inputSwitch" with the error
    // text.
    EXPECT_EQ(failures[0], (std::pair<std::string, std::string>{"inputSwitch", "Wait 1 s before switching this monitor again"}));
    presets.clear();
    run_input_preset_hotkey(context(), "in-1");
    EXPECT_EQ(failures.back().second, "Input preset not found");
    presets = {{"in-1", "GONE#1", "HDMI", 0x11, ""}};
    run_input_preset_hotkey(context(), "in-1");
    EXPECT_EQ(failures.back().second, "The monitor of this input preset is not connected");
}

TEST_F(HotkeyTest, OnlyAPressStartsANamedWorker) {
    test::load_ddc_world("ddc_full_caps.json");
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> started;
    bool done = false;
    InputHotkeyContext c = context();
    // The spawn given here records the worker's name, then runs the body on a detached thread that
    // sets done and signals the condition variable.
    c.spawn = [&](std::string name, std::function<void()> body) -> Status {
        {
            std::lock_guard lock(m);
            started.push_back(name);
        }
        std::thread([&, body = std::move(body)] {
            body();
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        }).detach();
        return {};
    };
    // A release (false) starts no worker.
    input_preset_hotkey_pressed(c, "in-1", false);
    EXPECT_TRUE(started.empty());
    input_preset_hotkey_pressed(c, "in-1", true);
    std::unique_lock lock(m);
    // The bounded wait turns a worker that never finishes into a test failure instead of a hang.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
    EXPECT_EQ(started, std::vector<std::string>{"input-switch"});
    EXPECT_EQ(events.size(), 1u);
}

}  // namespace
}  // namespace corvane::monitor_control
