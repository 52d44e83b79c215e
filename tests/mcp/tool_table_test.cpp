/*
 * Tests the MCP tool table. The check() helper runs validate_tool_call and turns each outcome into
 * one string: "unknown", "invalid: " plus the message, or the tool name with the arguments as
 * passed on. A table of calls pins every refusal message and every normalised argument set.
 * Further tests show that name length counts characters, not bytes. The last test covers
 * build_tools_list: its size, its order against tool_table(), sample schemas and how many tools
 * carry each annotation.
 */
#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"
#include "mcp/tool_table.h"

namespace corvane::mcp {
namespace {

// Compact JSON text is the form every comparison below uses.
std::string compact(const json::Value& v) { return json::to_compact(v); }

// What a call with these arguments gives: the call's arguments as sent on, or the outcome's text.
std::string check(std::string_view tool, std::string_view args_json) {
    // An empty args_json stands for a call with no arguments at all, and nullptr is passed. This
    // is kept apart from the JSON literal null, which is parsed and passed as a value; both give
    // "{}" for list_monitors.
    std::optional<json::Value> args;
    if (!args_json.empty()) args = *json::parse(args_json);
    ToolCheck c = validate_tool_call(tool, args ? &*args : nullptr);
    // Tool names match exactly, so a change of case or a leading space gives "unknown".
    if (std::holds_alternative<UnknownTool>(c)) return "unknown";
    if (auto* bad = std::get_if<InvalidArguments>(&c)) return "invalid: " + bad->message;
    const ToolCall& call = std::get<ToolCall>(c);
    // On success, the arguments printed are the ones the checker passes on. These may differ from
    // the input: text is trimmed, and keys come out in alphabetical order (monitor before value).
    return std::string(tool_call_name(call)) + " " + compact(tool_call_arguments(call));
}

// Each row gives a tool, its raw argument JSON and the exact expected outcome.
TEST(McpToolCheck, ArgumentsTable) {
    struct Row {
        std::string_view tool, args, want;
    };
    // A null argument counts as no arguments, while arrays and strings are refused. The keys a
    // tool accepts are listed in alphabetical order ("input, monitor"). Brightness must be a whole
    // number from 0 to 100: 50.0 and 5e1 are refused, and so is 18446744073709551615. Monitor must
    // be from 1 to 32. Trimming also removes non-breaking and ideographic spaces, and input of
    // spaces only is refused with the length message. A tab inside a name counts as a control
    // character.
    const Row rows[] = {
        {"list_monitors", "", "list_monitors {}"},
        {"list_monitors", "null", "list_monitors {}"},
        {"list_monitors", "{}", "list_monitors {}"},
        {"list_monitors", R"({"x":1})", "invalid: list_monitors takes no arguments"},
        {"undo_last_restore", R"({"name":"a"})", "invalid: undo_last_restore takes no arguments"},
        {"list_profiles", "[1]", "invalid: arguments must be a JSON object"},
        {"get_status", R"("x")", "invalid: arguments must be a JSON object"},
        {"List_Monitors", "", "unknown"},
        {"Apply_Scene", R"({"name":"a"})", "unknown"},
        {" apply_scene", R"({"name":"a"})", "unknown"},
        // Keys are checked before values; the offending key is not named.
        {"set_brightness", R"({"value":50,"level":3})", "invalid: unexpected argument; set_brightness takes only: monitor, value"},
        {"switch_monitor_input", R"({"x":1})", "invalid: unexpected argument; switch_monitor_input takes only: input, monitor"},
        {"apply_scene", R"({"nam":"a"})", "invalid: unexpected argument; apply_scene takes only: name"},
        {"set_brightness", "{}", "invalid: value is required"},
        {"set_brightness", R"({"value":50})", R"(set_brightness {"value":50})"},
        {"set_brightness", R"({"value":40,"monitor":2})", R"(set_brightness {"monitor":2,"value":40})"},
        {"set_brightness", R"({"value":0,"monitor":32})", R"(set_brightness {"monitor":32,"value":0})"},
        {"set_brightness", R"({"value":50.0})", "invalid: value must be a whole number from 0 to 100"},
        {"set_brightness", R"({"value":101})", "invalid: value must be a whole number from 0 to 100"},
        {"set_brightness", R"({"value":-1})", "invalid: value must be a whole number from 0 to 100"},
        {"set_brightness", R"({"value":"5"})", "invalid: value must be a whole number from 0 to 100"},
        {"set_brightness", R"({"value":null})", "invalid: value must be a whole number from 0 to 100"},
        {"set_brightness", R"({"value":18446744073709551615})", "invalid: value must be a whole number from 0 to 100"},
        {"set_brightness", R"({"value":5e1})", "invalid: value must be a whole number from 0 to 100"},
        {"set_brightness", R"({"value":50,"monitor":0})", "invalid: monitor must be a whole number from 1 to 32"},
        {"set_brightness", R"({"value":50,"monitor":33})", "invalid: monitor must be a whole number from 1 to 32"},
        {"move_foreground_window", "{}", "invalid: monitor is required"},
        {"move_foreground_window", R"({"monitor":3})", R"(move_foreground_window {"monitor":3})"},
        {"switch_monitor_input", R"({"input":"hdmi1"})", "invalid: monitor is required"},
        {"switch_monitor_input", R"({"monitor":1,"input":"   "})",
         "invalid: input must be 1-64 characters without control characters"},
        {"switch_monitor_input", R"({"monitor":1})", "invalid: input is required"},
        {"switch_monitor_input", R"({"monitor":2,"input":" 0x11 "})", R"(switch_monitor_input {"input":"0x11","monitor":2})"},
        {"apply_scene", R"({"name":"  Work  "})", R"(apply_scene {"name":"Work"})"},
        {"apply_scene", R"({"name":"a\tb"})", "invalid: name must be 1-64 characters without control characters"},
        {"apply_scene", R"({"name":null})", "invalid: name must be a string"},
        {"apply_scene", "{}", "invalid: name is required"},
        {"apply_window_profile", R"({"name":"\u00a0Desk\u3000"})", R"(apply_window_profile {"name":"Desk"})"},
        {"apply_display_profile", R"({"name":7})", "invalid: name must be a string"},
    };
    // The tool and its arguments are printed with any mismatch.
    for (const Row& r : rows)
        EXPECT_EQ(check(r.tool, r.args), r.want) << r.tool << " " << r.args;
}

// The 64-character limit on names counts UTF-8 characters: 64 two-byte é pass, 65 plain letters do
// not.
TEST(McpToolCheck, NamesCountCharactersNotBytes) {
    // Exactly at the limit, so it must be accepted.
    const std::string e64(64, 'e');
    std::string accented;
    for (int i = 0; i < 64; ++i)
        accented += "\xc3\xa9";  // 128 bytes, 64 characters
    // At the limit in one-byte characters: accepted unchanged.
    EXPECT_EQ(check("apply_scene", R"({"name":")" + e64 + "\"}"), "apply_scene {\"name\":\"" + e64 + "\"}");
    // 128 bytes, yet accepted, since only 64 characters.
    EXPECT_EQ(check("apply_scene", R"({"name":")" + accented + "\"}"), "apply_scene {\"name\":\"" + accented + "\"}");
    // One character over the limit, so refused.
    EXPECT_EQ(check("apply_scene", R"({"name":")" + e64 + "e\"}"),
              "invalid: name must be 1-64 characters without control characters");
}

