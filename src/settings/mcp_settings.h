// The `mcp` settings section: whether the MCP connection is on and which tools AI clients may call.
#pragma once

#include <string>
#include <vector>

#include "settings/mcp_defaults.h"
#include "settings/record.h"

namespace corvane::settings {

struct McpSettings {
    bool enabled = false;
    std::vector<std::string> allowedTools = default_allowed_mcp_tools();
    // A record stored without this key read as having known the nine tools of `initial_known_mcp_tools`.
    std::vector<std::string> knownTools = known_mcp_tools();
    bool operator==(const McpSettings&) const = default;
};

// The tools that a section written without `knownTools` had taken into account: every tool except
// "get_monitor_inputs" and "apply_scene", as a new list.
[[nodiscard]] std::vector<std::string> initial_known_mcp_tools();

}  // namespace corvane::settings

namespace corvane {
CORVANE_SETTINGS_RECORD(McpSettings)
}  // namespace corvane
