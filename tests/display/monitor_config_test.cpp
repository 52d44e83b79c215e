/*
 * Tests reading the monitor configuration from a simulated desk and validating edits against it.
 * The ConfigReading tests load a desk description, sometimes change it or add faults, then read it
 * through the read helper and check each MonitorConfig field and the JSON that
 * serialize_monitor_configs writes. The ValidateMonitorEdits tests build a three-monitor desk in
 * memory with config and desk and describe changes with the edit helpers. They then check either
 * the exact error text or the merged edits and completed configs that validate_monitor_edits
 * returns, in both strict and loose mode. A final table checks rects_touch and rects_overlap on
 * shared edges, corners and coordinates at the ends of the 32-bit range.
 */
#include "display/monitor_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desk_support.h"
#include "platform/sim_world.h"

namespace corvane::display {
namespace {

using test::add_fault;
using test::load_desk;
using test::with_desk;
using platform::sim::Desk;

// Adds nothing to SimTest; each test loads the desk it reads with load_desk before calling read.
class ConfigReading : public test::SimTest {};

// Turns a failed read into a test failure and an empty list, so callers can check sizes without
// unwrapping; the default numbering is a value-initialised MonitorNumbering.
std::vector<MonitorConfig> read(const MonitorNumbering& numbering = {}) {
    auto configs = read_monitor_config(numbering);
    EXPECT_TRUE(configs) << configs.error();
    return configs ? *configs : std::vector<MonitorConfig>{};
}

TEST_F(ConfigReading, SwitchedOnAndOffOutputs) {
    load_desk("monitor_switched_off.json");
    auto configs = read();
    ASSERT_EQ(configs.size(), 2u);  // the empty output is not listed
    const MonitorConfig& on = configs[0];
    // The key is the device path's part between DISPLAY# and the trailing #{...}; here its hex
    // letters are upper-case in the key but lower-case in devicePath, as the serialized text
    // shows.
    EXPECT_EQ(on.key, "CTS2400#5&1A2B3C4D&0&UID4352");
    EXPECT_EQ(on.id, "\\\\.\\DISPLAY1");
    EXPECT_EQ(on.name, "Contoso 24");
    EXPECT_EQ(on.gpu, "Contoso Graphics 600");
    EXPECT_TRUE(on.active);
    EXPECT_TRUE(on.primary);
    EXPECT_EQ(on.index, 1u);
    EXPECT_EQ(on.refreshExact, 60.0);
    EXPECT_EQ(on.scalePct, 100u);
    EXPECT_EQ(on.dpi, std::nullopt);  // this desk does not answer the steps request
    EXPECT_EQ(on.scaling, "preferred");

    const MonitorConfig& off = configs[1];
    EXPECT_EQ(off.key, "CTS2701#5&1A2B3C4D&0&UID4353");
    // A switched-off output has no source, so its id is empty while its key and name still
    // identify it.
    EXPECT_EQ(off.id, "");
    EXPECT_EQ(off.name, "Contoso 27Q");
    EXPECT_EQ(off.gpu, "Contoso Graphics 600");
    EXPECT_FALSE(off.active);
    EXPECT_FALSE(off.primary);
    EXPECT_EQ(off.index, 2u);
    // Off, the output keeps its mode size but sits at the origin, since it has no place in the
    // desktop.
    EXPECT_EQ(std::vector<int>({off.x, off.y, off.width, off.height}), std::vector<int>({0, 0, 2560, 1440}));
    EXPECT_EQ(off.refreshHz, 60u);
    // The exact rate is 0.0 while refreshHz is 60, so the exact value is only filled for a
    // switched-on output.
    EXPECT_EQ(off.refreshExact, 0.0);
    EXPECT_EQ(off.orientation, 0u);
    // Scaling percent is 0 for an output that is off; the switched-on one reports 100.
    EXPECT_EQ(off.scalePct, 0u);
    EXPECT_EQ(off.dpi, std::nullopt);
    // HDR support is still reported for an output that is off, with enabled false.
    EXPECT_EQ(off.hdr, (HdrState{true, false}));
    EXPECT_EQ(off.scaling, "");

    // The serialized keys come in a fixed order, an absent dpi is written as null, and doubles
    // keep a .0 even when whole.
    EXPECT_EQ(serialize_monitor_configs(configs),
              R"([{"key":"CTS2400#5&1A2B3C4D&0&UID4352","id":"\\\\.\\DISPLAY1","devicePath":)"
              R"("\\\\?\\DISPLAY#CTS2400#5&1a2b3c4d&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}",)"
              R"("name":"Contoso 24","gpu":"Contoso Graphics 600","active":true,"primary":true,"index":1,"x":0,)"
              R"("y":0,"width":1920,"height":1080,"refreshHz":60,"refreshExact":60.0,"orientation":0,)"
              R"("scalePct":100,"dpi":null,)"
              R"("hdr":{"supported":false,"enabled":false},"scaling":"preferred"},)"
              R"({"key":"CTS2701#5&1A2B3C4D&0&UID4353","id":"","devicePath":)"
              R"("\\\\?\\DISPLAY#CTS2701#5&1a2b3c4d&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}",)"
              R"("name":"Contoso 27Q","gpu":"Contoso Graphics 600","active":false,"primary":false,"index":2,)"
              R"("x":0,"y":0,"width":2560,"height":1440,"refreshHz":60,"refreshExact":0.0,"orientation":0,)"
              R"("scalePct":0,"dpi":null,"hdr":{"supported":true,"enabled":false},"scaling":""}])");
}

// Checks which number a switched-off monitor gets under MonitorNumbering with fixed numbers keyed
// by monitor key.
TEST_F(ConfigReading, SwitchedOffNumbers) {
    load_desk("monitor_switched_off.json");
    const std::string off = "CTS2701#5&1A2B3C4D&0&UID4353";
    struct Case {
        std::map<std::string, std::uint32_t> fixed;
        std::uint32_t number;
    };
    // Traced: with nothing fixed the off monitor follows the on one as 2; a fixed 7 is used; a
    // fixed 1 clashes with the on monitor and falls back to 2; 17 is refused; fixing the on
    // monitor at 4 moves the off one to 5.
    const Case cases[] = {
        {{}, 2},
        {{{off, 7}}, 7},
        {{{off, 1}}, 2},   // taken by the switched-on monitor
        {{{off, 17}}, 2},  // not a fixed number
        {{{"CTS2400#5&1A2B3C4D&0&UID4352", 4}}, 5},
    };
    for (const Case& c : cases) {
        // The first field true keeps numbers by monitor; the three-monitor test shows that false
        // orders by position instead.
        auto configs = read(MonitorNumbering{true, c.fixed});
        ASSERT_EQ(configs.size(), 2u);
        EXPECT_EQ(configs.back().key, off);
        EXPECT_EQ(configs.back().index, c.number);
    }
}

// Checks how an off output with missing name, device path or preferred mode is keyed, or left out.
TEST_F(ConfigReading, SwitchedOffOutputsWithoutNamesOrModes) {
    load_desk("monitor_switched_off.json");
    // Only the second monitor, the switched-off one, is stripped.
    with_desk([](Desk& d) {
        d.monitors[1].edidName = "";
        d.monitors[1].devicePath = "";
        d.monitors[1].preferred.reset();
    });
    // Nothing names it: not listed.
    EXPECT_EQ(read().size(), 1u);

    // A blank EDID name and a path with no instance part both count as nothing to name it by.
    with_desk([](Desk& d) { d.monitors[1].edidName = " "; d.monitors[1].devicePath = "\\\\?\\DISPLAY#X"; });
    // A device path without an instance part and a blank name give no id either.
    auto configs = read();
    ASSERT_EQ(configs.size(), 1u);

    // With only an EDID name the key is built from the name and the size, and the size and rate
    // come back as 1920x1080 at 60 Hz even with the preferred mode reset.
    with_desk([](Desk& d) { d.monitors[1].edidName = "Beamer"; });
    configs = read();
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[1].key, "EDID:Beamer:1920x1080");
    EXPECT_EQ(std::vector<int>({configs[1].width, configs[1].height}), std::vector<int>({1920, 1080}));
    EXPECT_EQ(configs[1].refreshHz, 60u);

