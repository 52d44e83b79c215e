/*
 * Reads where another program's top-level window is and puts it somewhere else, through thin
 * wrappers over the platform calls. Reads come in layers: `read_frame_bounds` prefers the visible
 * frame and falls back to `read_window_rect`, and `placement_normal_rect` shifts workspace
 * coordinates by `workspace_offset`. Moves go `send_window_to_monitor` →
 * `map_rect_between_monitors` → `move_window_to_rect_then_maximize` → `move_window_to_rect`. Each
 * failure comes back as one of the header's fixed texts, or as `window_os_error` built from the
 * last error code.
 */
#include "window_profiles/windows_ops.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "display/monitors.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/utf16.h"
#include "window_profiles/window_list.h"

namespace corvane::window_profiles {

namespace {

constexpr std::size_t kTitleUnits = 2048;
constexpr std::size_t kClassUnits = 256;

settings::Rect rect_of(const platform::RectL& r) {
    // Turns the edge form (left, top, right, bottom) into x, y, w, h, e.g. edges 10, 20, 110, 70
    // give {10, 20, 100, 50}.
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

}  // namespace

std::optional<platform::RectL> read_window_rect(platform::Hwnd hwnd) {
    platform::RectL r;
    if (!platform::get_window_rect(hwnd, r)) return std::nullopt;
    return r;
}

std::optional<platform::RectL> read_frame_bounds(platform::Hwnd hwnd) {
    platform::RectL r;
    // Only the width is tested: old programs report a frame of no width when the window manager does
    // not draw their frame.
    if (platform::dwm_get_extended_frame_bounds(hwnd, r) == 0 && r.right > r.left) return r;
    return read_window_rect(hwnd);
}

std::optional<settings::Rect> window_frame_rect(platform::Hwnd hwnd) {
    // The handle is checked before any read, so a zero or closed handle gives none rather than a
    // failed call.
    if (hwnd == 0 || !platform::is_window(hwnd)) return std::nullopt;
    auto f = read_frame_bounds(hwnd);
    if (!f) return std::nullopt;
    return rect_of(*f);
}

std::optional<platform::WindowPlacement> read_placement(platform::Hwnd hwnd) {
    platform::WindowPlacement p;
    p.length = 44;
    if (!platform::get_window_placement(hwnd, p)) return std::nullopt;
    return p;
}

platform::PointL workspace_offset(platform::Hwnd hwnd) {
    const auto ex = static_cast<std::uint64_t>(platform::get_window_long_ptr(hwnd, platform::gwl_exstyle));
    // Tool windows get no offset; their placement is taken as screen coordinates already.
    if (ex & platform::ws_ex_toolwindow) return {};
    // The point (0, 0) lies on the primary monitor. The offset is its work area's corner less its
    // monitor's corner, e.g. a 48 px taskbar on the left gives (48, 0).
    const platform::Hmonitor primary = platform::monitor_from_point({0, 0}, platform::monitor_defaulttoprimary);
    platform::MonitorInfoEx info;
    if (!platform::get_monitor_info(primary, info)) return {};
    return {info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top};
}

std::optional<platform::RectL> placement_normal_rect(platform::Hwnd hwnd) {
    auto p = read_placement(hwnd);
    if (!p) return std::nullopt;
    const platform::PointL o = workspace_offset(hwnd);
    platform::RectL r = p->rcNormalPosition;
    return platform::RectL{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
}

std::string read_window_title(platform::Hwnd hwnd) {
    const int length = platform::get_window_text_length(hwnd);
    if (length <= 0) return {};
    // One unit more than the reported length leaves room for the terminator, capped at
    // kTitleUnits, so a longer title is cut.
    std::vector<char16_t> buffer(std::min<std::size_t>(static_cast<std::size_t>(length) + 1, kTitleUnits));
    const int copied = platform::get_window_text(hwnd, buffer);
    // The copied count is kept within 0 and the buffer size, so a failed call (negative) gives an
    // empty title and no read runs past the buffer.
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(std::max(copied, 0)), buffer.size());
    return platform::utf8_from_utf16(std::u16string_view(buffer.data(), n));
}

std::string read_class_name(platform::Hwnd hwnd) {
    std::vector<char16_t> buffer(kClassUnits);
    const int copied = platform::get_class_name(hwnd, buffer);
    // Same bounds as the title: a negative count gives an empty name, and names are limited to
    // kClassUnits units.
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(std::max(copied, 0)), buffer.size());
    return platform::utf8_from_utf16(std::u16string_view(buffer.data(), n));
}

std::string window_monitor_device(platform::Hwnd hwnd) {
    const platform::Hmonitor m = platform::monitor_from_window(hwnd, platform::monitor_defaulttonearest);
    platform::MonitorInfoEx info;
    if (!platform::get_monitor_info(m, info)) return {};
    // The device name is a fixed array; only the part before the first NUL is converted.
    return platform::utf8_from_utf16(platform::until_nul(info.szDevice));
}

std::optional<std::string> process_image_path(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    auto path = platform::process_image_path(pid);
    if (!path) return std::nullopt;
    return *path;
}

std::optional<std::string> process_exe_name(std::uint32_t pid) {
    auto path = process_image_path(pid);
    if (!path) return std::nullopt;
    // Both separators are accepted; a path with neither is returned whole.
    const auto cut = path->find_last_of("\\/");
    return cut == std::string::npos ? *path : path->substr(cut + 1);
}

Status check_not_hung(platform::Hwnd hwnd) {
    if (platform::is_hung_app_window(hwnd)) return std::unexpected(std::string(kWindowHung));
    return {};
}

std::int32_t hresult_from_last_error(std::uint32_t code) {
    const auto c = static_cast<std::int32_t>(code);
    // Zero and negative values pass unchanged: zero stays success and a negative value is already
    // an HRESULT.
    if (c <= 0) return c;
    // The low 16 bits go into the Win32 facility, e.g. code 5 gives 0x80070005, which is
    // kAccessDeniedHresult.
    return static_cast<std::int32_t>(0x80070000u | (code & 0xFFFFu));
}

std::string window_os_error(std::string_view context, std::int32_t hresult) {
    if (hresult == kAccessDeniedHresult)
        return std::string(context) + ": the window belongs to a program running as administrator";
    const auto hr = static_cast<std::uint32_t>(hresult);
    // Win32 codes wrapped in an HRESULT carry the system's message of the plain code.
    const std::uint32_t code = (hr & 0xFFFF0000u) == 0x80070000u ? (hr & 0xFFFFu) : hr;
    std::string message = platform::os_error_message(code);
    // System messages end in a line break, which would otherwise sit inside the joined text.
    while (!message.empty() && (message.back() == ' ' || message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '\t'))
        message.pop_back();
    return std::string(context) + ": " + message;
}

Status move_window_to_rect(platform::Hwnd hwnd, const settings::Rect& target) {
    if (hwnd == 0 || !platform::is_window(hwnd)) return std::unexpected(std::string(kWindowGone));
    if (auto s = check_not_hung(hwnd); !s) return s;
    // A maximised or minimised window is restored first so that the move acts on its normal
    // rectangle.
    if (platform::is_zoomed(hwnd) || platform::is_iconic(hwnd)) platform::show_window(hwnd, platform::sw_restore);
    // Two passes: the first move can change the invisible borders (a move to a monitor of another DPI),
    // so the second corrects for the borders the window has there.
    for (int pass = 0; pass < 2; ++pass) {
        auto outer = read_window_rect(hwnd);
        auto frame = read_frame_bounds(hwnd);
        if (!outer || !frame) return std::unexpected(std::string(kCannotReadPosition));
        // Stops as soon as the frame matches, so the second pass usually ends here; after two
        // passes it reports success without a further check.
        if (rect_of(*frame) == target) return {};
        // Each border is the gap between the outer rectangle and the visible frame, never below
        // zero. E.g. outer left 100 and frame left 107 give 7, and target x 200 becomes outer x
        // 193.
        const std::int32_t left = std::max(0, frame->left - outer->left);
        const std::int32_t top = std::max(0, frame->top - outer->top);
        const std::int32_t right = std::max(0, outer->right - frame->right);
        const std::int32_t bottom = std::max(0, outer->bottom - frame->bottom);
        const platform::WinCall call = platform::set_window_pos(
            hwnd, 0, target.x - left, target.y - top, target.w + left + right, target.h + top + bottom,
            platform::swp_nozorder | platform::swp_noactivate | platform::swp_noownerzorder);
        // The failure carries the last error of the call, turned into an HRESULT so that access
        // denied gets its own text.
        if (!call) return std::unexpected(window_os_error(kCannotMove, hresult_from_last_error(call.error)));
    }
    return {};
}

Status maximize_window(platform::Hwnd hwnd) {
    if (auto s = check_not_hung(hwnd); !s) return s;
    // The asynchronous call returns at once even when the target's thread is slow.
    platform::show_window_async(hwnd, platform::sw_showmaximized);
    return {};
}

Status move_window_to_rect_then_maximize(platform::Hwnd hwnd, const settings::Rect& target, bool maximize) {
    // The move comes first, so the window maximises from the monitor the target lies on; a failed
    // move skips the maximise.
    if (auto s = move_window_to_rect(hwnd, target); !s) return s;
    if (maximize) return maximize_window(hwnd);
    return {};
}

Result<platform::Hwnd> check_target_window(platform::Hwnd hwnd) {
    if (hwnd == 0) return std::unexpected(std::string(kInvalidHandle));
    if (!platform::is_window(hwnd)) return std::unexpected(std::string(kWindowGone));
    std::uint32_t pid = 0;
    platform::get_window_thread_process_id(hwnd, &pid);
    // Windows of this process are refused.
    if (pid == platform::current_process_id()) return std::unexpected(std::string(kOwnWindow));
    return hwnd;
}

settings::Rect clamp_rect_to_area(const settings::Rect& r, const settings::Rect& a) {
    // Size is shrunk to the area first; the position is then limited so the shrunk rect fits, in
    // 64 bits so x + w cannot overflow. E.g. r {1900, 100, 400, 300} in {0, 0, 1920, 1080} gives x
    // = min(1900, 1520) = 1520.
    const std::int32_t w = std::min(r.w, a.w);
    const std::int32_t h = std::min(r.h, a.h);
    std::int64_t x = std::min<std::int64_t>(r.x, std::int64_t{a.x} + a.w - w);
    x = std::max<std::int64_t>(x, a.x);
    std::int64_t y = std::min<std::int64_t>(r.y, std::int64_t{a.y} + a.h - h);
    y = std::max<std::int64_t>(y, a.y);
    return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), w, h};
}

