// The MCP tool table: the eleven tools AI clients may call, in the fixed order of the names the `mcp`
// settings section knows (settings/mcp_defaults.h), their argument schemas, the one argument check both
// processes run, and the typed call it gives. Pure: no platform use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "json/value.h"

namespace corvane {

struct ToolDef {
    std::string_view name;
    std::string_view title;
    std::string_view description;
    bool readOnly = false;
    bool destructive = false;
    bool idempotent = false;
};

// The eleven rows in table order; the order is that of every tool list.
std::span<const ToolDef> tool_table();

// The row whose name equals `name` byte for byte, or nullptr.
const ToolDef* find_tool(std::string_view name);

namespace mcp {

struct ListMonitors {
    bool operator==(const ListMonitors&) const = default;
};
struct ListProfiles {
    bool operator==(const ListProfiles&) const = default;
};
struct GetStatus {
    bool operator==(const GetStatus&) const = default;
};
struct GetMonitorInputs {
    bool operator==(const GetMonitorInputs&) const = default;
};
struct ApplyWindowProfile {
    std::string name;
    bool operator==(const ApplyWindowProfile&) const = default;
};
struct ApplyDisplayProfile {
    std::string name;
    bool operator==(const ApplyDisplayProfile&) const = default;
};
struct UndoLastRestore {
    bool operator==(const UndoLastRestore&) const = default;
};
struct MoveForegroundWindow {
    std::uint32_t monitor = 1;
    bool operator==(const MoveForegroundWindow&) const = default;
};
struct SetBrightness {
    std::uint32_t value = 0;
    std::optional<std::uint32_t> monitor;
    bool operator==(const SetBrightness&) const = default;
};
struct ApplyScene {
    std::string name;
    bool operator==(const ApplyScene&) const = default;
};
struct SwitchMonitorInput {
    std::uint32_t monitor = 1;
    std::string input;
    bool operator==(const SwitchMonitorInput&) const = default;
};

// One alternative per tool, in table order: the alternative's index is the tool's row.
using ToolCall = std::variant<ListMonitors, ListProfiles, GetStatus, GetMonitorInputs, ApplyWindowProfile,
                              ApplyDisplayProfile, UndoLastRestore, MoveForegroundWindow, SetBrightness, ApplyScene,
                              SwitchMonitorInput>;

// The table's name of the call's tool.
std::string_view tool_call_name(const ToolCall& call);

struct UnknownTool {
    bool operator==(const UnknownTool&) const = default;
};
struct InvalidArguments {
    std::string message;  // without the offending value
    bool operator==(const InvalidArguments&) const = default;
};
using ToolCheck = std::variant<ToolCall, UnknownTool, InvalidArguments>;

// Checks a tool name (exact) and its arguments (none and null count as an empty object).
ToolCheck validate_tool_call(std::string_view name, const json::Value* arguments);

// {"type":"string","minLength":1,"maxLength":64,"description":"Exact name of the {what}, as returned by
// list_profiles."}, keys in byte order.
json::Value name_property_schema(std::string_view what);
// {"type":"integer","minimum":1,"maximum":32,"description":description}, keys in byte order.
json::Value monitor_property_schema(std::string_view description);
// The argument schema of a tool, keys in byte order.
json::Value tool_input_schema(const ToolDef& tool);
// {"tools":[...]}: one object per row in table order, keys in byte order.
json::Value build_tools_list();

// The arguments object a call is sent with: {} or its members in byte order.
json::Value tool_call_arguments(const ToolCall& call);

// Sorts the members of every object inside `v` by key (byte order), for values built here and written out.
void sort_object_keys(json::Value& v);

}  // namespace mcp
}  // namespace corvane