    with_desk([](Desk& d) {
        d.monitors[1].edidName = "";
        d.monitors[1].devicePath = "\\\\?\\DISPLAY#PRJ1000#5&9&0&UID9#{x}";
    });
    // A device path with an instance part gives the key; the fixed number 3 then becomes the
    // entry's index.
    configs = read(MonitorNumbering{true, {{"PRJ1000#5&9&0&UID9", 3}}});
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[1].key, "PRJ1000#5&9&0&UID9");
    // The off output's fallback name carries its number, not its position.
    EXPECT_EQ(configs[1].index, 3u);
    EXPECT_EQ(configs[1].name, "Display 3");
}

// Two outputs showing one source are reported as a single entry.
TEST_F(ConfigReading, ClonedOutputIsOneEntry) {
    load_desk("cloned_outputs.json");
    auto configs = read();
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].name, "Contoso 24");
    EXPECT_TRUE(configs[0].active);
}

// Entries are sorted by number: monitor 3 sits left of monitor 1 at x -1920 and hangs on another
// adapter.
TEST_F(ConfigReading, ThreeMonitorsSortedByNumberWithTheirAdapters) {
    load_desk("three_monitors.json");
    auto configs = read();
    ASSERT_EQ(configs.size(), 3u);
    EXPECT_EQ(configs[0].index, 1u);
    EXPECT_EQ(configs[0].x, 0);
    EXPECT_EQ(configs[0].gpu, "Contoso Graphics 600");
    EXPECT_EQ(configs[0].scalePct, 125u);
    // Only the first monitor reports scaling steps: the available percents, then the current and
    // one further value, both 125 here.
    EXPECT_EQ(configs[0].dpi, (DpiScale{{100, 125, 150, 175, 200}, 125, 125}));
    EXPECT_EQ(configs[1].orientation, 90u);
    EXPECT_EQ(configs[2].index, 3u);
    EXPECT_EQ(configs[2].x, -1920);
    EXPECT_EQ(configs[2].gpu, "Northwind Display Adapter");

    // With numbering turned off, the list is ordered by position, so the leftmost monitor, at
    // -1920, comes first.
    auto by_position = read(MonitorNumbering{false, {}});
    EXPECT_EQ(by_position[0].x, -1920);
}

