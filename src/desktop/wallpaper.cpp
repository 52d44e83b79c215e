#include "desktop/wallpaper.h"

#include "platform/monitors.h"

namespace corvane::desktop {

std::optional<std::u16string> find_wallpaper_monitor_id(platform::DesktopWallpaper wallpaper, std::int32_t x,
                                                        std::int32_t y, std::int32_t width, std::int32_t height) {
    std::uint32_t count = 0;
    if (platform::get_monitor_device_path_count(wallpaper, count) != platform::s_ok) return std::nullopt;
    const platform::RectL wanted{x, y, x + width, y + height};
    for (std::uint32_t i = 0; i < count; ++i) {
        std::u16string id;
        if (platform::get_monitor_device_path_at(wallpaper, i, id) != platform::s_ok) continue;
        platform::RectL rect;
        if (platform::get_monitor_rect(wallpaper, id, rect) != platform::s_ok) continue;
        if (rect == wanted) return id;
    }
    return std::nullopt;
}

}  // namespace corvane::desktop
