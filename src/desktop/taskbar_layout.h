// The pure rules of the per-monitor taskbars: pixel sizes at a monitor's scale, a bar's thickness, the
// cells of its buttons, overflow and clock, the hit test, button texts, the stable button order over
// refreshes and the full-screen rule. No system access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/monitors.h"

namespace corvane::window_profiles {
struct WindowInfo;
}

namespace corvane::desktop {

// The scale a size is multiplied by: the given one when it is a positive finite number, else 1.0.
double effective_scale(double scale);
// round(k × scale), half away from zero, saturated to the 32-bit range.
std::int32_t scaled_px(double k, double scale);

// Thickness of a bar: round(height × scale), at most max(monitor height, 1) ÷ 3, at least 1.
std::int32_t taskbar_thickness(std::uint32_t height, double scale, std::int32_t monitor_height);

struct TaskbarCell {
    std::int32_t x = 0;
    std::int32_t width = 0;
    bool operator==(const TaskbarCell&) const = default;
};

// The contents of one bar, in pixels from its left edge.
struct TaskbarLayout {
    std::vector<TaskbarCell> cells;  // button i of the bar's list occupies cell i
    std::size_t hidden_count = 0;    // the last buttons, without a cell
    std::optional<TaskbarCell> overflow;
    std::optional<TaskbarCell> clock_cell;
    bool operator==(const TaskbarLayout&) const = default;
};

// Lays out `count` buttons on a bar `width` pixels wide. Sums are taken in 64 bits and saturate, so any
// count and width give a layout.
TaskbarLayout layout_taskbar_buttons(std::size_t count, std::int32_t width, double scale, bool clock);

enum class TaskbarHitKind { none, button, overflow, clock };
struct TaskbarHit {
    TaskbarHitKind kind = TaskbarHitKind::none;
    std::size_t index = 0;  // of the button
    bool operator==(const TaskbarHit&) const = default;
};

// What lies under x (from the bar's left edge); a cell's right edge belongs to what follows it.
TaskbarHit taskbar_hit_test(const TaskbarLayout& layout, std::int32_t x);

// One application window on a bar.
struct TaskbarButton {
    std::string exe;
    std::string title;
    platform::Hwnd hwnd = 0;
    bool minimized = false;
    bool topmost = false;
    bool operator==(const TaskbarButton&) const = default;
};

TaskbarButton taskbar_button_of(const window_profiles::WindowInfo& window);

// The title trimmed of white space; when empty, the program's file name without its trailing ".exe"
// suffixes.
std::string taskbar_button_label(const TaskbarButton& button);

// The bar's new list from its monitor's windows (z-order) and the handles of its last refresh: windows
// seen before keep their places, the others follow in z-order.
std::vector<TaskbarButton> order_taskbar_buttons(std::vector<TaskbarButton> group,
                                                 std::span<const platform::Hwnd> previous);

// Whether a full-screen window covers a monitor: the candidate (the foreground window's rectangle)
// contains it, or the walk from the top of the windows (z-order) finds a window that contains it before
// a window that is not topmost and only partly overlaps it.
bool taskbar_monitor_covered(const platform::RectL& monitor, const std::optional<platform::RectL>& candidate,
                             std::span<const window_profiles::WindowInfo> windows);

// The text shown in menus for a window: control characters removed, at most 80 characters, every "&"
// doubled.
std::string taskbar_menu_text(std::string_view label);

}  // namespace corvane::desktop
