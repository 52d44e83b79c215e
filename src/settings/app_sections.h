// The application-wide settings sections: AI assistant, the pages' look, updates and crash reports.
#pragma once

#include <cstdint>
#include <string>

#include "settings/record.h"

namespace corvane::settings {

struct AiSettings {
    bool enabled = false;
    std::string provider = "anthropic";
    std::string model;
    std::string imageProvider = "none";
    bool sendTitles = false;
    std::string effort = "medium";
    std::uint64_t monthlyTokenWarn = 2000000;
    bool operator==(const AiSettings&) const = default;
};

struct UiSettings {
    std::uint32_t scale = 100;
    bool followSystemContrast = true;
    std::string lastSeenVersion;
    bool operator==(const UiSettings&) const = default;
};

struct UpdateSettings {
    bool autoCheck = true;
    bool autoInstall = false;
    bool operator==(const UpdateSettings&) const = default;
};

struct ReportSettings {
    bool askAfterCrash = true;
    bool operator==(const ReportSettings&) const = default;
};

[[nodiscard]] AiSettings default_ai_settings();

}  // namespace corvane::settings

namespace corvane {
CORVANE_SETTINGS_RECORD(AiSettings)
CORVANE_SETTINGS_RECORD(UiSettings)
CORVANE_SETTINGS_RECORD(UpdateSettings)
CORVANE_SETTINGS_RECORD(ReportSettings)
}  // namespace corvane

namespace corvane::settings {

[[nodiscard]] inline Result<AiSettings> read_ai_settings(json::Reader& r) {
    return json::read_as<AiSettings>(r);
}
[[nodiscard]] inline Result<AiSettings> ai_settings_from_value(const json::Value& v) {
    return json::from_value_as<AiSettings>(v);
}
inline void serialize_ai_settings(ObjectWriter& object, const AiSettings& ai) {
    object.member("ai", ai);
}

[[nodiscard]] inline Result<UiSettings> read_ui_settings(json::Reader& r) {
    return json::read_as<UiSettings>(r);
}
[[nodiscard]] inline Result<UiSettings> ui_settings_from_value(const json::Value& v) {
    return json::from_value_as<UiSettings>(v);
}
inline void serialize_ui_settings(ObjectWriter& object, const UiSettings& ui) {
    object.member("ui", ui);
}

[[nodiscard]] inline Result<UpdateSettings> read_update_settings(json::Reader& r) {
    return json::read_as<UpdateSettings>(r);
}
[[nodiscard]] inline Result<UpdateSettings> update_settings_from_value(const json::Value& v) {
    return json::from_value_as<UpdateSettings>(v);
}
inline void serialize_update_settings(ObjectWriter& object, const UpdateSettings& updates) {
    object.member("updates", updates);
}

[[nodiscard]] inline Result<ReportSettings> read_report_settings(json::Reader& r) {
    return json::read_as<ReportSettings>(r);
}
[[nodiscard]] inline Result<ReportSettings> report_settings_from_value(const json::Value& v) {
    return json::from_value_as<ReportSettings>(v);
}
inline void serialize_report_settings(ObjectWriter& object, const ReportSettings& reports) {
    object.member("reports", reports);
}

}  // namespace corvane::settings
