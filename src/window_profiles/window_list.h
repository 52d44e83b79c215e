// The application windows that are open now: the record of one live top-level window, the filtered
// listing that restores, captures and every window feature use, and the programs whose windows other
// virtual desktops hide.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/monitors.h"

namespace corvane::window_profiles {

inline constexpr std::size_t kMaxListedWindows = 2000;

struct WindowInfo {
    std::string title;
    std::string exe;      // file name of the program, letter case as the path has it; empty when unknown
    std::string exePath;  // empty when it cannot be read
    std::string className;
    std::string monitor;  // GDI name of the nearest monitor; empty when unknown
    platform::Hwnd hwnd = 0;
    // The visible frame; for a minimised window its normal position.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool minimized = false;
    bool maximized = false;
    bool topmost = false;
    bool operator==(const WindowInfo&) const = default;
};

// None for a null handle, a closed window, or one whose rectangle cannot be read.
std::optional<WindowInfo> read_window_info(platform::Hwnd hwnd);
// Every top-level window, front to back.
std::vector<platform::Hwnd> list_top_level_windows();
// Visible, unowned (or app-window), uncloaked windows of other programs with a title, front to back,
// without the desktop and the taskbars; at most 2000.
std::vector<WindowInfo> list_app_windows();
bool is_window_cloaked(platform::Hwnd hwnd);
// (handle, process id) of visible, cloaked windows of other programs; at most 2000.
std::vector<std::pair<platform::Hwnd, std::uint32_t>> list_cloaked_windows();
// File names of the programs with cloaked windows, sorted, without repeats.
std::vector<std::string> exes_on_other_desktops();

// One row of the running programs.
struct RunningApp {
    std::string exe;  // trimmed, ASCII lower case
    std::uint32_t windows = 0;
    std::string icon;
    std::string exePath;  // where the icon comes from; not sent
};
// The programs with windows, most windows first then by name, at most 80; icons left empty.
std::vector<RunningApp> running_apps(const std::vector<WindowInfo>& windows);

}  // namespace corvane::window_profiles
