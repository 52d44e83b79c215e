// The application-wide settings sections: AI assistant, the pages' look, updates and crash reports.
#pragma once

#include <cstdint>
#include <string>

#include "settings/record.h"

namespace corvane::settings {

// A member added here takes part in the defaulted == at once, but it has a JSON key only once its
// field is added to the AiSettings table in app_sections.cpp.
struct AiSettings {
    bool enabled = false;
    std::string provider = "anthropic";
    std::string model;
    std::string imageProvider = "none";
    bool sendTitles = false;
    std::string effort = "medium";
    // A 64-bit count, so warning levels above 4294967295 are kept whole.
    std::uint64_t monthlyTokenWarn = 2000000;
    bool operator==(const AiSettings&) const = default;
};

// Its three members map one to one onto the keys scale, followSystemContrast and lastSeenVersion,
// and lastSeenVersion starts empty.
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
