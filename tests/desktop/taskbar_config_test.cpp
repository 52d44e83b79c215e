/*
 * Tests the taskbar settings model from text to memory to file. Config text is read strictly in
 * object or array form and then sanitized. The config is saved as ordered JSON, and the app-bar
 * handle list is read and written. The fixture tests drive the stored state: load_taskbar_config
 * reads the file at start-up, and store_taskbar_state installs the result. After that,
 * taskbar_set_config, taskbar_set_labels and the answer functions work on that state. Simulated
 * file-system faults show that a failed read or write leaves memory and the file as they were.
 */
#include <gtest/gtest.h>

#include "desktop/desktop_world.h"
#include "desktop/taskbars.h"
#include "json/reader.h"

namespace corvane::desktop {
namespace {

using test::kAppBarFile;
using test::kTaskbarFile;

// Only the exact, case-sensitive "top" survives as a position, and everything else becomes
// "bottom". Heights are clamped to 28..64: 10 and 0 become 28, while 100 and UINT32_MAX become 64.
TEST(TaskbarConfigSanitize, PositionHeightAndMonitorKeys) {
    struct Row {
        std::string position;
        std::uint32_t height;
        std::string want_position;
        std::uint32_t want_height;
    };
    for (const Row& r : {Row{"top", 10, "top", 28}, Row{"TOP", 100, "bottom", 64}, Row{"Top", 0, "bottom", 28},
                         Row{"left", 28, "bottom", 28}, Row{"", 64, "bottom", 64}, Row{"top ", 40, "bottom", 40},
                         Row{"bottom", 4294967295u, "bottom", 64}}) {
        TaskbarConfig c;
        c.position = r.position;
        c.height = r.height;
        sanitize_taskbar_config(c);
        EXPECT_EQ(c.position, r.want_position) << r.position;
        EXPECT_EQ(c.height, r.want_height) << r.height;
    }

    TaskbarConfig c;
    for (int i = 0; i < 40; ++i)
        c.monitors[fmt::format("mon-{:02}", i)] = i % 2 == 0;
    // The empty key, keys holding tab, DEL or a C1 control, and the 257-character key are all
    // dropped. The 256-character key is the longest kept.
    c.monitors[""] = true;
    c.monitors["tab\there"] = true;
    c.monitors["del\x7f"] = true;
    c.monitors["c1\xc2\x85"] = true;
    c.monitors[std::string(256, 'z')] = false;
    c.monitors[std::string(257, 'y')] = false;
    sanitize_taskbar_config(c);
    // After the invalid keys go, 40 "mon" keys plus the 256-'z' key leave 41 valid keys. 41 - 32 =
    // 9 are removed from the low end of the key order, and the 'z' key sorts after every "mon-"
    // key.
    ASSERT_EQ(c.monitors.size(), 32u);
    EXPECT_TRUE(c.monitors.contains(std::string(256, 'z')));
    EXPECT_FALSE(c.monitors.contains("mon-08"));  // the 9 smallest valid keys went
    EXPECT_TRUE(c.monitors.contains("mon-09"));
    EXPECT_FALSE(c.monitors.contains(std::string(257, 'y')));
}

// Both the text reader and the parsed-value reader must agree on every row. In array form the
// fields are positional, in the order enabled, position, height, clock, monitors. Missing trailing
// fields and missing object keys keep their defaults, and unknown object keys are ignored. Wrong
// types, negative or fractional heights, heights above UINT32_MAX, a sixth array element, trailing
// text and empty input are all rejected.
TEST(TaskbarConfigRead, BothFormsStrictly) {
    struct Row {
        const char* text;
        bool ok;
        TaskbarConfig want;
        // The parsed form keeps the last of repeated keys, so only the text form can see them.
        bool value_too = true;
    };
    TaskbarConfig top_only;
    top_only.enabled = true;
    top_only.position = "top";
    TaskbarConfig enabled_only;
    enabled_only.enabled = true;
    TaskbarConfig full;
    full.enabled = true;
    full.position = "top";
    full.height = 50;
    full.clock = false;
    full.monitors = {{"A", false}, {"B", true}};
    const Row rows[] = {
        {R"({"enabled": true})", true, enabled_only},
        {R"([true, "top"])", true, top_only},
        {R"([true, "top", 50, false, {"B": true, "A": false}])", true, full},
        {R"({"enabled": true, "extra": [1, {"x": null}]})", true, enabled_only},
        {R"({})", true, TaskbarConfig{}},
        {R"([])", true, TaskbarConfig{}},
        {R"([true, "top", 50, false, {}, 1])", false, {}},
        {R"({"enabled": true, "enabled": false})", false, {}, false},
        {R"({"height": -1})", false, {}},
        {R"({"height": 40.5})", false, {}},
        {R"({"height": "40"})", false, {}},
        {R"({"height": 4294967296})", false, {}},
        {R"({"clock": null})", false, {}},
        {R"({"enabled": 1})", false, {}},
        {R"({"position": 3})", false, {}},
        {R"({"monitors": {"A": null}})", false, {}},
        {R"({"monitors": []})", false, {}},
        {R"({} x)", false, {}},
        {"", false, {}},
        {"  \n ", false, {}},
        {"true", false, {}},
    };
    for (const Row& r : rows) {
        auto text = read_taskbar_config_text(r.text);
        ASSERT_EQ(text.has_value(), r.ok) << r.text;
        if (r.ok) EXPECT_EQ(*text, r.want) << r.text;
        // The page sends the same forms as parsed values.
        if (auto doc = json::parse(r.text); doc && r.value_too) {
            auto value = taskbar_config_from_value(*doc);
            EXPECT_EQ(value.has_value(), r.ok) << r.text;
            if (r.ok && value) EXPECT_EQ(*value, r.want) << r.text;
        }
    }
}

TEST(TaskbarConfigWrite, FileTextKeepsKeyOrderAndAnEmptyMap) {
    // The file form is indented by two spaces and fixes the key order. It writes an empty monitor
    // map as {} rather than dropping it.
    EXPECT_EQ(taskbar_config_file_text(default_taskbar_config()),
              "{\n  \"enabled\": false,\n  \"position\": \"bottom\",\n  \"height\": 40,\n  \"clock\": true,\n"
              "  \"monitors\": {}\n}");
    TaskbarConfig c;
    c.monitors = {{"b", true}, {"B", false}};
    // The compact form lists monitor keys in byte order, so "B" (uppercase) comes before "b".
    EXPECT_EQ(taskbar_config_json(c),
              R"({"enabled":false,"position":"bottom","height":40,"clock":true,"monitors":{"B":false,"b":true}})");
}

class TaskbarConfigFiles : public test::TaskbarWorld {};

// Each row starts from an empty world, so a backup or log entry from one row cannot leak into the
// next.
TEST_F(TaskbarConfigFiles, StartUpLoad) {
    struct Row {
        const char* name;
        std::optional<std::string> content;  // none: no file
        std::uint32_t height;
        bool moved;
        const char* log;
    };
    const Row rows[] = {
        {"missing", std::nullopt, 40, false, nullptr},
        {"blank", std::string("  \n"), 40, true, "taskbars15.json is damaged"},
        {"clamped", std::string(R"({"height": 100})"), 64, false, nullptr},
        {"negative height", std::string(R"({"height": -1})"), 40, true, "taskbars15.json is damaged"},
        {"null clock", std::string(R"({"clock": null})"), 40, true, "moved it to taskbars15.json.bak"},
        {"extra key", std::string(R"({"height": 30, "extra": 1})"), 30, false, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        load("");
        if (r.content) write(kTaskbarFile, *r.content);
        TaskbarLoad got = load_taskbar_config(kTaskbarFile);
        EXPECT_EQ(got.config.height, r.height);
        // May-write stays true whenever the file could be opened, even when its content was
        // damaged and replaced by defaults.
        EXPECT_TRUE(got.may_write);
        EXPECT_EQ(read(kTaskbarFile + ".bak") != "<missing>", r.moved);
        if (r.log)
            EXPECT_NE(log_text().find(r.log), std::string::npos) << log_text();
        else
            EXPECT_EQ(log_text(), "<missing>");
    }
}

TEST_F(TaskbarConfigFiles, UnreadableFileIsKeptAndRefusesChangesUntilItReads) {
    // Four reads 150 ms apart: the automatic clock lets the pauses pass at once.
    load("", R"("clock": {"mode": "automatic"},
               "fsFaults": [{"path": "C:\\Users\\ann\\AppData\\Roaming\\com.oskamere.corvane\\taskbars15.json",
                             "op": "open", "code": 32, "times": 5}])");
    write(kTaskbarFile, R"({"enabled": true, "height": 50})");
    TaskbarLoad got = load_taskbar_config(kTaskbarFile);
    // When the file cannot be opened, the defaults are used in memory but writing is refused. That
    // way a settings file that could not be read is not overwritten.
    EXPECT_FALSE(got.may_write);
    EXPECT_EQ(got.config, default_taskbar_config());
    EXPECT_NE(log_text().find("cannot read taskbars15.json"), std::string::npos);
    store_taskbar_state(*taskbars, got, kTaskbarFile, kAppBarFile);

    TaskbarConfig change;
    change.height = 30;
    // The set tries to read the file again before writing. While that read fails, the set is
    // refused, and both the file and the in-memory height of 40 stay unchanged.
    auto refused = taskbar_set_config(*taskbars, change);  // the fifth failing open
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("could not be read at start-up"), std::string::npos);
    EXPECT_EQ(read(kTaskbarFile), R"({"enabled": true, "height": 50})");
    EXPECT_EQ(current_taskbar_config(*taskbars).height, 40u);

    // Once the file opens, the refusal is lifted, and the change is both kept in memory and
    // written.
    ASSERT_TRUE(taskbar_set_config(*taskbars, change));  // the file reads now
    EXPECT_EQ(current_taskbar_config(*taskbars).height, 30u);
    EXPECT_NE(read(kTaskbarFile).find("\"height\": 30"), std::string::npos);
}

TEST_F(TaskbarConfigFiles, SetConfigWritesStoresOrChangesNothing) {
    load("", R"("clock": {"mode": "manual"})");
    store_taskbar_state(*taskbars, TaskbarLoad{}, kTaskbarFile, kAppBarFile);
    TaskbarConfig c;
    c.height = 10;
    c.position = "TOP";
    // A set sanitizes the request before storing it: height 10 becomes 28, and "TOP" becomes
    // "bottom". The file then holds exactly the file form of the stored config.
    ASSERT_TRUE(taskbar_set_config(*taskbars, c));
    EXPECT_EQ(current_taskbar_config(*taskbars).height, 28u);
    EXPECT_EQ(read(kTaskbarFile), taskbar_config_file_text(current_taskbar_config(*taskbars)));
    EXPECT_NE(log_text().find("taskbars: disabled"), std::string::npos);

    // A failed write leaves memory and file as they were.
    ASSERT_TRUE(platform::sim::patch_world(*json::parse(
        R"({"fsFaults": [{"path": "C:\\Users\\ann\\AppData\\Roaming\\com.oskamere.corvane\\*.tmp",
                          "op": "write", "code": 112}]})")));
    TaskbarConfig other;
    other.height = 50;
    // Faulting writes to ".tmp" files in the settings folder is enough to fail the set, so the new
    // config goes through such a file first. Its error starts with "Cannot write settings: ".
    auto failed = taskbar_set_config(*taskbars, other);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("Cannot write settings: ", 0), 0u) << failed.error();
    EXPECT_EQ(current_taskbar_config(*taskbars).height, 28u);
    EXPECT_NE(read(kTaskbarFile).find("\"height\": 28"), std::string::npos);
}

