// Window layouts in the form earlier releases saved them. They are read so that the settings repair can
// turn them into window profiles, and never written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/record.h"

namespace corvane::settings {

struct LegacyLayoutWindow {
    std::string exe;
    std::string title;
    std::string monitorId;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool maximized = false;
    bool operator==(const LegacyLayoutWindow&) const = default;
};

struct LegacyWindowLayout {
    std::string name;
    std::string createdAt;
    std::vector<LegacyLayoutWindow> windows;
    bool operator==(const LegacyWindowLayout&) const = default;
};

}  // namespace corvane::settings

namespace corvane {
CORVANE_SETTINGS_RECORD(LegacyLayoutWindow)
CORVANE_SETTINGS_RECORD(LegacyWindowLayout)
}  // namespace corvane

namespace corvane::settings {

[[nodiscard]] inline Result<std::vector<LegacyWindowLayout>> read_legacy_window_layouts(json::Reader& r) {
    return json::read_as<std::vector<LegacyWindowLayout>>(r);
}
[[nodiscard]] inline Result<std::vector<LegacyWindowLayout>> legacy_window_layouts_from_value(
    const json::Value& v) {
    return json::from_value_as<std::vector<LegacyWindowLayout>>(v);
}
[[nodiscard]] inline Result<LegacyWindowLayout> read_legacy_window_layout(json::Reader& r) {
    return json::read_as<LegacyWindowLayout>(r);
}
[[nodiscard]] inline Result<LegacyWindowLayout> legacy_window_layout_from_value(const json::Value& v) {
    return json::from_value_as<LegacyWindowLayout>(v);
}
[[nodiscard]] inline Result<std::vector<LegacyLayoutWindow>> read_legacy_layout_windows(json::Reader& r) {
    return json::read_as<std::vector<LegacyLayoutWindow>>(r);
}
[[nodiscard]] inline Result<std::vector<LegacyLayoutWindow>> legacy_layout_windows_from_value(
    const json::Value& v) {
    return json::from_value_as<std::vector<LegacyLayoutWindow>>(v);
}
[[nodiscard]] inline Result<LegacyLayoutWindow> read_legacy_layout_window(json::Reader& r) {
    return json::read_as<LegacyLayoutWindow>(r);
}
[[nodiscard]] inline Result<LegacyLayoutWindow> legacy_layout_window_from_value(const json::Value& v) {
    return json::from_value_as<LegacyLayoutWindow>(v);
}

}  // namespace corvane::settings
