// The desktop wallpaper over COM: CoInitializeEx, CoUninitialize, CoCreateInstance of the DesktopWallpaper
// class for IDesktopWallpaper, its GetMonitorDevicePathCount, GetMonitorDevicePathAt, GetMonitorRECT,
// GetWallpaper, GetPosition, SetPosition and SetWallpaper, and Release. Texts the object allocates are
// copied and freed with CoTaskMemFree.
#include "platform/desktop_wallpaper.h"

#include "platform/win32/win.h"

#include <objbase.h>
#include <shobjidl.h>

namespace corvane::platform {
namespace {

// Used as the class id for CoCreateInstance in create_desktop_wallpaper.
constexpr GUID kDesktopWallpaperClass = {0xC2CF3110, 0x460E, 0x4FC1, {0xB9, 0xD0, 0x8A, 0x1C, 0x0C, 0x9C, 0xC4, 0xBD}};

// The 64-bit handle value is the raw interface pointer; no reference is added or taken here.
IDesktopWallpaper* object_of(DesktopWallpaper w) {
    return reinterpret_cast<IDesktopWallpaper*>(static_cast<std::uintptr_t>(w));
}

// A text the object allocated, copied out and freed.
std::u16string take_text(LPWSTR text) {
    // The text is copied up to its terminator and freed here, so callers free it even when the
    // call that gave it failed.
    if (!text) return {};
    std::u16string out(reinterpret_cast<const char16_t*>(text));
    ::CoTaskMemFree(text);
    return out;
}

// A unit-for-unit copy into wchar_t, which is 16-bit on Windows.
std::wstring wide_of(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

}  // namespace

// The result goes back unchanged, S_FALSE and a changed-mode failure included; the caller pairs a
// successful call with co_uninitialize on the same thread.
std::int32_t co_initialize_ex(std::uint32_t flags) {
    return ::CoInitializeEx(nullptr, flags);
}

void co_uninitialize() {
    ::CoUninitialize();
}

std::int32_t create_desktop_wallpaper(DesktopWallpaper& out) {
    // out is cleared first, so every failure leaves 0; a success that still gave no pointer is
    // turned into E_POINTER.
    out = 0;
    IDesktopWallpaper* w = nullptr;
    const HRESULT hr = ::CoCreateInstance(kDesktopWallpaperClass, nullptr, CLSCTX_ALL, __uuidof(IDesktopWallpaper),
                                          reinterpret_cast<void**>(&w));
    if (FAILED(hr)) return hr;
    if (!w) return E_POINTER;
    out = static_cast<DesktopWallpaper>(reinterpret_cast<std::uintptr_t>(w));
    return hr;
}

void release_desktop_wallpaper(DesktopWallpaper wallpaper) {
    if (wallpaper) object_of(wallpaper)->Release();
}

std::int32_t get_monitor_device_path_count(DesktopWallpaper wallpaper, std::uint32_t& count) {
    if (!wallpaper) return E_POINTER;
    UINT n = 0;
    const HRESULT hr = object_of(wallpaper)->GetMonitorDevicePathCount(&n);
    // count is written only on success and keeps the caller's value otherwise.
    if (SUCCEEDED(hr)) count = n;
    return hr;
}

std::int32_t get_monitor_device_path_at(DesktopWallpaper wallpaper, std::uint32_t index, std::u16string& monitor_id) {
    if (!wallpaper) return E_POINTER;
    LPWSTR id = nullptr;
    const HRESULT hr = object_of(wallpaper)->GetMonitorDevicePathAt(index, &id);
    // Any text given is freed even on failure; monitor_id changes only on success.
    std::u16string text = take_text(id);
    if (SUCCEEDED(hr)) monitor_id = std::move(text);
    return hr;
}

std::int32_t get_monitor_rect(DesktopWallpaper wallpaper, std::u16string_view monitor_id, RectL& rect) {
    if (!wallpaper) return E_POINTER;
    RECT r{};
    const HRESULT hr = object_of(wallpaper)->GetMonitorRECT(wide_of(monitor_id).c_str(), &r);
    if (SUCCEEDED(hr)) rect = RectL{r.left, r.top, r.right, r.bottom};
    return hr;
}

std::int32_t get_wallpaper(DesktopWallpaper wallpaper, std::u16string_view monitor_id, std::u16string& path) {
    if (!wallpaper) return E_POINTER;
    LPWSTR text = nullptr;
    const HRESULT hr = object_of(wallpaper)->GetWallpaper(wide_of(monitor_id).c_str(), &text);
    std::u16string shown = take_text(text);
    if (SUCCEEDED(hr)) path = std::move(shown);
    return hr;
}

std::int32_t get_position(DesktopWallpaper wallpaper, std::uint32_t& position) {
    if (!wallpaper) return E_POINTER;
    // p is preset, but position is written only when GetPosition succeeds.
    DESKTOP_WALLPAPER_POSITION p = DWPOS_CENTER;
    const HRESULT hr = object_of(wallpaper)->GetPosition(&p);
    if (SUCCEEDED(hr)) position = static_cast<std::uint32_t>(p);
    return hr;
}

std::int32_t set_position(DesktopWallpaper wallpaper, std::uint32_t position) {
    if (!wallpaper) return E_POINTER;
    // The value is cast to the position enumeration without a range check.
    return object_of(wallpaper)->SetPosition(static_cast<DESKTOP_WALLPAPER_POSITION>(position));
}

std::int32_t set_wallpaper(DesktopWallpaper wallpaper, std::optional<std::u16string_view> monitor_id,
                           std::u16string_view path) {
    if (!wallpaper) return E_POINTER;
    // A missing monitor id is sent as null, while an empty view sends ""; id is kept in a local so
    // its buffer outlives the call.
    const std::wstring id = monitor_id ? wide_of(*monitor_id) : std::wstring();
    return object_of(wallpaper)->SetWallpaper(monitor_id ? id.c_str() : nullptr, wide_of(path).c_str());
}

}  // namespace corvane::platform