// Each optional query that fails or gives no answer empties only its own field, and the read still
// succeeds.
TEST_F(ConfigReading, DegradedReads) {
    load_desk("two_monitors_mixed_dpi.json");
    with_desk([](Desk& d) {
        // Without a steps answer the percent comes from the effective DPI: 144 / 96 = 1.5, so 150
        // %.
        d.monitors[0].dpi.reset();
        d.monitors[0].effectiveDpi = 144;
        // A scaling code the reader does not know gives an empty scaling word.
        d.monitors[1].scaling = 6;
    });
    // A failing adapter enumeration leaves gpu empty, and a failing colour query leaves a default
    // HdrState.
    add_fault({"enumDisplayDevices", "", "", 0, -1});
    add_fault({"getAdvancedColorInfo", "", "", 31, -1});
    auto configs = read();
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[0].dpi, std::nullopt);
    EXPECT_EQ(configs[0].scalePct, 150u);
    EXPECT_EQ(configs[0].gpu, "");
    EXPECT_EQ(configs[0].hdr, HdrState{});
    EXPECT_EQ(configs[1].scaling, "");
    EXPECT_EQ(configs[0].refreshExact, 59.94);
}

// Only a failure to query the display paths fails the whole read; its code is put into the
// message.
TEST_F(ConfigReading, FailsOnlyWhenThePathsCannotBeRead) {
    load_desk("one_monitor.json");
    add_fault({"queryDisplayConfig", "", "", 31, -1});
    auto configs = read_monitor_config(MonitorNumbering{});
    ASSERT_FALSE(configs);
    EXPECT_EQ(configs.error(), "Cannot read the display configuration (error 31)");
}

// A monitor that enumeration lists but no path names still gets an entry, with id, active flag,
// adapter and 100 %, but without steps or scaling word.
TEST_F(ConfigReading, MonitorWithoutPathGetsAnEntryFromEnumeration) {
    load_desk("two_monitors.json");
    // The source-name request fails for the second monitor: no path names it, enumeration still does.
    add_fault({"getSourceName", "\\\\.\\DISPLAY2", "", 31, -1});
    auto configs = read();
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[1].id, "\\\\.\\DISPLAY2");
    EXPECT_TRUE(configs[1].active);
    EXPECT_EQ(configs[1].dpi, std::nullopt);
    EXPECT_EQ(configs[1].scaling, "");
    EXPECT_EQ(configs[1].scalePct, 100u);
    EXPECT_EQ(configs[1].gpu, "Contoso Graphics 600");
}