// Before store_taskbar_state is called, a set still reports success, but nothing changes in memory
// or on disk. Labels are ignored in the same way.
TEST_F(TaskbarConfigFiles, WithoutStateNothingIsWrittenOrKept) {
    load("", R"("clock": {"mode": "manual"})");
    TaskbarConfig c;
    c.height = 50;
    ASSERT_TRUE(taskbar_set_config(*taskbars, c));
    EXPECT_EQ(current_taskbar_config(*taskbars), default_taskbar_config());
    EXPECT_EQ(read(kTaskbarFile), "<missing>");
    taskbar_set_labels(*taskbars, {{"close", "X"}});
    EXPECT_EQ(taskbar_menu_label(*taskbars, "close"), "Close window");
}

// Each call replaces every label, so a key missing from a later call goes back to its default. The
// keys close, move and onTop are used, and others are ignored. A value is cut to 80 characters and
// has control characters removed. If nothing but blanks or controls remains, the default is used,
// but spaces around real text are kept.
TEST_F(TaskbarConfigFiles, MenuLabels) {
    load("", R"("clock": {"mode": "manual"})");
    store_taskbar_state(*taskbars, TaskbarLoad{}, kTaskbarFile, kAppBarFile);
    struct Row {
        std::map<std::string, std::string> given;
        std::string close, move, on_top;
    };
    const Row rows[] = {
        {{{"close", "X"}, {"other", "Y"}}, "X", "Move to monitor", "Always on top"},
        {{{"move", "M"}}, "Close window", "M", "Always on top"},
        {{{"onTop", std::string(100, 'o')}}, "Close window", "Move to monitor", std::string(80, 'o')},
        {{{"close", "A\x07" "B"}}, "AB", "Move to monitor", "Always on top"},
        {{{"close", "   "}, {"move", "\x01\x02"}}, "Close window", "Move to monitor", "Always on top"},
        {{{"onTop", " padded "}}, "Close window", "Move to monitor", " padded "},
    };
    for (const Row& r : rows) {
        taskbar_set_labels(*taskbars, r.given);
        EXPECT_EQ(taskbar_menu_label(*taskbars, "close"), r.close);
        EXPECT_EQ(taskbar_menu_label(*taskbars, "move"), r.move);
        EXPECT_EQ(taskbar_menu_label(*taskbars, "onTop"), r.on_top);
    }
}

