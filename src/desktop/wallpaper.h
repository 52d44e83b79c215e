// The desktop wallpaper per monitor, through the shell's DesktopWallpaper object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/desktop_wallpaper.h"

namespace corvane::desktop {

// The wallpaper object's id of the first monitor whose rectangle is exactly (x, y, width, height); a
// monitor whose id or rectangle cannot be read is passed over. None when no monitor matches or the count
// cannot be read. Only on a thread that has set up COM.
std::optional<std::u16string> find_wallpaper_monitor_id(platform::DesktopWallpaper wallpaper, std::int32_t x,
                                                        std::int32_t y, std::int32_t width, std::int32_t height);

}  // namespace corvane::desktop