// ---- validation of edits ----------------------------------------------------------------------------

MonitorConfig config(std::string key, std::uint32_t index, bool active, std::int32_t x, std::int32_t y,
                     std::int32_t w = 1920, std::int32_t h = 1080) {
    // Builds a plain config at 60 Hz, 100 % and preferred scaling, with no primary flag, steps or
    // HDR; tests then change what they need.
    MonitorConfig c;
    c.key = std::move(key);
    c.name = "Mon";
    c.index = index;
    c.active = active;
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    c.refreshHz = 60;
    c.scalePct = 100;
    c.scaling = "preferred";
    return c;
}

// A: primary 1920x1080 at 0,0 with scaling steps and HDR; B: 1920x1080 right of it; C: switched off.
std::vector<MonitorConfig> desk() {
    std::vector<MonitorConfig> configs = {config("A", 1, true, 0, 0), config("B", 2, true, 1920, 0),
                                          config("C", 3, false, 0, 0, 2560, 1440)};
    configs[0].primary = true;
    configs[0].name = "Dell";
    // Only A has scaling steps and HDR support, and the error cases for B depend on this.
    configs[0].dpi = DpiScale{{100, 125, 150}, 100, 100};
    configs[0].hdr = HdrState{true, false};
    configs[1].name = "Acer";
    configs[2].name = "Beamer";
    return configs;
}

// Only the key is set; every other field keeps its default, which the tests treat as nothing to
// change.
MonitorEdit edit(std::string key) {
    MonitorEdit e;
    e.key = std::move(key);
    return e;
}

// Applies the given lambda to a fresh edit for the key, so each case states only what it changes.
template <class F>
MonitorEdit edit(std::string key, F&& change) {
    MonitorEdit e = edit(std::move(key));
    change(e);
    return e;
}

// Every case fails in strict mode with the given text; in loose mode it fails with the same text
// or, with a null, passes.
TEST(ValidateMonitorEdits, ErrorTexts) {
    struct Case {
        std::vector<MonitorEdit> edits;
        const char* strict_error;
        const char* loose_error;  // null: passes when not strict
    };
    // The bounds traced here: width below 320 or height below 200 is refused, as is 16385, while
    // the merge test shows 16384 and 1000 Hz pass; 0 and 1001 Hz are refused. The control byte in
    // the first key is dropped from the message.
    const Case cases[] = {
        {{edit("Z\x01zz")}, "Monitor Zzz is not connected", nullptr},
        {{edit(std::string(100, 'k'))}, nullptr, nullptr},  // filled in below
        {{edit("A", [](MonitorEdit& e) { e.orientation = 45; })}, "Orientation must be 0, 90, 180 or 270",
         "Orientation must be 0, 90, 180 or 270"},
        {{edit("A", [](MonitorEdit& e) { e.width = 1920; })}, "Width and height must be changed together",
         "Width and height must be changed together"},
        {{edit("A", [](MonitorEdit& e) { e.height = 1080; })}, "Width and height must be changed together",
         "Width and height must be changed together"},
        {{edit("A", [](MonitorEdit& e) { e.width = 319; e.height = 1080; })}, "Invalid display mode",
         "Invalid display mode"},
        {{edit("A", [](MonitorEdit& e) { e.width = 1920; e.height = 199; })}, "Invalid display mode",
         "Invalid display mode"},
        {{edit("A", [](MonitorEdit& e) { e.width = 16385; e.height = 1080; })}, "Invalid display mode",
         "Invalid display mode"},
        {{edit("A", [](MonitorEdit& e) { e.refreshHz = 0; })}, "Invalid refresh rate", "Invalid refresh rate"},
        {{edit("A", [](MonitorEdit& e) { e.refreshHz = 1001; })}, "Invalid refresh rate", "Invalid refresh rate"},
        {{edit("A", [](MonitorEdit& e) { e.scalePct = 175; })}, "175 % scaling is not available on 1. Dell",
         nullptr},
        {{edit("B", [](MonitorEdit& e) { e.scalePct = 125; })}, "125 % scaling is not available on 2. Acer",
         nullptr},
        {{edit("B", [](MonitorEdit& e) { e.hdr = true; })}, "2. Acer does not support HDR", nullptr},
        {{edit("B", [](MonitorEdit& e) { e.scaling = "custom"; })}, "Unknown scaling mode \"custom\"", nullptr},
        {{edit("B", [](MonitorEdit& e) { e.scaling = "Stretched"; })}, "Unknown scaling mode \"Stretched\"",
         nullptr},
        {{edit("A", [](MonitorEdit& e) { e.enabled = false; }), edit("B", [](MonitorEdit& e) { e.enabled = false; })},
         "At least one monitor must stay on", "At least one monitor must stay on"},
        {{edit("B", [](MonitorEdit& e) { e.x = 1919; })}, "Monitors 1 and 2 overlap", nullptr},
        // The first faulty entry in key order decides.
        {{edit("B", [](MonitorEdit& e) { e.refreshHz = 0; }), edit("A", [](MonitorEdit& e) { e.orientation = 1; })},
         "Orientation must be 0, 90, 180 or 270", "Orientation must be 0, 90, 180 or 270"},
    };
    for (const Case& c : cases) {
        // The 100-character key is checked apart, since its message carries only the first 80
        // characters.
        if (c.edits[0].key.size() == 100) {
            auto r = validate_monitor_edits(desk(), c.edits, true);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), "Monitor " + std::string(80, 'k') + " is not connected");
            continue;
        }
        // Strict mode runs first, and every case must fail there.
        auto strict = validate_monitor_edits(desk(), c.edits, true);
        ASSERT_FALSE(strict) << c.strict_error;
        EXPECT_EQ(strict.error(), c.strict_error);
        auto loose = validate_monitor_edits(desk(), c.edits, false);
        if (c.loose_error) {
            ASSERT_FALSE(loose) << c.loose_error;
            EXPECT_EQ(loose.error(), c.loose_error);
        } else {
            EXPECT_TRUE(loose) << c.strict_error << ": " << loose.error();
        }
    }
}

