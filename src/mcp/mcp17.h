// The MCP tool table: the eleven tools AI clients may call, in the fixed order of the names the `mcp`
// settings section knows (settings/mcp_defaults.h). Pure: no platform use.
#pragma once

#include <span>
#include <string_view>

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

}  // namespace corvane
