// The MCP tool table (the eleven tools AI clients may call, in their fixed order) and the upkeep of the
// tool lists of the `mcp` settings section. Pure: no platform use.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::settings {
struct McpSettings;
}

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

// All eleven names in table order, as a new list.
std::vector<std::string> known_mcp_tools();

// "list_monitors" and the other read-only tools, in table order, as a new list.
std::vector<std::string> default_allowed_mcp_tools();

// Brings both lists of the section up to date in place: allowed names trimmed, read-only tools the
// section did not know yet allowed, unknown and repeated names dropped, table order. Never fails.
void merge_mcp_tools(settings::McpSettings& section);

}  // namespace corvane