// An unknown scaling word is cut to 32 characters in the message; the trailing newline is gone
// with the rest.
TEST(ValidateMonitorEdits, LongScalingWordIsCut) {
    auto r = validate_monitor_edits(desk(), {edit("B", [](MonitorEdit& e) { e.scaling = std::string(40, 'w') + "\n"; })},
                                    true);
    EXPECT_EQ(r.error(), "Unknown scaling mode \"" + std::string(32, 'w') + "\"");
}

// Reduces a validation result to where each switched-on monitor ends and which key is primary.
struct Outcome {
    std::map<std::string, std::pair<std::int32_t, std::int32_t>> positions;  // of switched-on monitors
    std::string primary;
};

Outcome outcome_of(const ValidatedEdits& v) {
    Outcome o;
    for (const MonitorConfig& c : v.configs) {
        if (c.active) o.positions[c.key] = {c.x, c.y};
        // Keys are appended, not assigned, so two primaries would show as a joined string rather
        // than hide one.
        if (c.primary) o.primary += c.key;
    }
    return o;
}

TEST(ValidateMonitorEdits, MergesAndCompletes) {
    // Two edits of one key act as one; the later value wins.
    auto merged = validate_monitor_edits(
        desk(), {edit("B", [](MonitorEdit& e) { e.x = 100; }), edit("B", [](MonitorEdit& e) { e.x = 200; e.y = 0; })},
        false);
    ASSERT_TRUE(merged);
    // The second edit of B sets x to 200 over the first one's 100 and adds y.
    EXPECT_EQ(merged->edits.at("B").x, 200);
    EXPECT_EQ(merged->edits.at("B").y, 0);

    // Switched off with a new resolution: accepted, the resolution dropped.
    auto off = validate_monitor_edits(
        desk(), {edit("B", [](MonitorEdit& e) { e.enabled = false; e.width = 1; e.height = 1; e.primary = true; })},
        true);
    ASSERT_TRUE(off) << off.error();
    EXPECT_EQ(off->edits.size(), 1u);
    // Every field beyond enabled is dropped from the accepted edit, and the config keeps its old
    // 1920 width.
    EXPECT_EQ(off->edits.at("B"), edit("B", [](MonitorEdit& e) { e.enabled = false; }));
    EXPECT_FALSE(off->configs[1].active);
    EXPECT_EQ(off->configs[1].width, 1920);

    // A portrait turn alone swaps the size; with a size given it is kept.
    auto turned = validate_monitor_edits(desk(), {edit("B", [](MonitorEdit& e) { e.orientation = 90; })}, true);
    ASSERT_TRUE(turned) << turned.error();
    // Turning B to 90 degrees swaps 1920x1080 into 1080x1920 when no size is given.
    EXPECT_EQ(std::vector<int>({turned->configs[1].width, turned->configs[1].height}), std::vector<int>({1080, 1920}));
    auto sized = validate_monitor_edits(
        desk(), {edit("B", [](MonitorEdit& e) { e.orientation = 270; e.width = 1920; e.height = 1080; })}, true);
    ASSERT_TRUE(sized);
    EXPECT_EQ(std::vector<int>({sized->configs[1].width, sized->configs[1].height}), std::vector<int>({1920, 1080}));
    EXPECT_EQ(sized->configs[1].orientation, 270u);

    // The largest mode passes; a far position is held to 65536 in the configuration only.
    auto big = validate_monitor_edits(
        desk(), {edit("B", [](MonitorEdit& e) { e.width = 16384; e.height = 16384; e.refreshHz = 1000; e.x = 100000; })},
        false);
    ASSERT_TRUE(big);
    // The config holds x at 65536 while the recorded edit keeps 100000; loose mode does not check
    // placement.
    EXPECT_EQ(big->configs[1].x, 65536);
    EXPECT_EQ(big->edits.at("B").x, 100000);

    // Steps, HDR and scaling words go into the configuration.
    auto styled = validate_monitor_edits(desk(),
                                         {edit("A", [](MonitorEdit& e) { e.scalePct = 150; e.hdr = true; e.scaling = "centered"; }),
                                          edit("B", [](MonitorEdit& e) { e.scalePct = 100; e.hdr = false; })},
                                         true);
    ASSERT_TRUE(styled) << styled.error();
    EXPECT_EQ(styled->configs[0].scalePct, 150u);
    // The chosen percent is copied into the steps' current value as well.
    EXPECT_EQ(styled->configs[0].dpi->current, 150u);
    EXPECT_TRUE(styled->configs[0].hdr.enabled);
    EXPECT_EQ(styled->configs[0].scaling, "centered");
    // 100 % on a monitor without steps equals its scaling and passes; HDR off on one without passes
    // silently and leaves the edit.
    EXPECT_EQ(styled->edits.at("B").scalePct, 100u);
    EXPECT_FALSE(styled->edits.at("B").hdr);

    // Not strict, what cannot be done is dropped from the edit.
    auto loose = validate_monitor_edits(
        desk(), {edit("B", [](MonitorEdit& e) { e.scalePct = 125; e.hdr = true; e.scaling = "custom"; }), edit("Q")},
        false);
    ASSERT_TRUE(loose);
    // In loose mode the unknown key Q, the missing step, HDR on a monitor without it and the
    // unknown word all drop, leaving no edits and an unchanged desk.
    EXPECT_TRUE(loose->edits.empty());
    EXPECT_EQ(loose->configs, desk());
}

