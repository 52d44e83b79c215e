/*
 * Holds the fixed table of the eleven tools that AI clients may call over MCP and turns it into
 * the tools list, per-tool input schemas, checked typed calls and back into argument objects. The
 * row number ties it all together: argument_keys, read_call, tool_input_schema and the ToolCall
 * variant all use the same row numbers, and tool_call_name indexes the table with the variant's
 * index. Adding or reordering a tool therefore means changing every switch and the variant in
 * step. A compile-time check keeps names and read-only flags equal to the settings list, and JSON
 * objects built here get their keys sorted in byte order.
 */
#include "mcp/tool_table.h"

#include <algorithm>
#include <array>

#include "result.h"
#include "settings/mcp_defaults.h"
#include "text/unicode.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace corvane {
namespace {

// The three booleans are readOnly, destructive and idempotent, in ToolDef order. Only the first
// four rows are read-only, only apply_display_profile is marked destructive, and only
// undo_last_restore is not idempotent.
constexpr std::array<ToolDef, 11> tools{{
    {"list_monitors", "List monitors",
     "List the monitors connected to this Windows PC: number (1 = left-most, as numbered in Tessaly), name, "
     "resolution, position, scale, refresh rate, orientation, primary or secondary, and whether brightness "
     "can "
     "be changed (DDC/CI).",
     true, false, true},
    {"list_profiles", "List profiles",
     "List the saved Tessaly window profiles (window positions) and display profiles (resolution and "
     "arrangement), with their hotkeys. Use the exact names with apply_window_profile / "
     "apply_display_profile.",
     true, false, true},
    {"get_status", "Get status",
     "Tessaly version, a summary of the last window-profile restore, whether it can be undone, and whether a "
     "display change is waiting for the user to keep it.",
     true, false, true},
    {"get_monitor_inputs", "Get monitor inputs",
     "Read the current input source (HDMI, DisplayPort, USB-C...) of each monitor over DDC/CI: monitor "
     "number, "
     "name, input code and its name. The input is null when the monitor does not answer (no DDC/CI, or "
     "switched "
     "off in its menu). Use the codes with switch_monitor_input.",
     true, false, true},
    {"apply_window_profile", "Apply window profile",
     "Move the open windows to the positions saved in a Tessaly window profile. Never starts programs. Can "
     "be "
     "undone with undo_last_restore. Off unless the user allows it in Tessaly > Settings > MCP.",
     false, false, true},
    {"apply_display_profile", "Apply display profile",
     "Apply a saved display profile (resolution, refresh rate, arrangement, primary monitor). Tessaly then "
     "asks "
     "the user on screen to keep it; without a click on Keep within 15 seconds it reverts automatically. Off "
     "unless the user allows it in Tessaly > Settings > MCP.",
     false, true, true},
    {"undo_last_restore", "Undo last restore",
     "Put back the windows the last window-profile restore moved. Off unless the user allows it in Tessaly > "
     "Settings > MCP.",
     false, false, false},
    {"move_foreground_window", "Move active window to monitor",
     "Move the window that was last active (not Tessaly itself; often the window you are chatting in) to "
     "monitor N. Off unless the user allows it in Tessaly > Settings > MCP.",
     false, false, true},
    {"set_brightness", "Set brightness",
     "Set the hardware brightness (0-100) of one monitor, or of every monitor that supports DDC/CI when no "
     "monitor is given. Off unless the user allows it in Tessaly > Settings > MCP.",
     false, false, true},
    {"apply_scene", "Apply a scene",
     "Apply a Tessaly scene by name (see list_profiles): its display profile, monitor inputs, brightness and "
     "window profile in that order. A display change must be kept in Tessaly within 15 seconds or it "
     "reverts. "
     "Off unless the user allows it in Tessaly > Settings > MCP.",
     false, false, true},
    {"switch_monitor_input", "Switch monitor input",
     "Switch the input source (HDMI, DisplayPort, USB-C...) of monitor N over DDC/CI. `input` is a "
     "favorite's "
     "name from Tessaly, a standard name (hdmi1, hdmi2, dp1, dp2, dvi1, dvi2, vga1, vga2) or a code such as "
     "0x11. The monitor may go dark for this PC if the new input belongs to another device. Off unless the "
     "user "
     "allows it in Tessaly > Settings > MCP.",
     false, false, true},
}};

// The settings section names the same tools in the same order and allows the read-only ones by default.
constexpr bool names_match_the_settings() {
    // Evaluated at compile time through the static_assert below, so the count, the order, each
    // name and each read-only flag must agree with the settings list.
    if (tools.size() != settings::mcp_tool_names.size()) return false;
    for (std::size_t i = 0; i < tools.size(); ++i)
        if (tools[i].name != settings::mcp_tool_names[i].name ||
            tools[i].readOnly != settings::mcp_tool_names[i].readOnly)
            return false;
    return true;
}
// A mismatch stops the build instead of surfacing at run time.
static_assert(names_match_the_settings());

}  // namespace

