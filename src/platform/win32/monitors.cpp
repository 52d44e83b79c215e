// The monitors of the desktop as GDI sees them: EnumDisplayMonitors, GetMonitorInfoW, MonitorFromPoint,
// MonitorFromRect, MonitorFromWindow, and GetDpiForMonitor (shcore.dll, looked up at first use).
#include "platform/monitors.h"

#include "platform/win32/win.h"

namespace corvane::platform {
namespace {

HMONITOR monitor_of(Hmonitor m) {
    return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(m));
}

Hmonitor handle_value(HMONITOR m) {
    return static_cast<Hmonitor>(reinterpret_cast<std::uintptr_t>(m));
}

// This is the EnumDisplayMonitors callback. Its LPARAM carries the vector from
// enum_display_monitors, and returning TRUE keeps the enumeration going through every monitor.
BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    reinterpret_cast<std::vector<Hmonitor>*>(list)->push_back(handle_value(monitor));
    return TRUE;
}

}  // namespace

// The result of the enumeration is not checked: the vector holds whatever monitors the callback
// received, and it is empty if none were reported.
std::vector<Hmonitor> enum_display_monitors() {
    std::vector<Hmonitor> out;
    ::EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&out));
    return out;
}

// cbSize tells which form the caller wants. Only the sizes of MONITORINFO and MONITORINFOEXW are
// accepted; any other size returns false without calling the API. With the smaller size the device
// name is neither asked for nor touched.
bool get_monitor_info(Hmonitor monitor, MonitorInfoEx& info) {
    if (info.cbSize != sizeof(MONITORINFO) && info.cbSize != sizeof(MONITORINFOEXW)) return false;
    MONITORINFOEXW mi{};
    mi.cbSize = info.cbSize;
    if (!::GetMonitorInfoW(monitor_of(monitor), &mi)) return false;
    info.rcMonitor = RectL{mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom};
    info.rcWork = RectL{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom};
    info.dwFlags = mi.dwFlags;
    if (info.cbSize == sizeof(MONITORINFOEXW)) {
        // Clearing the name first keeps it terminated, even when a device name fills the whole
        // array.
        info.szDevice.fill(u'\0');
        for (std::size_t i = 0; i + 1 < info.szDevice.size() && mi.szDevice[i]; ++i)
            info.szDevice[i] = static_cast<char16_t>(mi.szDevice[i]);
    }
    return true;
}

// `flags` are the MONITOR_DEFAULTTO* values, passed through unchanged. With MONITOR_DEFAULTTONULL,
// a point that lies on no monitor gives a handle of 0.
Hmonitor monitor_from_point(PointL point, std::uint32_t flags) {
    return handle_value(::MonitorFromPoint(POINT{point.x, point.y}, flags));
}

Hmonitor monitor_from_rect(const RectL& rect, std::uint32_t flags) {
    const RECT r{rect.left, rect.top, rect.right, rect.bottom};
    return handle_value(::MonitorFromRect(&r, flags));
}

Hmonitor monitor_from_window(Hwnd window, std::uint32_t flags) {
    return handle_value(::MonitorFromWindow(reinterpret_cast<HWND>(static_cast<std::intptr_t>(window)), flags));
}

std::int32_t get_dpi_for_monitor(Hmonitor monitor, std::uint32_t dpi_type, std::uint32_t& dpi_x,
                                 std::uint32_t& dpi_y) {
    using Fn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    // The lookup runs once, on the first call, in a thread-safe static initializer. shcore.dll is
    // loaded only from System32 and is never freed here, so the cached pointer stays valid.
    static const Fn fn = [] {
        HMODULE shcore = ::LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return shcore ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")))
                      : nullptr;
    }();
    // Without the export the result is not-implemented, and dpi_x and dpi_y are left as they were.
    if (!fn) return win32::kNotImplementedHresult;
    UINT x = 0, y = 0;
    const HRESULT hr = fn(monitor_of(monitor), static_cast<int>(dpi_type), &x, &y);
    // The outputs are written only for a successful HRESULT; the HRESULT itself is returned in
    // every case.
    if (SUCCEEDED(hr)) {
        dpi_x = x;
        dpi_y = y;
    }
    return hr;
}

}  // namespace corvane::platform