TEST(ValidateMonitorEdits, PrimaryMonitor) {
    auto moved = validate_monitor_edits(desk(), {edit("B", [](MonitorEdit& e) { e.primary = true; })}, true);
    ASSERT_TRUE(moved);
    EXPECT_EQ(outcome_of(*moved).primary, "B");
    // The request is kept in the recorded edits as well as applied.
    EXPECT_EQ(moved->edits.at("B").primary, true);

    // A switched-off monitor made primary without being switched on: the primary stays.
    auto stays = validate_monitor_edits(desk(), {edit("C", [](MonitorEdit& e) { e.primary = true; })}, true);
    ASSERT_TRUE(stays);
    EXPECT_EQ(outcome_of(*stays).primary, "A");
    // The request for C is dropped entirely, not just ignored in the configs.
    EXPECT_TRUE(stays->edits.empty());

    // The primary switched off: the lowest number takes over and its entry says so.
    auto gone = validate_monitor_edits(desk(), {edit("A", [](MonitorEdit& e) { e.enabled = false; })}, true);
    ASSERT_TRUE(gone) << gone.error();
    EXPECT_EQ(outcome_of(*gone).primary, "B");
    // B is the lowest-numbered monitor still on, so it takes over and gains a primary edit of its
    // own.
    EXPECT_EQ(gone->edits.at("B").primary, true);

    // The already primary monitor asked again: no change recorded.
    auto same = validate_monitor_edits(desk(), {edit("A", [](MonitorEdit& e) { e.primary = true; })}, true);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->edits.at("A").primary, true);  // the request itself stays
    EXPECT_EQ(outcome_of(*same).primary, "A");

    // Two requests in key order: the later key wins.
    auto two = validate_monitor_edits(
        desk(), {edit("B", [](MonitorEdit& e) { e.primary = true; }), edit("A", [](MonitorEdit& e) { e.primary = true; })},
        true);
    ASSERT_TRUE(two);
    // B is listed first but sorts after A, so its request is applied last and wins.
    EXPECT_EQ(outcome_of(*two).primary, "B");
}

