// The five VCP features: the capabilities parser, the feature states and reasons, reading with the
// capabilities cache, and setting with its checks, raw values and change gap.
#include "monitor_control/vcp_features.h"

#include <gtest/gtest.h>

#include "ddc_support.h"
#include "json/writer.h"
#include "monitor_control/input_switch.h"

namespace corvane::monitor_control {
namespace {

using test::kDisplay1;
using test::kDisplay2;
namespace sim = platform::sim;

// Each code is written as two uppercase hex digits, followed by its value list in decimal inside
// parentheses when it has one. A space follows every entry. An absent map gives "none" and an
// empty one gives "".
std::string caps_text(const std::optional<CapsMap>& caps) {
    if (!caps) return "none";
    std::string out;
    for (const auto& [code, values] : *caps) {
        out += fmt::format("{:02X}", code);
        if (!values.empty()) {
            out += '(';
            for (std::size_t i = 0; i < values.size(); ++i)
                out += (i ? " " : "") + std::to_string(values[i]);
            out += ')';
        }
        out += ' ';
    }
    return out;
}

// The vcp( section is matched without regard to case and only as a word of its own, so xvcp( and
// mccs_vcp( are passed over. A space may come before a value list. Three-digit codes and tokens
// with non-hex bytes are dropped. A repeated value is kept once, and an unclosed section still
// yields what was read. No vcp section gives no map, while vcp() gives an empty one.
TEST(VcpCapabilities, ParsesTheVcpSection) {
    const std::pair<const char*, const char*> rows[] = {
        {"(prot(monitor)type(lcd)model(x)vcp(02 04 05 08 10 12 14(05 08 0B) 16 18 1A 52 60(0F 11 12) 62 8D "
         "D6(01 04 05))mccs_ver(2.2))",
         "02 04 05 08 10 12 14(5 8 11) 16 18 1A 52 60(15 17 18) 62 8D D6(1 4 5) "},
        {"VCP(10 12)", "10 12 "},
        {"xvcp(10) mccs_vcp(10) vcp(12)", "12 "},
        {"vcp(12 14 (05 06))", "12 14(5 6) "},
        {"vcp(123 12)", "12 "},
        {"vcp(D6(00 03 07))", "D6(0 3 7) "},
        {"vcp(14(00))", "14(0) "},
        {"vcp()", ""},
        {"vcp(12 14(05 05 123 0B", "12 14(5 11) "},
        {"vcp(12\x80\x80)", ""},
        {"vcp(1\xC3\xA9 12)", "12 "},
        {"prot(monitor)", "none"},
        {"", "none"},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(caps_text(parse_vcp_capabilities(text)), expected) << text;
    // Accepted are one or two hex digits in either case. Three digits, a non-hex character or
    // empty text give nullopt.
    EXPECT_EQ(parse_vcp_hex("0b"), 0x0B);
    EXPECT_EQ(parse_vcp_hex("F"), 0x0F);
    EXPECT_EQ(parse_vcp_hex("100"), std::nullopt);
    EXPECT_EQ(parse_vcp_hex("g1"), std::nullopt);
    EXPECT_EQ(parse_vcp_hex(""), std::nullopt);
}

std::string states_text(const std::vector<FeatureState>& states) {
    std::string out;
    for (const FeatureState& s : states)
        out += json::to_compact(feature_state_json(s)) + "\n";
    return out;
}

// Reads and output lines go in the order contrast, color preset, volume, mute, power. The reasons
// are notListed (capabilities known, code absent), noCaps (capabilities unavailable but the
// monitor answered), noAnswer (it did not answer) and noValues (a color preset with no usable
// list).
TEST(FeatureStates, ReasonsAndValues) {
    using Reads = std::array<std::optional<VcpReading>, 5>;
    // Each reading is a value, then a maximum. Contrast 120 over 100 comes back as 100. 0x0105 and
    // 0x0102 keep only their low bytes, 5 and 2. A volume maximum of 0 is reported as 100.
    const Reads all{VcpReading{120, 100}, VcpReading{0x0105, 11}, VcpReading{40, 0}, VcpReading{0x0102, 2},
                    VcpReading{1, 5}};
    // Contrast 50 of 80 is 62.5 percent, shown as 63.
    const Reads contrast_only{VcpReading{50, 80}, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    struct Row {
        const char* name;
        Reads reads;
        const char* caps;  // nullptr: unavailable
        const char* expected;
    };
    // Mute lists 1 and 2 whatever the monitor names. Power drops 00 and 07 from D6(00 03 07), and
    // gives [1,4] with no capabilities or an empty D6. A color preset list holding only 00 leaves
    // nothing, hence noValues. A listed feature that was not read is supported with a null value.
    const Row rows[] = {
        {"all listed", all,
         "vcp(12 14(05 08 0B) 62 8D D6(01 04 05))",
         R"({"feature":"contrast","supported":true,"reason":null,"value":100,"max":100,"percent":100,"values":[]}
{"feature":"colorPreset","supported":true,"reason":null,"value":5,"max":null,"percent":null,"values":[5,8,11]}
{"feature":"volume","supported":true,"reason":null,"value":40,"max":100,"percent":40,"values":[]}
{"feature":"mute","supported":true,"reason":null,"value":2,"max":null,"percent":null,"values":[1,2]}
{"feature":"power","supported":true,"reason":null,"value":1,"max":null,"percent":null,"values":[1,4,5]}
)"},
        {"no capabilities, contrast answers", contrast_only, nullptr,
         R"({"feature":"contrast","supported":true,"reason":"noCaps","value":50,"max":80,"percent":63,"values":[]}
{"feature":"colorPreset","supported":false,"reason":"noAnswer","value":null,"max":null,"percent":null,"values":[]}
{"feature":"volume","supported":false,"reason":"noAnswer","value":null,"max":null,"percent":null,"values":[]}
{"feature":"mute","supported":false,"reason":"noAnswer","value":null,"max":null,"percent":null,"values":[]}
{"feature":"power","supported":false,"reason":"noAnswer","value":null,"max":null,"percent":null,"values":[]}
)"},
        {"no capabilities, all answer", all, nullptr,
         R"({"feature":"contrast","supported":true,"reason":"noCaps","value":100,"max":100,"percent":100,"values":[]}
{"feature":"colorPreset","supported":false,"reason":"noValues","value":5,"max":null,"percent":null,"values":[]}
{"feature":"volume","supported":true,"reason":"noCaps","value":40,"max":100,"percent":40,"values":[]}
{"feature":"mute","supported":true,"reason":"noCaps","value":2,"max":null,"percent":null,"values":[1,2]}
{"feature":"power","supported":true,"reason":"noCaps","value":1,"max":null,"percent":null,"values":[1,4]}
)"},
        {"odd lists", Reads{}, "vcp(14(00) 8D(00 05) D6(00 03 07))",
         R"({"feature":"contrast","supported":false,"reason":"notListed","value":null,"max":null,"percent":null,"values":[]}
{"feature":"colorPreset","supported":false,"reason":"noValues","value":null,"max":null,"percent":null,"values":[]}
{"feature":"volume","supported":false,"reason":"notListed","value":null,"max":null,"percent":null,"values":[]}
{"feature":"mute","supported":true,"reason":null,"value":null,"max":null,"percent":null,"values":[1,2]}
{"feature":"power","supported":true,"reason":null,"value":null,"max":null,"percent":null,"values":[1,3]}
)"},
        {"power listed without values", Reads{}, "vcp(D6)",
         R"({"feature":"contrast","supported":false,"reason":"notListed","value":null,"max":null,"percent":null,"values":[]}
{"feature":"colorPreset","supported":false,"reason":"notListed","value":null,"max":null,"percent":null,"values":[]}
{"feature":"volume","supported":false,"reason":"notListed","value":null,"max":null,"percent":null,"values":[]}
{"feature":"mute","supported":false,"reason":"notListed","value":null,"max":null,"percent":null,"values":[]}
{"feature":"power","supported":true,"reason":null,"value":null,"max":null,"percent":null,"values":[1,4]}
)"},
    };
    for (const Row& r : rows) {
        std::optional<CapsMap> caps;
        // A null caps row passes an empty optional, meaning capabilities could not be read.
        if (r.caps) caps = parse_vcp_capabilities(r.caps);
        EXPECT_EQ(states_text(build_feature_states(r.reads, caps)), r.expected) << r.name;
    }
}

// Each test gets a fresh control state, so the capabilities cache, the change gaps and the handle
// cache start empty. monitor() records a failed lookup and goes on with an empty MonitorInfo.
// set() dereferences the feature lookup, so the name must be one of the five.
struct Ddc18Test : ::testing::Test {
    std::shared_ptr<MonitorControlState> control = std::make_shared<MonitorControlState>();
    display::MonitorInfo monitor(std::string_view arg) {
        auto m = find_monitor(arg, display::MonitorNumbering{}, control->ddc);
        EXPECT_TRUE(m) << arg;
        return m.value_or(display::MonitorInfo{});
    }
    json::Value read(std::string_view arg, bool refresh = false) {
        return ddc18_read(control->ddc18, control->ddc, monitor(arg), refresh);
    }
    Result<json::Value> set(std::string_view arg, std::string_view feature, std::uint32_t value, bool confirmed = false) {
        return ddc18_set(control->ddc18, control->ddc, monitor(arg), *feature_by_name(feature), value, confirmed);
    }
};

// The first read asks for capabilities and caches them. A plain read then answers from the cache,
// and only refresh asks again.
TEST_F(Ddc18Test, ReadAnswersWithTheCapabilitiesCache) {
    test::load_ddc_world("ddc_full_caps.json");
    auto first = read("1");
    EXPECT_EQ(json::to_compact(first).find(
                  R"({"id":"\\\\.\\DISPLAY1","stableId":"CTS2701#5&1A2B3C4D&0&UID4352","index":1,"name":"Contoso 27Q","ddc":true,"capsKnown":true,"features":[{"feature":"contrast")"),
              0u);
    EXPECT_EQ(json::to_compact(*first.find("minGapSecs")), "2");
    EXPECT_EQ(test::calls_of("capabilitiesRequest").size(), 1u);
    (void)read("1");
    EXPECT_EQ(test::calls_of("capabilitiesRequest").size(), 1u) << "asked once per monitor and run";
    (void)read("1", true);
    EXPECT_EQ(test::calls_of("capabilitiesRequest").size(), 2u) << "refresh asks again";
}

// Display 2 here has no DDC: features read noDdc rather than noAnswer.
TEST_F(Ddc18Test, NoDdcAndUnreadableCapabilities) {
    test::load_ddc_world("ddc_two_physical_one_display.json");
    auto none = read("2");
    EXPECT_EQ(json::to_compact(*none.find("ddc")), "false");
    EXPECT_EQ(json::to_compact(*none.find("features")).find("\"reason\":\"noAnswer\""), std::string::npos);
    EXPECT_EQ(json::to_compact(none.find("features")->as_array()[4]),
              R"({"feature":"power","supported":false,"reason":"noDdc","value":null,"max":null,"percent":null,"values":[]})");
    EXPECT_TRUE(control->ddc18.caps_cache.empty()) << "the cache is not touched";

    // With only the capabilities request failing, reads still answer, so the no-capabilities rules
    // apply: noCaps, noValues for the color preset, and power [1,4]. The failure is remembered, so
    // the next read does not ask again.
    test::add_ddc_fault("capabilitiesRequest");
    auto first = read("1");
    EXPECT_EQ(json::to_compact(*first.find("capsKnown")), "false");
    const auto features = first.find("features")->as_array();
    EXPECT_EQ(json::to_compact(*features[0].find("reason")), "\"noCaps\"");
    EXPECT_EQ(json::to_compact(*features[1].find("reason")), "\"noValues\"");
    EXPECT_EQ(json::to_compact(*features[4].find("values")), "[1,4]");
    const auto asked = test::calls_of("capabilitiesRequest").size();
    (void)read("1");
    EXPECT_EQ(test::calls_of("capabilitiesRequest").size(), asked) << "capabilities known to be unavailable";
}

// When reads fail as well, every feature reads noAnswer and Display1's handles are dropped. Its
// capabilities entry stays undetermined rather than being marked unavailable.
TEST_F(Ddc18Test, SilentMonitorForgetsItsHandles) {
    test::load_ddc_world("ddc_full_caps.json");
    test::add_ddc_fault("getVcpFeature", kDisplay1);
    test::add_ddc_fault("capabilitiesRequest", kDisplay1);
    auto answer = read("1");
    for (const auto& f : answer.find("features")->as_array())
        EXPECT_EQ(json::to_compact(*f.find("reason")), "\"noAnswer\"");
    EXPECT_FALSE(control->ddc.cache.contains(kDisplay1));
    EXPECT_EQ(control->ddc18.caps_cache.begin()->second.capsState, CapsState::undetermined);
}

// After one read of Display1, begin() is its cache entry. A hidden or silent feature is refused
// before its value is checked, so volume 500 gets the no-answer message. A color preset is checked
// against 1..255, then against the listed 5, 8 and 11. Power is checked against 1..5, then against
// the listed 1, 4 and 5. Power 4 is listed but still needs confirmation.
TEST_F(Ddc18Test, SetRefusesBeforeAnyTraffic) {
    test::load_ddc_world("ddc_full_caps.json");
    (void)read("1");
    // Make the monitor list power [1, 4, 5] and hide contrast.
    control->ddc18.caps_cache.begin()->second.features[DdcFeature::contrast].supported = false;
    control->ddc18.caps_cache.begin()->second.features[DdcFeature::contrast].reason = "notListed";
    control->ddc18.caps_cache.begin()->second.features[DdcFeature::volume].supported = false;
    control->ddc18.caps_cache.begin()->second.features[DdcFeature::volume].reason = "noAnswer";
    sim::clear_ddc_calls();
    struct Row {
        const char* feature;
        std::uint32_t value;
        bool confirmed;
        const char* error;
    };
    const Row rows[] = {
        {"contrast", 50, false, "This monitor does not offer contrast over DDC/CI"},
        {"volume", 500, false, "This monitor did not answer volume over DDC/CI"},
        {"colorPreset", 0, false, "The color preset code must be between 1 and 255"},
        {"colorPreset", 256, false, "The color preset code must be between 1 and 255"},
        {"colorPreset", 6, false, "This monitor does not list that color preset"},
        {"mute", 2, false, "Mute must be 0 (sound on) or 1 (muted)"},
        {"power", 0, true, "The power state must be 1 (on), 2 (standby), 3 (suspend), 4 or 5 (off)"},
        {"power", 6, true, "The power state must be 1 (on), 2 (standby), 3 (suspend), 4 or 5 (off)"},
        {"power", 3, true, "This monitor does not list that power state"},
        {"power", 4, false, "Turning a monitor off or to standby needs confirmation"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(set("1", r.feature, r.value, r.confirmed).error(), r.error) << r.feature << " " << r.value;
    // No refusal reached the monitor.
    EXPECT_TRUE(test::calls_of().empty());
    EXPECT_TRUE(control->ddc18.change_gaps.empty()) << "refusals before the gap leave no time";

    // Never read: only the fixed ranges apply, and the monitor itself refuses what it does not have.
    EXPECT_EQ(set("2", "contrast", 101).error(), "The value must be between 0 and 100");
    EXPECT_EQ(set("2", "power", 3, true).error(),
              "The monitor did not accept the change (DDC/CI may be switched off in its menu)");
}

// Each row first waits 2 s, the change gap. The reply echoes the value asked for, while the
// monitor gets a raw value. Contrast 50 percent is sent as 40 and cached as 40/50, so that maximum
// is 80. Mute 0 is sent as 2 and mute 1 as 1. Only contrast and volume cache a percent.
TEST_F(Ddc18Test, RawValuesSentAndRecorded) {
    test::load_ddc_world("ddc_full_caps.json");
    (void)read("1");
    struct Row {
        const char* feature;
        std::uint32_t value;
        bool confirmed;
        std::uint8_t code;
        std::uint32_t raw;
        const char* cached;  // the cached state's value/percent afterwards
    };
    const Row rows[] = {
        {"contrast", 50, false, 0x12, 40, "40/50"},
        {"mute", 0, false, 0x8D, 2, "2/-"},
        {"mute", 1, false, 0x8D, 1, "1/-"},
        {"colorPreset", 8, false, 0x14, 8, "8/-"},
        {"power", 4, true, 0xD6, 4, "4/-"},
        {"volume", 33, false, 0x62, 33, "33/33"},
    };
    for (const Row& r : rows) {
        platform::sim::advance_clock(std::chrono::seconds(2));
        auto answer = set("1", r.feature, r.value, r.confirmed);
        ASSERT_TRUE(answer) << r.feature << ": " << answer.error();
        EXPECT_EQ(json::to_compact(*answer),
                  fmt::format(R"({{"id":"\\\\.\\DISPLAY1","stableId":"CTS2701#5&1A2B3C4D&0&UID4352","feature":"{}","value":{},"sent":true}})",
                              r.feature, r.value));
        auto sent = test::calls_of("setVcpFeature").back();
        EXPECT_EQ(sent.vcp, r.code);
        EXPECT_EQ(sent.value, r.raw) << r.feature;
        const FeatureState& s = control->ddc18.caps_cache.begin()->second.features[*feature_by_name(r.feature)];
        EXPECT_EQ(fmt::format("{}/{}", s.value ? std::to_string(*s.value) : "-",
                              s.percent ? std::to_string(*s.percent) : "-"),
                  r.cached)
            << r.feature;
    }
    // A handle whose maximum cannot be read counts as 100.
    platform::sim::advance_clock(std::chrono::seconds(2));
    test::add_ddc_fault("getVcpFeature", "", "62", 1);
    ASSERT_TRUE(set("1", "volume", 33));
    // With the maximum counted as 100, 33 percent is sent as 33.
    EXPECT_EQ(test::calls_of("setVcpFeature").back().value, 33u);
}

// The gap runs from the last accepted set, and what remains is rounded up to whole seconds. 300 ms
// later leaves 1700 ms, shown as 2 s. 1200 ms later leaves 800 ms, shown as 1 s. At 2000 ms the
// set goes through.
TEST_F(Ddc18Test, ChangeGapAndRefusingMonitor) {
    test::load_ddc_world("ddc_full_caps.json");
    const std::pair<int, const char*> rows[] = {{300, "Wait 2 s before changing this monitor again"},
                                                {1200, "Wait 1 s before changing this monitor again"},
                                                {2000, nullptr}};
    for (auto [ms, error] : rows) {
        // Five seconds clear any gap from the previous round.
        platform::sim::advance_clock(std::chrono::seconds(5));
        ASSERT_TRUE(set("1", "contrast", 10));
        platform::sim::advance_clock(std::chrono::milliseconds(ms));
        // An input switch in between does not matter.
        ASSERT_TRUE(switch_input(control->inputs, control->ddc, monitor("1"), ms == 300 ? 0x11 : 0x0F));
        auto second = set("1", "contrast", 20);
        if (error)
            EXPECT_EQ(second.error(), error) << ms;
        else
            EXPECT_TRUE(second) << ms;
    }
    platform::sim::advance_clock(std::chrono::seconds(5));
    EXPECT_EQ(set("2", "contrast", 10).error(),
              "The monitor did not accept the change (DDC/CI may be switched off in its menu)");
    // From here, Display1's first physical monitor refuses writes.
    test::on_desk([](sim::Desk& d) { d.monitors[0].ddc->physical[0].acceptsWrites = false; });
    platform::sim::advance_clock(std::chrono::seconds(5));
    EXPECT_EQ(set("1", "mute", 1).error(), "The monitor did not accept the change (DDC/CI may be switched off in its menu)");
    EXPECT_FALSE(control->ddc.cache.contains(kDisplay1));
    // No time has passed since the refused write, so the full 2 s remain.
    EXPECT_EQ(set("1", "mute", 1).error(), "Wait 2 s before changing this monitor again") << "a failed change keeps its gap";
}

}  // namespace
}  // namespace corvane::monitor_control