// The tools list holds 11 entries in tool_table() order. Each entry shows sorted keys, a name, a
// title, a description, an input schema and annotations.
TEST(McpToolList, ElevenToolsWithSortedKeys) {
    const json::Value list = build_tools_list();
    const auto& tools = list.find("tools")->as_array();
    ASSERT_EQ(tools.size(), 11u);
    for (std::size_t i = 0; i < tools.size(); ++i)
        EXPECT_EQ(tools[i].find("name")->as_string(), tool_table()[i].name);
    // The first tool has no arguments: an empty properties object with additionalProperties false.
    // Its annotations mark it read-only and idempotent.
    EXPECT_EQ(compact(tools[0]),
              std::string(R"({"annotations":{"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,)"
                          R"("readOnlyHint":true,"title":"List monitors"},"description":")") +
                  std::string(tool_table()[0].description) +
                  R"(","inputSchema":{"additionalProperties":false,"properties":{},"type":"object"},)"
                  R"("name":"list_monitors","title":"List monitors"})");
    // Entry 9 requires a name of 1 to 64 characters, the same limit the checker enforces.
    EXPECT_EQ(compact(*tools[9].find("inputSchema")),
              R"({"additionalProperties":false,"properties":{"name":{"description":"Exact name of the scene, as )"
              R"(returned by list_profiles.","maxLength":64,"minLength":1,"type":"string"}},"required":["name"],)"
              R"("type":"object"})");
    // Entry 8 has the brightness ranges: value 0 to 100 and monitor 1 to 32, with only value
    // required. This matches the set_brightness rows above.
    EXPECT_EQ(compact(*tools[8].find("inputSchema")),
              R"({"additionalProperties":false,"properties":{"monitor":{"description":"Monitor number (see )"
              R"(list_monitors). Leave out to set every monitor.","maximum":32,"minimum":1,"type":"integer"},)"
              R"("value":{"description":"Brightness in percent.","maximum":100,"minimum":0,"type":"integer"}},)"
              R"("required":["value"],"type":"object"})");
    // Entry 10's required list keeps the order monitor, input, unlike the alphabetical list in the
    // checker's refusal message.
    EXPECT_EQ(compact(*tools[10].find("inputSchema")->find("required")), R"(["monitor","input"])");
    int destructive = 0, not_idempotent = 0;
    for (const auto& t : tools) {
        const auto* a = t.find("annotations");
        // Adding a bool counts each true hint as one.
        destructive += a->find("destructiveHint")->as_bool();
        not_idempotent += !a->find("idempotentHint")->as_bool();
        EXPECT_FALSE(a->find("openWorldHint")->as_bool());
    }
    // Across all 11 tools, exactly one is marked destructive and exactly one is not idempotent. No
    // tool sets openWorldHint.
    EXPECT_EQ(destructive, 1);
    EXPECT_EQ(not_idempotent, 1);
}

}  // namespace
}  // namespace corvane::mcp