namespace {

std::int32_t round_to_pixels(double v) {
    // NaN becomes 0 and values beyond the int32 range saturate, so the cast never sees an
    // out-of-range double.
    if (std::isnan(v)) return 0;
    v = std::round(v);  // halves away from zero
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

std::int32_t limit_size(std::int32_t v, std::int32_t area) {
    // Sizes below 100 become 100, then no more than the area. E.g. area 1000 and v 40 give 100;
    // area 80 and v 50 give 80.
    const std::int32_t low = std::min(100, area);
    if (v < low) v = 100;
    return std::min(v, area);
}

}  // namespace

settings::Rect map_rect_between_monitors(const settings::Rect& r, const settings::Rect& f, const settings::Rect& t) {
    // A source area narrower or shorter than 2 px is divided by 1 instead, so there is no division
    // by zero.
    const double sw = f.w < 2 ? 1.0 : static_cast<double>(f.w);
    const double sh = f.h < 2 ? 1.0 : static_cast<double>(f.h);
    settings::Rect out;
    // Size and offset scale by the ratio of the areas. E.g. r {100, 50, 800, 600} from {0, 0,
    // 1920, 1040} to {1920, 0, 2560, 1400} gives w 1067 and x 133 + 1920 = 2053.
    out.w = round_to_pixels(r.w / sw * t.w);
    out.h = round_to_pixels(r.h / sh * t.h);
    out.x = round_to_pixels((static_cast<double>(r.x) - f.x) / sw * t.w + t.x);
    out.y = round_to_pixels((static_cast<double>(r.y) - f.y) / sh * t.h + t.y);
    out.w = limit_size(out.w, t.w);
    out.h = limit_size(out.h, t.h);
    return clamp_rect_to_area(out, t);
}

settings::Rect work_area_of(const display::MonitorInfo& m) {
    return {m.workX, m.workY, m.workWidth, m.workHeight};
}

std::optional<display::MonitorInfo> monitor_of_window(std::span<const display::MonitorInfo> monitors,
                                                      const WindowInfo& window) {
    // A match by monitor id wins; otherwise the monitor is chosen by the window's rectangle.
    for (const display::MonitorInfo& m : monitors)
        if (m.id == window.monitor) return m;
    return display::monitor_for_rect(monitors, {window.x, window.y, window.width, window.height});
}

Status send_window_to_monitor(platform::Hwnd hwnd, const display::MonitorInfo& target,
                              const display::MonitorNumbering& numbering) {
    auto info = read_window_info(hwnd);
    if (!info) return std::unexpected(std::string(kWindowGone));
    // Monitors are listed afresh, so the source is looked up in the current layout.
    const std::vector<display::MonitorInfo> monitors = display::enumerate_monitors(numbering);
    const auto source = monitor_of_window(monitors, *info);
    const settings::Rect to = work_area_of(target);
    // With no source monitor both areas are the target's, so the mapping only sizes and clamps the
    // rect into the target.
    const settings::Rect from = source ? work_area_of(*source) : to;
    const settings::Rect r =
        map_rect_between_monitors({info->x, info->y, info->width, info->height}, from, to);
    // The window's maximised state is put back after the move.
    return move_window_to_rect_then_maximize(hwnd, r, info->maximized);
}

}  // namespace corvane::window_profiles
