/*
 * Builds the MCP tool lists from the fixed mcp_tool_names table and merges a stored section's
 * lists with it; every list comes out in table order.
 */
#include "settings/mcp_defaults.h"

#include <algorithm>

#include "settings/mcp_settings.h"
#include "text/unicode.h"

namespace corvane::settings {

std::vector<std::string> known_mcp_tools() {
    std::vector<std::string> names;
    for (const McpToolName& t : mcp_tool_names)
        names.emplace_back(t.name);
    return names;
}

std::vector<std::string> default_allowed_mcp_tools() {
    std::vector<std::string> names;
    for (const McpToolName& t : mcp_tool_names)
        if (t.readOnly) names.emplace_back(t.name);
    return names;
}

void merge_mcp_tools(McpSettings& section) {
    std::vector<std::string_view> wanted;
    for (const std::string& name : section.allowedTools)
        wanted.push_back(trim_white_space(name));
    for (const McpToolName& t : mcp_tool_names) {
        if (!t.readOnly) continue;
        // A read-only tool absent from knownTools is new to this section and is allowed; a known
        // one keeps its stored choice.
        const bool known = std::any_of(section.knownTools.begin(), section.knownTools.end(),
                                       [&](const std::string& k) { return trim_white_space(k) == t.name; });
        if (!known) wanted.push_back(t.name);
    }
    std::vector<std::string> allowed;
    // Walking the table rather than wanted drops unknown and repeated names.
    for (const McpToolName& t : mcp_tool_names)
        if (std::find(wanted.begin(), wanted.end(), t.name) != wanted.end()) allowed.emplace_back(t.name);
    // `wanted` views the old lists: replace them only now.
    section.allowedTools = std::move(allowed);
    section.knownTools = known_mcp_tools();
}

}  // namespace corvane::settings
