// A program's icon as a PNG data URL, for the app picker, the restore preview and the window switcher;
// answers, failures included, are cached by program path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "window_profiles/window_profiles_state.h"

namespace corvane::window_profiles {

// The cache holds at most this many answers; it is emptied whole when full.
inline constexpr std::size_t kIconCacheSize = 256;

// "data:image/png;base64,..." of the program's large icon, or the empty text when the path is empty or
// no icon can be made.
std::string app_icon_png(IconCache& cache, std::string_view path);

// Straight RGBA pixels from an icon's 32-bit colour rows (blue, green, red, alpha) and its mask rows:
// the colour's own alpha when any pixel has some, else opaque where the mask is dark. "Invalid icon
// buffer" when the colour rows are short.
[[nodiscard]] Result<std::vector<std::uint8_t>> icon_rgba(std::uint32_t width, std::uint32_t height,
                                                          const std::vector<std::uint8_t>& color,
                                                          const std::vector<std::uint8_t>* mask);
// "data:image/png;base64,..." of RGBA pixels.
[[nodiscard]] Result<std::string> encode_icon_png(std::uint32_t width, std::uint32_t height,
                                                  const std::vector<std::uint8_t>& rgba);

}  // namespace corvane::window_profiles
