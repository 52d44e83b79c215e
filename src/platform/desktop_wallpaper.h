// The desktop wallpaper as the shell's DesktopWallpaper COM object gives it (IDesktopWallpaper): the
// monitors it knows by their ids, each one's rectangle, and the image shown on each. COM is set up per
// thread (CoInitializeEx, CoUninitialize); the object belongs to the thread that made it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/geometry.h"

namespace corvane::platform {

inline constexpr std::int32_t s_false = 1;
inline constexpr std::int32_t rpc_e_changed_mode = static_cast<std::int32_t>(0x80010106);
inline constexpr std::int32_t rpc_e_wrong_thread = static_cast<std::int32_t>(0x8001010E);
inline constexpr std::int32_t co_e_notinitialized = static_cast<std::int32_t>(0x800401F0);
inline constexpr std::int32_t e_pointer = static_cast<std::int32_t>(0x80004003);

inline constexpr std::uint32_t coinit_apartmentthreaded = 0x2;
inline constexpr std::uint32_t coinit_disable_ole1dde = 0x4;

// CoInitializeEx on the calling thread: S_OK, S_FALSE (already initialised alike; still to be balanced
// by co_uninitialize) or a failure.
[[nodiscard]] std::int32_t co_initialize_ex(std::uint32_t flags);
void co_uninitialize();

// An IDesktopWallpaper interface pointer; 0 is none.
using DesktopWallpaper = std::uint64_t;

// CoCreateInstance of the DesktopWallpaper class for IDesktopWallpaper (CLSCTX_ALL, no outer object).
[[nodiscard]] std::int32_t create_desktop_wallpaper(DesktopWallpaper& out);
// IUnknown::Release.
void release_desktop_wallpaper(DesktopWallpaper wallpaper);

// IDesktopWallpaper::GetMonitorDevicePathCount.
[[nodiscard]] std::int32_t get_monitor_device_path_count(DesktopWallpaper wallpaper, std::uint32_t& count);
// IDesktopWallpaper::GetMonitorDevicePathAt: the monitor's id (the text Windows allocates, copied here).
[[nodiscard]] std::int32_t get_monitor_device_path_at(DesktopWallpaper wallpaper, std::uint32_t index,
                                                      std::u16string& monitor_id);
// IDesktopWallpaper::GetMonitorRECT; S_FALSE when the monitor is not part of the desktop.
[[nodiscard]] std::int32_t get_monitor_rect(DesktopWallpaper wallpaper, std::u16string_view monitor_id, RectL& rect);
// IDesktopWallpaper::GetWallpaper: the image file shown on the monitor; empty when it shows none.
[[nodiscard]] std::int32_t get_wallpaper(DesktopWallpaper wallpaper, std::u16string_view monitor_id,
                                         std::u16string& path);

}  // namespace corvane::platform