// A span over the constexpr array; it stays valid for the whole program because the array has
// static storage.
std::span<const ToolDef> tool_table() {
    return tools;
}

// Linear scan with exact byte comparison, with no case folding or trimming. "List_Monitors" or a
// name with a trailing space gives nullptr.
const ToolDef* find_tool(std::string_view name) {
    for (const ToolDef& t : tools)
        if (t.name == name) return &t;
    return nullptr;
}

namespace mcp {
namespace {

using json::Object;
using json::Value;

// Takes the object by value, sorts its members by key and wraps the result. std::sort is not
// stable, so duplicate keys would come out in no fixed relative order.
Value sorted(Object o) {
    std::sort(o.begin(), o.end(), [](const json::Member& a, const json::Member& b) { return a.first < b.first; });
    return Value(std::move(o));
}

// The property names of each tool's schema in byte order; empty for the tools without arguments.
std::span<const std::string_view> argument_keys(std::size_t row) {
    // Static arrays, so the returned span outlives the call. Each list is already in byte order,
    // which is why input comes before monitor; validate_tool_call joins them as they stand in its
    // message.
    static constexpr std::string_view name[] = {"name"};
    static constexpr std::string_view monitor[] = {"monitor"};
    static constexpr std::string_view brightness[] = {"monitor", "value"};
    static constexpr std::string_view input[] = {"input", "monitor"};
    // 4 apply_window_profile, 5 apply_display_profile and 9 apply_scene take name; 7
    // move_foreground_window takes monitor; 8 set_brightness takes monitor and value; 10
    // switch_monitor_input takes input and monitor. Rows 0-3 and 6 take nothing.
    switch (row) {
        case 4:
        case 5:
        case 9:
            return name;
        case 7:
            return monitor;
        case 8:
            return brightness;
        case 10:
            return input;
        default:
            return {};
    }
}

// Only rows 4, 5 and 9 reach this from tool_input_schema; any other row falls into "scene".
std::string_view name_kind(std::size_t row) {
    switch (row) {
        case 4:
            return "window profile";
        case 5:
            return "display profile";
        default:
            return "scene";
    }
}

// Lets a caller tell a missing key apart from a bad value, so the same reader serves required and
// optional integers. The string alternative carries the error message.
struct Absent {};
using IntegerRead = std::variant<std::uint32_t, Absent, std::string>;

// The loop does not stop at a match, so when a key appears twice the last occurrence wins. Only
// JSON integer kinds pass. With min 1 and max 32, 5 reads as 5, while 0, 33, -1, a string or a
// number stored as a floating kind all give the range message.
IntegerRead read_integer_argument(const Object& args, std::string_view key, std::uint32_t min, std::uint32_t max) {
    const Value* v = nullptr;
    for (const auto& [k, value] : args)
        if (k == key) v = &value;
    if (!v) return Absent{};
    // The message names the key and the range but never the offending value.
    const std::string bad = fmt::format("{} must be a whole number from {} to {}", key, min, max);
    std::uint64_t n = 0;
    if (v->kind() == json::Kind::integer) {
        const std::int64_t i = v->as_i64();
        // Negative values fail before the cast, so they cannot wrap into large unsigned numbers.
        if (i < 0) return bad;
        n = static_cast<std::uint64_t>(i);
    } else if (v->kind() == json::Kind::unsigned_integer) {
        n = v->as_u64();
    } else {
        return bad;
    }
    // The range is checked in 64 bits before narrowing, so the cast below cannot truncate.
    if (n < min || n > max) return bad;
    return static_cast<std::uint32_t>(n);
}

// Uses the same last-match lookup. Length is counted in Unicode scalars of the text after
// trim_white_space, not in bytes, and that trimmed text is what gets returned. " Work " becomes
// "Work" with 4 scalars, while a string of only spaces trims to 0 and fails.
Result<std::string> read_string_argument(const Object& args, std::string_view key) {
    const Value* v = nullptr;
    for (const auto& [k, value] : args)
        if (k == key) v = &value;
    if (!v) return fail(fmt::format("{} is required", key));
    if (!v->is_string()) return fail(fmt::format("{} must be a string", key));
    const std::string_view text = trim_white_space(v->as_string());
    const std::size_t n = count_scalars(text);
    if (n < 1 || n > 64 || has_control_chars(text))
        return fail(fmt::format("{} must be 1-64 characters without control characters", key));
    return std::string(text);
}

// A required integer: absence has its own message.
Result<std::uint32_t> required_integer(const Object& args, std::string_view key, std::uint32_t min,
                                       std::uint32_t max) {
    // Turns the three-way read into a Result: Absent becomes "<key> is required", and a string is
    // returned as the error unchanged.
    IntegerRead r = read_integer_argument(args, key, min, max);
    if (auto* n = std::get_if<std::uint32_t>(&r)) return *n;
    if (std::holds_alternative<Absent>(r)) return fail(fmt::format("{} is required", key));
    return fail(std::get<std::string>(r));
}

// Returns alternatives in ToolCall order, so the variant index equals the row. It runs after
// validate_tool_call has rejected unknown keys, so only known keys are read here.
Result<ToolCall> read_call(std::size_t row, const Object& args) {
    switch (row) {
        case 0:
            return ListMonitors{};
        case 1:
            return ListProfiles{};
        case 2:
            return GetStatus{};
        case 3:
            return GetMonitorInputs{};
        case 4: {
            auto name = read_string_argument(args, "name");
            if (!name) return fail(name.error());
            return ApplyWindowProfile{*name};
        }
        case 5: {
            auto name = read_string_argument(args, "name");
            if (!name) return fail(name.error());
            return ApplyDisplayProfile{*name};
        }
        case 6:
            return UndoLastRestore{};
        case 7: {
            auto monitor = required_integer(args, "monitor", 1, 32);
            if (!monitor) return fail(monitor.error());
            return MoveForegroundWindow{*monitor};
        }
        case 8: {
            auto value = required_integer(args, "value", 0, 100);
            if (!value) return fail(value.error());
            // value is read before monitor, so when both are wrong the value error is reported. An
            // absent monitor leaves the optional unset, and a malformed one fails.
            SetBrightness call{*value, std::nullopt};
            IntegerRead monitor = read_integer_argument(args, "monitor", 1, 32);
            if (auto* bad = std::get_if<std::string>(&monitor)) return fail(*bad);
            if (auto* n = std::get_if<std::uint32_t>(&monitor)) call.monitor = *n;
            return call;
        }
        case 9: {
            auto name = read_string_argument(args, "name");
            if (!name) return fail(name.error());
            return ApplyScene{*name};
        }
        // Serves row 10, switch_monitor_input, the only row left. monitor is read before input, so
        // a missing monitor is reported first.
        default: {
            auto monitor = required_integer(args, "monitor", 1, 32);
            if (!monitor) return fail(monitor.error());
            auto input = read_string_argument(args, "input");
            if (!input) return fail(input.error());
            return SwitchMonitorInput{*monitor, *input};
        }
    }
}

}  // namespace

// Relies on the variant order matching the table: a SetBrightness has index 8, which names
// set_brightness.
std::string_view tool_call_name(const ToolCall& call) {
    return tools[call.index()].name;
}

ToolCheck validate_tool_call(std::string_view name, const Value* arguments) {
    const ToolDef* tool = find_tool(name);
    if (!tool) return UnknownTool{};
    // The pointer difference from the array start gives the row; this is valid because find_tool
    // returns a pointer into tools.
    const std::size_t row = static_cast<std::size_t>(tool - tools.data());
    // A missing or JSON-null arguments value becomes this shared empty object, so argument-less
    // tools accept both.
    static const Object empty;
    const Object* args = &empty;
    if (arguments && !arguments->is_null()) {
        if (!arguments->is_object()) return InvalidArguments{"arguments must be a JSON object"};
        args = &arguments->as_object();
    }
    const auto keys = argument_keys(row);
    // Every key must be in the tool's list, and the first unknown one ends the check without
    // naming it. set_brightness with "level" gives "unexpected argument; set_brightness takes
    // only: monitor, value".
    for (const auto& [key, value] : *args) {
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        if (keys.empty()) return InvalidArguments{fmt::format("{} takes no arguments", tool->name)};
        return InvalidArguments{fmt::format("unexpected argument; {} takes only: {}", tool->name, fmt::join(keys, ", "))};
    }
    // Reached only after the key check, so read_call's errors are about missing or malformed
    // values.
    auto call = read_call(row, *args);
    if (!call) return InvalidArguments{call.error()};
    return std::move(*call);
}

// Called for rows 4, 5 and 9 with the text from name_kind, giving for example "Exact name of the
// display profile, as returned by list_profiles."
Value name_property_schema(std::string_view what) {
    return sorted({{"type", "string"},
                   {"minLength", 1},
                   {"maxLength", 64},
                   {"description", fmt::format("Exact name of the {}, as returned by list_profiles.", what)}});
}

Value monitor_property_schema(std::string_view description) {
    return sorted({{"type", "integer"}, {"minimum", 1}, {"maximum", 32}, {"description", description}});
}

// The row comes from a pointer difference, so tool must be an element of this table and not a
// copy. The limits below mirror read_call: names 1-64, monitor 1-32, value 0-100.
Value tool_input_schema(const ToolDef& tool) {
    const std::size_t row = static_cast<std::size_t>(&tool - tools.data());
    Object properties;
    Value required;
    switch (row) {
        case 4:
        case 5:
        case 9:
            properties.emplace_back("name", name_property_schema(name_kind(row)));
            required = json::Array{"name"};
            break;
        case 7:
            properties.emplace_back("monitor",
                                    monitor_property_schema("Target monitor number (1 = left-most, see list_monitors)."));
            required = json::Array{"monitor"};
            break;
        case 8:
            properties.emplace_back(
                "monitor", monitor_property_schema("Monitor number (see list_monitors). Leave out to set every monitor."));
            properties.emplace_back("value", sorted({{"type", "integer"},
                                                     {"minimum", 0},
                                                     {"maximum", 100},
                                                     {"description", "Brightness in percent."}}));
            // Only value is required; monitor may be left out.
            required = json::Array{"value"};
            break;
        case 10:
            properties.emplace_back(
                "input", sorted({{"type", "string"},
                                 {"minLength", 1},
                                 {"maxLength", 64},
                                 {"description", "Favorite name, standard name (hdmi1, dp1, ...) or code such as 0x11."}}));
            properties.emplace_back("monitor", monitor_property_schema("Monitor number (see list_monitors)."));
            // The required array keeps this order; sorted reorders object members only, not array
            // items.
            required = json::Array{"monitor", "input"};
            break;
        default:
            break;
    }
    // additionalProperties false matches validate_tool_call's rejection of unknown keys. Tools
    // without arguments get an empty properties object and no required member.
    Object schema{{"type", "object"}, {"properties", sorted(std::move(properties))}, {"additionalProperties", false}};
    if (!required.is_null()) schema.emplace_back("required", std::move(required));
    return sorted(std::move(schema));
}

// Each tool object and its annotations are sorted by key, and openWorldHint is false for every
// tool. The outer object has a single key and needs no sort.
Value build_tools_list() {
    json::Array list;
    for (const ToolDef& t : tools) {
        Value annotations = sorted({{"title", t.title},
                                    {"readOnlyHint", t.readOnly},
                                    {"destructiveHint", t.destructive},
                                    {"idempotentHint", t.idempotent},
                                    {"openWorldHint", false}});
        list.push_back(sorted({{"name", t.name},
                               {"title", t.title},
                               {"description", t.description},
                               {"inputSchema", tool_input_schema(t)},
                               {"annotations", std::move(annotations)}}));
    }
    return Object{{"tools", std::move(list)}};
}

// The reverse of read_call. Members are appended already in byte order (input before monitor,
// monitor before value), and argument-less calls give {}. Integers are written as signed 64-bit
// values.
Value tool_call_arguments(const ToolCall& call) {
    Object args;
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, ApplyWindowProfile> || std::is_same_v<T, ApplyDisplayProfile> ||
                          std::is_same_v<T, ApplyScene>) {
                args.emplace_back("name", c.name);
            } else if constexpr (std::is_same_v<T, MoveForegroundWindow>) {
                args.emplace_back("monitor", static_cast<std::int64_t>(c.monitor));
            } else if constexpr (std::is_same_v<T, SetBrightness>) {
                // Left out when unset, which matches the optional monitor in the schema.
                if (c.monitor) args.emplace_back("monitor", static_cast<std::int64_t>(*c.monitor));
                args.emplace_back("value", static_cast<std::int64_t>(c.value));
            } else if constexpr (std::is_same_v<T, SwitchMonitorInput>) {
                args.emplace_back("input", c.input);
                args.emplace_back("monitor", static_cast<std::int64_t>(c.monitor));
            }
        },
        call);
    return Value(std::move(args));
}

// Recurses into arrays and objects before sorting each object. stable_sort keeps members with the
// same key in their existing relative order.
void sort_object_keys(Value& v) {
    if (v.is_array()) {
        for (Value& e : v.as_array())
            sort_object_keys(e);
    } else if (v.is_object()) {
        Object& o = v.as_object();
        for (auto& [k, e] : o)
            sort_object_keys(e);
        std::stable_sort(o.begin(), o.end(), [](const json::Member& a, const json::Member& b) { return a.first < b.first; });
    }
}

}  // namespace mcp
}  // namespace corvane