// C is off at first and, switched on with no position, is placed right of the rightmost monitor: B
// ends at 1920 + 1920 = 3840.
TEST(ValidateMonitorEdits, PlacesMonitorsSwitchedOn) {
    auto placed = validate_monitor_edits(desk(), {edit("C", [](MonitorEdit& e) { e.enabled = true; })}, true);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(outcome_of(*placed).positions.at("C"), std::make_pair(3840, 0));
    EXPECT_EQ(placed->edits.at("C").x, 3840);
    EXPECT_EQ(placed->edits.at("C").y, 0);

    // Alone: at the origin.
    std::vector<MonitorConfig> lone = {config("A", 1, false, 0, 0), config("B", 2, false, 0, 0)};
    // With no other monitor on, B lands at the origin and becomes primary.
    auto first = validate_monitor_edits(lone, {edit("B", [](MonitorEdit& e) { e.enabled = true; })}, true);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(outcome_of(*first).positions.at("B"), std::make_pair(0, 0));
    EXPECT_EQ(outcome_of(*first).primary, "B");

    // With a position given, it is not placed.
    auto given = validate_monitor_edits(
        desk(), {edit("C", [](MonitorEdit& e) { e.enabled = true; e.x = -2560; e.y = 0; })}, true);
    ASSERT_TRUE(given) << given.error();
    // A given position is taken as it is, here left of A.
    EXPECT_EQ(outcome_of(*given).positions.at("C"), std::make_pair(-2560, 0));
}

TEST(ValidateMonitorEdits, StrictRejectsOverlapsAndPullsDetachedMonitorsBack) {
    const std::vector<MonitorConfig> two = {config("A", 1, true, 0, 0), config("B", 2, true, 1920, 0)};
    struct Case {
        std::int32_t x, y;
        std::pair<std::int32_t, std::int32_t> strict;  // where B ends
    };
    // For -5000,-5000 the nearest place touching A is to its upper left: x -1920 against A's left
    // edge and y -1079, so the 1080-high B still shares one row with A.
    const Case cases[] = {
        {2420, 0, {1920, 0}},     // nearest free candidate: right of A
        {1930, 500, {1920, 500}},
        {1920, 1080, {1920, 1079}},  // corner only: right of A, one pixel up (the earlier of two)
        {-1920, 0, {-1920, 0}},   // touches A on the left
        {0, -1080, {0, -1080}},   // above A
        {-5000, -5000, {-1920, -1079}},
    };
    for (const Case& c : cases) {
        auto strict = validate_monitor_edits(two, {edit("B", [&](MonitorEdit& e) { e.x = c.x; e.y = c.y; })}, true);
        ASSERT_TRUE(strict) << c.x << "," << c.y << ": " << strict.error();
        EXPECT_EQ(outcome_of(*strict).positions.at("B"), c.strict) << c.x << "," << c.y;
        EXPECT_EQ(strict->edits.at("B").x, c.strict.first);
        EXPECT_EQ(strict->edits.at("B").y, c.strict.second);
        // In loose mode the requested position is kept even when B is detached.
        auto loose = validate_monitor_edits(two, {edit("B", [&](MonitorEdit& e) { e.x = c.x; e.y = c.y; })}, false);
        ASSERT_TRUE(loose);
        EXPECT_EQ(outcome_of(*loose).positions.at("B"), std::make_pair(c.x, c.y));
    }
    auto overlapping =
        validate_monitor_edits(two, {edit("B", [](MonitorEdit& e) { e.x = 1910; e.y = 500; })}, true);
    // A 10-pixel overlap is not repaired but refused in strict mode, and allowed in loose mode.
    EXPECT_EQ(overlapping.error(), "Monitors 1 and 2 overlap");
    auto loose = validate_monitor_edits(two, {edit("B", [](MonitorEdit& e) { e.x = 1910; e.y = 500; })}, false);
    EXPECT_TRUE(loose);

    // An index of 0 is shown as 1.
    std::vector<MonitorConfig> unnumbered = two;
    // With B moved to x 0 both monitors cover the same area, and A's index 0 appears as 1 in the
    // message.
    unnumbered[0].index = 0;
    EXPECT_EQ(validate_monitor_edits(unnumbered, {edit("B", [](MonitorEdit& e) { e.x = 0; })}, true).error(),
              "Monitors 1 and 2 overlap");
}

