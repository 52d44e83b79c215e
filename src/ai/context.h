// What the assistant tells a model: the desk snapshot (`AiWorld`) that plan requests describe and plan
// runs check against, the context objects built from it, the user message, the system texts of the plan
// requests and of the other requests, and the diagnosis findings as sent.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "display/monitor_info.h"
#include "json/value.h"
#include "settings/settings.h"
#include "settings/zones.h"
#include "window_profiles/window_list.h"

namespace corvane::store {
struct AppState;
}
namespace corvane::monitor_control {
struct MonitorControlState;
}

namespace corvane::ai {

struct AiWorld {
    std::vector<display::MonitorInfo> monitors;
    // The application windows in z order, the program's own left out.
    std::vector<window_profiles::WindowInfo> windows;
    std::vector<std::string> displayProfiles;
    std::vector<std::string> windowProfiles;
    std::vector<settings::ZoneLayout> zoneLayouts;
    std::uint64_t ruleCount = 0;
    std::set<std::string> blackedOut;
    std::uint32_t snapGap = 0;
};

// Whether an executable file name is one of the program's own (ASCII case ignored).
bool is_own_exe(std::string_view exe);

// The desk now: settings and the black-out set copied under the settings lock, then the windows and the
// monitors (brightness support from monitor control's cache when given). Never fails.
AiWorld list_windows_for_ai(store::AppState& state, monitor_control::MonitorControlState* control);
// The world's parts that come from the settings, with the given windows and monitors.
AiWorld make_ai_world(const settings::Settings& s, std::set<std::string> blacked_out,
                      std::vector<window_profiles::WindowInfo> windows, std::vector<display::MonitorInfo> monitors);

// One object per monitor: index, name (the user's name when set), resolution, position, scale,
// orientation, rotation, primary, refreshHz, brightnessControl.
json::Value monitors_for_ai(const std::vector<display::MonitorInfo>& monitors, const settings::Settings& s);
// At most 80 windows, the non-minimised first; titles only with `send_titles`.
json::Value windows_for_ai(const AiWorld& world, bool send_titles);

// The context of a plan request; `existingRules` only for the kind "trigger".
json::Value build_ai_context(const AiWorld& world, const settings::Settings& s, std::string_view kind);
// {monitors, currentSchedule}.
json::Value build_schedule_context(const std::vector<display::MonitorInfo>& monitors, const settings::Settings& s);
// {context, options, request}; options left out when null.
json::Value build_user_message(std::string_view text, json::Value context, json::Value options);
// The request text as sent: trimmed, control characters dropped, at most 2000 characters.
std::string clean_request_text(std::string_view text);

// The language code of a `uiLanguage` value: ASCII letters, digits and '-', at most 10; "en" otherwise.
std::string sanitize_ui_language(const json::Value* value);

// The complete system text of a plan request of this kind.
std::string task_prompt_for_kind(std::string_view kind);
std::string_view diagnosis_system_text();
std::string_view title_match_system_text();

struct DiagnoseFix {
    std::string kind;
    std::optional<std::string> monitorId;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::uint32_t> refreshHz;
    bool operator==(const DiagnoseFix&) const = default;
};

// One finding of the local display checks.
struct DiagnoseIssue {
    std::string code;
    std::string severity;
    std::vector<std::uint32_t> monitors;
    json::Value params;
    std::optional<DiagnoseFix> fix;
    bool operator==(const DiagnoseIssue&) const = default;
};

// The findings as sent to a model: {code, fix?, monitors, params, severity} per finding.
json::Value findings_for_ai(const std::vector<DiagnoseIssue>& findings);

// An object value with its members in ascending byte order of their keys.
json::Value sorted_object(json::Object members);

}  // namespace corvane::ai