// extra_taskbars.json gives three monitors, and the first is reported off. A mapping for an
// unknown id changes nothing, and unmapped secondaries are on.
TEST_F(TaskbarConfigFiles, AnswerListsMonitorsWithTheirSwitch) {
    load("extra_taskbars.json");
    TaskbarLoad loaded;
    loaded.config.monitors = {{"no-such-monitor", false}};
    store_taskbar_state(*taskbars, loaded, kTaskbarFile, kAppBarFile);
    auto answer = json::parse(taskbar_config_answer(*taskbars));
    ASSERT_TRUE(answer);
    const auto& monitors = answer->find("monitors")->as_array();
    ASSERT_EQ(monitors.size(), 3u);
    std::vector<bool> on;
    for (const auto& m : monitors)
        on.push_back(m.find("on")->as_bool());
    EXPECT_EQ(on, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(*monitors[1].find("width"), json::Value(1920));

    // The primary stays off even when mapped on; a secondary mapped off is off.
    TaskbarConfig c;
    c.monitors[monitors[0].find("stableId")->as_string()] = true;
    c.monitors[monitors[2].find("stableId")->as_string()] = false;
    ASSERT_TRUE(taskbar_set_config(*taskbars, c));
    answer = json::parse(taskbar_config_answer(*taskbars));
    on.clear();
    for (const auto& m : answer->find("monitors")->as_array())
        on.push_back(m.find("on")->as_bool());
    EXPECT_EQ(on, (std::vector<bool>{false, true, false}));
}

// Handles are written as a compact array of signed 64-bit integers, including negatives and
// INT64_MAX. Reading allows whitespace but rejects fractions, strings, objects, trailing text,
// values above INT64_MAX and empty input.
TEST(AppBarFile, SignedHandlesBothWays) {
    const std::vector<platform::Hwnd> handles{65538, -3, 9223372036854775807};
    EXPECT_EQ(app_bar_file_text(handles), "[65538,-3,9223372036854775807]");
    EXPECT_EQ(app_bar_file_text({}), "[]");
    auto back = read_app_bar_file_text(" [ 65538 , -3,9223372036854775807 ]\n");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (std::vector<std::int64_t>{65538, -3, 9223372036854775807}));
    for (const char* bad : {"[1.5]", "[\"1\"]", "{}", "[1] x", "[9223372036854775808]", ""})
        EXPECT_FALSE(read_app_bar_file_text(bad)) << bad;
}

}  // namespace
}  // namespace corvane::desktop
