// What the MCP tools answer, phrased twice (a short English text for the AI client and a structured value
// for programs), and the two page commands of the MCP card: the state and its change. The program
// gathers the data; the texts are built here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_row.h"
#include "json/value.h"
#include "mcp/mcp_unit.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::mcp {

struct MonitorRow {
    std::uint32_t number = 0;
    std::string name;
    std::int32_t width = 0, height = 0, x = 0, y = 0;
    double scale = 1.0;
    std::uint32_t refreshHz = 0;
    std::uint32_t orientation = 0;
    bool primary = false;
    bool brightnessSupported = false;
    std::optional<std::uint32_t> brightness;
};

struct ProfileRow {
    std::string name;
    std::string hotkey;
};

struct LastRestoreRow {
    std::string time, source, profile;
    bool ok = true;
    std::uint32_t moved = 0, launched = 0, skipped = 0, missing = 0;
    std::string error;
};

struct InputRow {
    std::uint32_t number = 0;
    std::string name;
    std::optional<std::uint32_t> input;
    std::optional<std::string> inputName;
    std::optional<std::string> favorite;
};

json::Value json_string_or_null(const std::optional<std::string>& text);
json::Value json_string_array(const std::vector<std::string>& texts);

ToolSuccess list_monitors_answer(const std::vector<MonitorRow>& monitors);
// `scenes`: the scene summaries [{id, name, hotkey, parts}].
ToolSuccess list_profiles_answer(const std::vector<ProfileRow>& windows, const std::vector<ProfileRow>& displays,
                                 const json::Value& scenes);
ToolSuccess get_status_answer(std::string_view version, const std::optional<LastRestoreRow>& last, bool undo_available,
                              bool display_pending);
ToolSuccess monitor_inputs_answer(const std::vector<InputRow>& monitors);

ToolSuccess window_profile_answer(std::uint32_t moved, std::uint32_t launched, std::uint32_t skipped,
                                  std::uint32_t missing);
ToolSuccess display_profile_answer(std::uint32_t confirm_seconds);
ToolSuccess undo_answer(std::uint32_t windows);
ToolSuccess move_window_answer(std::uint32_t monitor, const std::optional<std::string>& app);
ToolSuccess brightness_answer(std::uint32_t value, std::uint32_t changed, std::uint32_t tried);
ToolSuccess input_answer(std::uint32_t monitor, std::uint32_t value, std::optional<std::uint32_t> previous,
                         std::string_view input_name);
ToolSuccess scene_answer(std::uint32_t steps, std::optional<std::uint32_t> confirm_seconds);

// The McpState record: enabled, allowedTools, tools, server, log, exe, supported (in that order).
json::Value mcp_state_json(McpUnit& unit, const McpSwitch& settings, const std::string& exe);

// mcp_get_state and mcp_set_config. `exe_text` gives the running executable's path.
CommandRows mcp_command_rows(std::shared_ptr<McpUnit> unit, std::shared_ptr<store::AppState> state,
                             std::function<std::string()> exe_text);

}  // namespace corvane::mcp