TEST(ValidateMonitorEdits, RepairSeesTheOtherMonitorsWhereTheyWillBe) {
    // C goes left of A; B, moved far off, must not land where C now is.
    auto r = validate_monitor_edits(desk(),
                                    {edit("B", [](MonitorEdit& e) { e.x = 5000; e.y = 3000; }),
                                     edit("C", [](MonitorEdit& e) { e.enabled = true; e.x = -2560; e.y = 0; })},
                                    true);
    // Repair sees C where it will be, so B cannot go left of A; right of A the rows that still
    // touch run up to 1079, the nearest to 3000.
    ASSERT_TRUE(r) << r.error();
    Outcome o = outcome_of(*r);
    EXPECT_EQ(o.positions.at("B"), std::make_pair(1920, 1079));
    EXPECT_EQ(o.positions.at("C"), std::make_pair(-2560, 0));

    // Each moved monitor is accepted when it touches any other: C, placed right of the far B, makes B
    // look attached. The arrangement is not tested again.
    auto pair = validate_monitor_edits(desk(),
                                       {edit("B", [](MonitorEdit& e) { e.x = 5000; e.y = 3000; }),
                                        edit("C", [](MonitorEdit& e) { e.enabled = true; })},
                                       true);
    ASSERT_TRUE(pair) << pair.error();
    EXPECT_EQ(outcome_of(*pair).positions.at("B"), std::make_pair(5000, 3000));
    EXPECT_EQ(outcome_of(*pair).positions.at("C"), std::make_pair(6920, 3000));
}

// Z is 10 wide and has no height; B is repaired to its right, x 510 = 500 + 10, on row 499, one
// above Z's top.
TEST(ValidateMonitorEdits, ClampsNeverGetAnEmptyRange) {
    // Z reports no height: the range of candidate rows along it is empty and is held at its upper end.
    std::vector<MonitorConfig> odd = {config("A", 1, true, 0, 0, 100, 100), config("B", 2, true, 100, 0, 100, 100),
                                      config("Z", 3, true, 500, 500, 10, 0)};
    auto r = validate_monitor_edits(odd, {edit("B", [](MonitorEdit& e) { e.x = 1000; e.y = 1000; })}, true);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(outcome_of(*r).positions.at("B"), std::make_pair(510, 499));
}

// A is the 100x100 square at the origin; each case is checked both ways round, since touching must
// be symmetric.
TEST(RectsTouchAndOverlap, EdgesCornersAndFarCoordinates) {
    const EdgeRect a{0, 0, 100, 100};
    struct Case {
        EdgeRect b;
        bool touch, overlap;
    };
    // A shared edge of any length touches, a shared corner alone does neither, and one common
    // pixel overlaps; the last two cases have sums that leave the 32-bit range.
    const Case cases[] = {
        {{100, 0, 50, 50}, true, false},   {{100, 100, 50, 50}, false, false}, {{-50, 99, 50, 50}, true, false},
        {{0, 100, 10, 10}, true, false},   {{99, 99, 10, 10}, false, true},    {{100, -50, 10, 50}, false, false},
        {{2147483647, 0, 2147483647, 10}, false, false},
        {{-2147483648LL, -2147483648LL, 2147483647, 2147483647}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rects_touch(a, c.b), c.touch) << c.b.x << "," << c.b.y;
        EXPECT_EQ(rects_touch(c.b, a), c.touch) << c.b.x << "," << c.b.y;
        EXPECT_EQ(rects_overlap(a, c.b), c.overlap) << c.b.x << "," << c.b.y;
    }
}

}  // namespace
}  // namespace corvane::display
