/*
 * Tests the scene, scene brightness, game mode and input preset records through the shared rewrite
 * table. It then tests the MCP section: what a section without knownTools reads as, the tool
 * table's rows and flags, and merge_mcp_tools. The merge checks build a section from allowed and
 * known lists, merge it, and compare the allowed list, the known list and the result of a second
 * merge. mcp_text assembles an expected compact section from its three fields in written order.
 */
#include "settings/scenes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp/tool_table.h"
#include "record_test_util.h"
#include "settings/mcp_settings.h"
#include "settings/settings.h"

namespace corvane::settings {
namespace {

using test::Path;
using test::rewrite;
using test::RewriteCase;

// These are the eleven table names minus get_monitor_inputs and apply_scene. A section read
// without knownTools takes these nine, and the first merge row shows get_monitor_inputs being
// added from such a list.
constexpr std::string_view nine_known =
    R"(["list_monitors","list_profiles","get_status","apply_window_profile","apply_display_profile",)"
    R"("undo_last_restore","move_foreground_window","set_brightness","switch_monitor_input"])";
constexpr std::string_view all_known =
    R"(["list_monitors","list_profiles","get_status","get_monitor_inputs","apply_window_profile",)"
    R"("apply_display_profile","undo_last_restore","move_foreground_window","set_brightness","apply_scene",)"
    R"("switch_monitor_input"])";
// The four read-only tools, equal to default_allowed_mcp_tools() as the tool table test checks.
constexpr std::string_view read_only_allowed =
    R"(["list_monitors","list_profiles","get_status","get_monitor_inputs"])";

// For example mcp_text(false, "[]", "[]") gives
// {"enabled":false,"allowedTools":[],"knownTools":[]}. The pieces are pasted in unchecked, so they
// must already be compact JSON.
std::string mcp_text(bool enabled, std::string_view allowed, std::string_view known) {
    return std::string(R"({"enabled":)") + (enabled ? "true" : "false") + R"(,"allowedTools":)" +
           std::string(allowed) + R"(,"knownTools":)" + std::string(known) + "}";
}

// Scene has seven fields, so an eight-element array is refused; SceneBrightness has two fields and
// GameMode three. Numbers are read without a range check, so a brightness of 150 and an input
// value of 256 pass. Fractions, negatives and quoted numbers are refused as not u32.
TEST(SceneRecords, Cases) {
    // The duplicate brightness row sets text_only, so check_rewrite skips the parsed-value path
    // for it, and both text paths must name the field.
    const RewriteCase cases[] = {
        {&rewrite<Scene>, "{}",
         R"({"id":"","name":"","displayProfile":"","inputs":[],"windowProfile":"","brightness":[],"hotkey":""})"},
        {&rewrite<Scene>, R"(["sc-1","Work","Desk"])",
         R"({"id":"sc-1","name":"Work","displayProfile":"Desk","inputs":[],"windowProfile":"","brightness":[],)"
         R"("hotkey":""})"},
        {&rewrite<Scene>, R"(["a","b","c",[],"d",[],"e","f"])", "", true},
        {&rewrite<Scene>, R"({"brightness":[],"brightness":[]})", "duplicate field `brightness`", true, true},
        {&rewrite<Scene>, R"({"inputs":null})", "expected a sequence", true},
        {&rewrite<Scene>, R"({"id":5})", "expected a string", true},
        // References to things that do not exist are not the reader's business.
        {&rewrite<Scene>, R"({"inputs":["in-missing"],"displayProfile":"Gone"})",
         R"({"id":"","name":"","displayProfile":"Gone","inputs":["in-missing"],"windowProfile":"","brightness":[],)"
         R"("hotkey":""})"},
        {&rewrite<SceneBrightness>, R"({"monitor":"M","value":150})", R"({"monitor":"M","value":150})"},
        {&rewrite<SceneBrightness>, R"(["M",70])", R"({"monitor":"M","value":70})"},
        {&rewrite<SceneBrightness>, R"(["M",70,1])", "", true},
        {&rewrite<SceneBrightness>, R"({"value":-1})", "expected u32", true},
        {&rewrite<SceneBrightness>, R"({"value":50.5})", "expected u32", true},
        {&rewrite<SceneBrightness>, R"({"value":"50"})", "expected u32", true},
        {&rewrite<SceneBrightness>, "[]", R"({"monitor":"","value":0})"},
        {&rewrite<GameMode>, "{}", R"({"enabled":false,"scene":"","exes":[]})"},
        {&rewrite<GameMode>, "[true]", R"({"enabled":true,"scene":"","exes":[]})"},
        {&rewrite<GameMode>, R"(["yes"])", "expected a boolean", true},
        {&rewrite<GameMode>, R"([true,"",[],1])", "", true},
        {&rewrite<GameMode>, R"({"scene":"nope","exes":["Game"]})",
         R"({"enabled":false,"scene":"nope","exes":["Game"]})"},
        {&rewrite<GameMode>, R"({"exes":null})", "expected a sequence", true},
        {&rewrite<InputPreset>, R"({"id":"in-1","value":17})",
         R"({"id":"in-1","monitor":"","name":"","value":17,"hotkey":""})"},
        {&rewrite<InputPreset>, R"({"value":256})",
         R"({"id":"","monitor":"","name":"","value":256,"hotkey":""})"},
        {&rewrite<InputPreset>, R"({"value":"17"})", "expected u32", true},
        {&rewrite<InputPreset>, "true", "expected struct InputPreset", true},
    };
    for (const RewriteCase& c : cases)
        test::check_rewrite(c);
}

// A section without knownTools reads it as the nine initial names. Missing enabled and
// allowedTools default to false and the four read-only tools. An explicit empty knownTools stays
// empty instead of taking the nine.
TEST(McpSettingsRecord, MissingKnownToolsReadAsTheNineInitialNames) {
    const std::string with_initial = mcp_text(true, R"(["list_monitors"])", nine_known);
    const std::string defaults_initial = mcp_text(false, read_only_allowed, nine_known);
    const std::string given_empty = mcp_text(false, read_only_allowed, "[]");
    // odd_input has no enabled key, so its expected text, odd, carries enabled false. The repeated
    // and space-padded names come through reading unchanged.
    const std::string odd_input =
        R"({"allowedTools":["apply_scene","apply_scene"," get_status "],"knownTools":)" +
        std::string(all_known) + "}";
    const std::string odd = mcp_text(false, R"(["apply_scene","apply_scene"," get_status "])", all_known);
    // The two-element positional form fills enabled and allowedTools and leaves knownTools at its
    // default. Four elements are refused because the section has only three fields.
    const RewriteCase cases[] = {
        {&rewrite<McpSettings>, R"({"enabled":true,"allowedTools":["list_monitors"]})", with_initial},
        {&rewrite<McpSettings>, "{}", defaults_initial},
        {&rewrite<McpSettings>, "[]", defaults_initial},
        {&rewrite<McpSettings>,
         R"([false,["list_monitors","list_profiles","get_status","get_monitor_inputs"]])", defaults_initial},
        {&rewrite<McpSettings>, R"({"knownTools":[]})", given_empty},
        {&rewrite<McpSettings>, R"({"knownTools":null})", "expected a sequence", true},
        {&rewrite<McpSettings>, R"({"allowedTools":"list_monitors"})", "expected a sequence", true},
        {&rewrite<McpSettings>, R"([false,[],[],0])", "", true},
        {&rewrite<McpSettings>, R"({"enabled":"yes"})", "expected a boolean", true},
        {&rewrite<McpSettings>, "null", "expected struct McpSettings", true},
        // Names are read as they stand; the merge deals with them.
        {&rewrite<McpSettings>, odd_input, odd},
    };
    for (const RewriteCase& c : cases)
        test::check_rewrite(c);
}

// A document with no mcp key at all gives the default allowed list and all eleven tools known. An
// mcp object without knownTools instead reads it as the nine initial names. The two cases differ
// in which tools merge_mcp_tools treats as new.
TEST(McpSettingsRecord, DocumentWithoutTheSectionHasAllElevenKnown) {
    auto s = parse_settings("{}");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->mcp.allowedTools, default_allowed_mcp_tools());
    EXPECT_EQ(s->mcp.knownTools, known_mcp_tools());
    auto given = parse_settings(R"({"mcp":{}})");
    ASSERT_TRUE(given);
    EXPECT_EQ(given->mcp.knownTools, initial_known_mcp_tools());
}

// The table has eleven rows, with apply_scene at index 9, one destructive tool and one
// non-idempotent tool; the bool flags add as 0 or 1. find_tool matches names exactly, so a
// different case or a leading space gives nullptr, unlike the merge, which trims.
TEST(McpToolTable, RowsAndLists) {
    ASSERT_EQ(tool_table().size(), 11u);
    EXPECT_EQ(tool_table()[9].name, "apply_scene");
    EXPECT_EQ(default_allowed_mcp_tools(), (std::vector<std::string>{"list_monitors", "list_profiles",
                                                                     "get_status", "get_monitor_inputs"}));
    int destructive = 0;
    int not_idempotent = 0;
    for (const ToolDef& t : tool_table()) {
        destructive += t.destructive;
        not_idempotent += !t.idempotent;
    }
    EXPECT_EQ(destructive, 1);
    EXPECT_TRUE(find_tool("apply_display_profile")->destructive);
    EXPECT_EQ(not_idempotent, 1);
    EXPECT_FALSE(find_tool("undo_last_restore")->idempotent);
    EXPECT_EQ(find_tool("Apply_Scene"), nullptr);
    EXPECT_EQ(find_tool(" apply_scene"), nullptr);
    EXPECT_NE(find_tool("switch_monitor_input")->description.find("`input`"), std::string_view::npos);
}

// The rows show the merge rules. Read-only tools missing from the known list are added, and action
// tools stay allowed only if they were listed. Known tools left off stay off. Names are trimmed (a
// no-break space too), repeats, unknown names and names in another case are dropped, and the
// result is put in table order. In the last two rows, a known entry that trims to a tool counts as
// known, while one in another case does not, so list_monitors comes back as new.
TEST(McpToolTable, MergeBringsBothListsUpToDate) {
    using Names = std::vector<std::string>;
    struct Row {
        const char* what;
        Names allowed;
        Names known;
        Names expected_allowed;
    };
    const Names all = known_mcp_tools();
    const Row rows[] = {
        {"a stored section of the nine initial tools gains get_monitor_inputs only",
         {"list_monitors"},
         initial_known_mcp_tools(),
         {"list_monitors", "get_monitor_inputs"}},
        {"an action tool stays allowed only when the list named it",
         {"apply_scene", "list_monitors"},
         all,
         {"list_monitors", "apply_scene"}},
        {"a read-only tool switched off stays off once known", {"list_monitors"}, all, {"list_monitors"}},
        {"an empty known list allows every read-only tool",
         {"set_brightness"},
         {},
         {"list_monitors", "list_profiles", "get_status", "get_monitor_inputs", "set_brightness"}},
        {"names are trimmed, repeats and unknown names dropped, table order restored",
         {" switch_monitor_input\u00a0", "apply_scene", "apply_scene", "nope", "GET_STATUS", "list_profiles"},
         all,
         {"list_profiles", "apply_scene", "switch_monitor_input"}},
        {"known entries are compared trimmed",
         {},
         {" list_monitors ", "list_profiles", "get_status", "get_monitor_inputs"},
         {}},
        {"case matters in known names too",
         {},
         {"LIST_MONITORS", "list_profiles", "get_status", "get_monitor_inputs"},
         {"list_monitors"}},
    };
    // Each section starts enabled. After the merge, the known list is the full table and enabled
    // is unchanged, and merging again must change nothing.
    for (const Row& row : rows) {
        McpSettings section{true, row.allowed, row.known};
        merge_mcp_tools(section);
        EXPECT_EQ(section.allowedTools, row.expected_allowed) << row.what;
        EXPECT_EQ(section.knownTools, all) << row.what;
        EXPECT_TRUE(section.enabled);
        // A second merge changes nothing.
        McpSettings again = section;
        merge_mcp_tools(again);
        EXPECT_EQ(again, section) << row.what;
    }
}

}  // namespace
}  // namespace corvane::settings
