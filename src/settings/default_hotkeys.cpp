/*
 * Keeps the default accelerator of each action as a fixed table of 42 id and text pairs in
 * action-table order, 14 of them empty. It copies that table into a fresh std::map on every call,
 * so callers may change the result freely.
 */
#include "settings/default_hotkeys.h"

#include <array>
#include <string_view>
#include <utility>

namespace corvane::settings {
namespace {

// In the order of the action table.
constexpr std::array<std::pair<std::string_view, std::string_view>, 42> table{{
    {"moveNextMonitor", "Ctrl+Alt+Right"},
    {"movePrevMonitor", "Ctrl+Alt+Left"},
    {"maximizeSpan", "Ctrl+Alt+Shift+Enter"},
    {"maximize", "Ctrl+Alt+Enter"},
    {"minimize", ""},
    {"center", "Ctrl+Alt+Numpad5"},
    {"snapLeft", "Ctrl+Alt+Numpad4"},
    {"snapRight", "Ctrl+Alt+Numpad6"},
    {"snapTop", "Ctrl+Alt+Numpad8"},
    {"snapBottom", "Ctrl+Alt+Numpad2"},
    {"snapTopLeft", "Ctrl+Alt+Numpad7"},
    {"snapTopRight", "Ctrl+Alt+Numpad9"},
    {"snapBottomLeft", "Ctrl+Alt+Numpad1"},
    {"snapBottomRight", "Ctrl+Alt+Numpad3"},
    {"snapLeftThird", ""},
    {"snapCenterThird", ""},
    {"snapRightThird", ""},
    {"snapLeftTwoThirds", ""},
    {"snapRightTwoThirds", ""},
    {"zoneNext", "Ctrl+Alt+PageDown"},
    {"zonePrev", "Ctrl+Alt+PageUp"},
    {"toggleTopmost", "Ctrl+Alt+T"},
    {"gatherWindows", "Ctrl+Alt+G"},
    {"minimizeOthersOnMonitor", ""},
    {"cursorNextMonitor", "Ctrl+Alt+M"},
    {"cursorLock", ""},
    {"identifyMonitors", "Ctrl+Alt+I"},
    {"toggleFocusFade", "Ctrl+Alt+F"},
    {"blackoutOthers", ""},
    {"brightnessUp", "Ctrl+Alt+Shift+PageUp"},
    {"brightnessDown", "Ctrl+Alt+Shift+PageDown"},
    {"nextWallpaper", "Ctrl+Alt+W"},
    {"openApp", ""},
    {"openPalette", "Ctrl+Alt+Space"},
    {"toggleMonitorOff", ""},
    {"swapMonitorWindows", ""},
    {"showHotkeys", "Ctrl+Alt+Slash"},
    {"monitorSwitcher", "Alt+Backquote"},
    {"resetDimming", "Ctrl+Alt+Shift+0"},
    {"brightnessPanel", "Ctrl+Alt+B"},
    {"desktopIconsSave", ""},
    {"desktopIconsRestore", ""},
}};

}  // namespace

// The returned map is ordered by id, not by table position: brightnessDown comes before
// brightnessUp, although the table lists brightnessUp first.
std::map<std::string, std::string> default_hotkeys() {
    std::map<std::string, std::string> map;
    // The ids in the table are distinct, so the map ends with 42 entries, and an entry with an
    // empty accelerator is still added; were an id repeated, emplace would keep the first. The
    // array size must equal the entry count: one entry too many fails to compile, while one too
    // few leaves a trailing pair of empty views that becomes an entry with an empty id.
    for (const auto& [id, accelerator] : table)
        map.emplace(id, accelerator);
    return map;
}

}  // namespace corvane::settings
