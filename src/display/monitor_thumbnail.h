// Monitor thumbnails and identify: a small picture of what a monitor shows, taken from the screen or,
// when the screen cannot be captured or shows nothing, from the monitor's desktop wallpaper; and the
// page commands get_monitor_thumbnail and identify_monitors.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_row.h"
#include "display/display_state.h"
#include "display/monitor_numbering.h"
#include "display/thumbnail.h"
#include "result.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::display {

// How long a thumbnail waits for the wallpaper worker before it answers without a picture.
inline constexpr std::chrono::seconds kWallpaperWait{5};

// The answer of get_monitor_thumbnail; both empty when no picture was found.
struct ThumbnailAnswer {
    std::string dataUrl;
    std::string source;  // "screen" or "wallpaper"
    bool operator==(const ThumbnailAnswer&) const = default;
};

// The screen area (x, y, width, height) scaled to `size`, as RGB rows top to bottom; none when a GDI
// step fails. Every GDI object made is released on every path.
std::optional<std::vector<std::uint8_t>> capture_screen_area(std::int32_t x, std::int32_t y, std::int32_t width,
                                                             std::int32_t height, ThumbSize size);

// The image file Windows shows as wallpaper on the monitor with exactly this rectangle; none when COM,
// the wallpaper object or the monitor is not there, or it shows no wallpaper. Sets up COM on the calling
// thread and takes it down again.
std::optional<std::string> read_monitor_wallpaper(std::int32_t x, std::int32_t y, std::int32_t width,
                                                  std::int32_t height);

// The thumbnail of a wallpaper file at `size`: the file, 64 MiB at most, read a piece at a time by the
// decoder, its pixels scaled and encoded while they hold their share of `budget`. Errors: "Cannot read
// the wallpaper: {}", "The wallpaper file is too large to preview", those of encode_thumbnail.
[[nodiscard]] Result<ThumbnailAnswer> wallpaper_file_thumbnail(image::DecodeBudget& budget, const std::string& path,
                                                               ThumbSize size);

// The monitor's thumbnail `requested` pixels wide at most (see thumbnail_size): the screen, else the
// wallpaper (read on a "wallpaper-com" thread, waited for at most kWallpaperWait on the platform clock),
// else nothing. Errors: those of monitor_by_id and encode_thumbnail, "Cannot read the wallpaper: {}" and
// "The wallpaper file is too large to preview".
[[nodiscard]] Result<ThumbnailAnswer> get_monitor_thumbnail(DisplayState& display, std::string_view id,
                                                            std::uint32_t requested, const MonitorNumbering& numbering);

// Shows each monitor's number on it for a moment (the overlays are monitor control's): success, or why not.
using ShowMonitorNumbers = std::function<Status()>;

// The rows of get_monitor_thumbnail and identify_monitors; identify shows the numbers through
// `show_monitor_numbers`, which must be given (std::logic_error otherwise).
CommandRows thumbnail_command_rows(std::shared_ptr<store::AppState> state, std::shared_ptr<DisplayState> display,
                                   ShowMonitorNumbers show_monitor_numbers);

}  // namespace corvane::display
