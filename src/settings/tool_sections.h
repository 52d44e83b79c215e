// The settings sections of the window tools and of app position memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/record.h"

namespace corvane::settings {

// "moveNextMonitor", "toggleTopmost", "maximizeSpan", as a new list.
[[nodiscard]] std::vector<std::string> default_title_buttons();

// gap is unsigned and starts at 0.
struct SnapSettings {
    std::uint32_t gap = 0;
    bool operator==(const SnapSettings&) const = default;
};

// enabled starts false and modifier is a text that starts as "shift".
struct EdgeSnap {
    bool enabled = false;
    std::string modifier = "shift";
    bool operator==(const EdgeSnap&) const = default;
};

// buttons starts as a fresh copy of the three default button names; exclude starts empty; size
// starts at 20.
struct TitleButtons {
    bool enabled = false;
    std::vector<std::string> buttons = default_title_buttons();
    std::vector<std::string> exclude;
    std::uint32_t size = 20;
    bool operator==(const TitleButtons&) const = default;
};

// The defaulted == compares all three flags, so any changed flag makes two sections unequal.
struct CursorSettings {
    bool wrap = false;
    bool lockHotkeyEnabled = true;
    bool stickyEdgeFix = false;
    bool operator==(const CursorSettings&) const = default;
};

// opacity is a double starting at 0.5, the only fractional field among these sections.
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

// Returns EdgeSnap{}, the starting value of Settings::edgeSnap.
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
