// Operations on top-level windows of other programs: reading where a window is (its visible frame, its
// placement, title, class, monitor and program) and putting it somewhere else. Every feature that moves a
// window of another program goes through `move_window_to_rect`, `maximize_window` and
// `send_window_to_monitor`, so their failure texts are the same everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "display/monitor_info.h"
#include "display/monitor_numbering.h"
#include "platform/geometry.h"
#include "platform/monitors.h"
#include "platform/windows.h"
#include "result.h"
#include "settings/geometry.h"

namespace corvane::window_profiles {

struct WindowInfo;

inline constexpr std::string_view kWindowGone = "The window no longer exists";
inline constexpr std::string_view kWindowHung = "The window is not responding";
inline constexpr std::string_view kCannotReadPosition = "Cannot read window position";
inline constexpr std::string_view kCannotMove = "Cannot move window";
inline constexpr std::string_view kInvalidHandle = "Invalid window handle";
inline constexpr std::string_view kOwnWindow = "Tessaly windows cannot be targeted";

inline constexpr std::int32_t kAccessDeniedHresult = static_cast<std::int32_t>(0x80070005);

// GetWindowRect as edges, or none.
std::optional<platform::RectL> read_window_rect(platform::Hwnd hwnd);
// The visible frame the window manager reports; the outer rectangle when that read fails or reports a
// frame of no width.
std::optional<platform::RectL> read_frame_bounds(platform::Hwnd hwnd);
// The visible frame as x, y, w, h; none for a null handle or a closed window.
std::optional<settings::Rect> window_frame_rect(platform::Hwnd hwnd);
// GetWindowPlacement, or none.
std::optional<platform::WindowPlacement> read_placement(platform::Hwnd hwnd);
// What turns workspace coordinates of a placement into screen coordinates: the primary monitor's
// work-area offset, (0, 0) for tool windows.
platform::PointL workspace_offset(platform::Hwnd hwnd);
// The normal (restored) position in screen coordinates, or none.
std::optional<platform::RectL> placement_normal_rect(platform::Hwnd hwnd);
// The title, cut to 2047 UTF-16 units; empty when it cannot be read.
std::string read_window_title(platform::Hwnd hwnd);
// The class name; empty when it cannot be read.
std::string read_class_name(platform::Hwnd hwnd);
// GDI device name of the monitor nearest to the window; empty when it cannot be read.
std::string window_monitor_device(platform::Hwnd hwnd);
// Full image path of a process; none for id 0 or when it cannot be read.
std::optional<std::string> process_image_path(std::uint32_t pid);
// The file name of that path; none when there is no path.
std::optional<std::string> process_exe_name(std::uint32_t pid);

// "The window is not responding" for a hung window.
[[nodiscard]] Status check_not_hung(platform::Hwnd hwnd);
// The HRESULT of a failed call from its last error code.
std::int32_t hresult_from_last_error(std::uint32_t code);
// "<context>: <system message>", or "<context>: the window belongs to a program running as administrator"
// for access denied.
std::string window_os_error(std::string_view context, std::int32_t hresult);

// Puts the window's visible frame at `target` (restoring it first when it is minimised or maximised).
[[nodiscard]] Status move_window_to_rect(platform::Hwnd hwnd, const settings::Rect& target);
// Maximises the window without waiting for it.
[[nodiscard]] Status maximize_window(platform::Hwnd hwnd);
[[nodiscard]] Status move_window_to_rect_then_maximize(platform::Hwnd hwnd, const settings::Rect& target,
                                                       bool maximize);
// The handle when another program's live window; else "Invalid window handle", "The window no longer
// exists" or "Tessaly windows cannot be targeted".
[[nodiscard]] Result<platform::Hwnd> check_target_window(platform::Hwnd hwnd);

// The rect moved and shrunk into the area.
settings::Rect clamp_rect_to_area(const settings::Rect& rect, const settings::Rect& area);
// The rect carried in proportion from one work area to another (at least 100 x 100 where the area has
// room), then clamped into it.
settings::Rect map_rect_between_monitors(const settings::Rect& rect, const settings::Rect& from,
                                         const settings::Rect& to);
// The monitor whose GDI name the window names, else the one its rectangle lies on most; none only for an
// empty list.
std::optional<display::MonitorInfo> monitor_of_window(std::span<const display::MonitorInfo> monitors,
                                                      const WindowInfo& window);
settings::Rect work_area_of(const display::MonitorInfo& monitor);

// Moves the window to the target monitor keeping its place relative to the work area and its maximised
// state.
[[nodiscard]] Status send_window_to_monitor(platform::Hwnd hwnd, const display::MonitorInfo& target,
                                            const display::MonitorNumbering& numbering);

}  // namespace corvane::window_profiles
