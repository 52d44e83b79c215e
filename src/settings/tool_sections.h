// The settings sections of the window tools and of app position memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/record.h"

namespace corvane::settings {

// "moveNextMonitor", "toggleTopmost", "maximizeSpan", as a new list.
[[nodiscard]] std::vector<std::string> default_title_buttons();

struct SnapSettings {
    std::uint32_t gap = 0;
    bool operator==(const SnapSettings&) const = default;
};

struct EdgeSnap {
    bool enabled = false;
    std::string modifier = "shift";
    bool operator==(const EdgeSnap&) const = default;
};

struct TitleButtons {
    bool enabled = false;
    std::vector<std::string> buttons = default_title_buttons();
    std::vector<std::string> exclude;
    std::uint32_t size = 20;
    bool operator==(const TitleButtons&) const = default;
};

struct CursorSettings {
    bool wrap = false;
    bool lockHotkeyEnabled = true;
    bool stickyEdgeFix = false;
    bool operator==(const CursorSettings&) const = default;
};

struct FocusFade {
    bool enabled = false;
    double opacity = 0.5;
    bool operator==(const FocusFade&) const = default;
};

struct AppMemorySettings {
    bool enabled = false;
    std::vector<std::string> exclude;
    bool operator==(const AppMemorySettings&) const = default;
};

[[nodiscard]] EdgeSnap default_edge_snap();

}  // namespace corvane::settings

namespace corvane {
CORVANE_SETTINGS_RECORD(SnapSettings)
CORVANE_SETTINGS_RECORD(EdgeSnap)
CORVANE_SETTINGS_RECORD(TitleButtons)
CORVANE_SETTINGS_RECORD(CursorSettings)
CORVANE_SETTINGS_RECORD(FocusFade)
CORVANE_SETTINGS_RECORD(AppMemorySettings)
}  // namespace corvane

namespace corvane::settings {

[[nodiscard]] inline Result<SnapSettings> read_snap_settings(json::Reader& r) {
    return json::read_as<SnapSettings>(r);
}
[[nodiscard]] inline Result<SnapSettings> snap_settings_from_value(const json::Value& v) {
    return json::from_value_as<SnapSettings>(v);
}
inline void serialize_snap_settings(ObjectWriter& object, const SnapSettings& snap) {
    object.member("snap", snap);
}

[[nodiscard]] inline Result<EdgeSnap> read_edge_snap(json::Reader& r) {
    return json::read_as<EdgeSnap>(r);
}
[[nodiscard]] inline Result<EdgeSnap> edge_snap_from_value(const json::Value& v) {
    return json::from_value_as<EdgeSnap>(v);
}
inline void serialize_edge_snap(ObjectWriter& object, const EdgeSnap& edge_snap) {
    object.member("edgeSnap", edge_snap);
}

[[nodiscard]] inline Result<TitleButtons> read_title_buttons(json::Reader& r) {
    return json::read_as<TitleButtons>(r);
}
[[nodiscard]] inline Result<TitleButtons> title_buttons_from_value(const json::Value& v) {
    return json::from_value_as<TitleButtons>(v);
}
inline void serialize_title_buttons(ObjectWriter& object, const TitleButtons& buttons) {
    object.member("titleButtons", buttons);
}

[[nodiscard]] inline Result<CursorSettings> read_cursor_settings(json::Reader& r) {
    return json::read_as<CursorSettings>(r);
}
[[nodiscard]] inline Result<CursorSettings> cursor_settings_from_value(const json::Value& v) {
    return json::from_value_as<CursorSettings>(v);
}
inline void serialize_cursor_settings(ObjectWriter& object, const CursorSettings& cursor) {
    object.member("cursor", cursor);
}

[[nodiscard]] inline Result<FocusFade> read_focus_fade(json::Reader& r) {
    return json::read_as<FocusFade>(r);
}
[[nodiscard]] inline Result<FocusFade> focus_fade_from_value(const json::Value& v) {
    return json::from_value_as<FocusFade>(v);
}
inline void serialize_focus_fade(ObjectWriter& object, const FocusFade& fade) {
    object.member("focusFade", fade);
}

[[nodiscard]] inline Result<AppMemorySettings> read_app_memory(json::Reader& r) {
    return json::read_as<AppMemorySettings>(r);
}
[[nodiscard]] inline Result<AppMemorySettings> app_memory_from_value(const json::Value& v) {
    return json::from_value_as<AppMemorySettings>(v);
}

}  // namespace corvane::settings
