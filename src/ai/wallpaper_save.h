// The save step of generated wallpapers: the picture decoded once (refused from its header when a side
// is over 8192 pixels), each monitor's part cut out, resized to the monitor with the Lanczos filter and
// written as "ai-{set}-{number}.jpg" into the wallpaper folder, with a small JPEG preview for the page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ai/wallpaper_cut.h"
#include "image/decode_budget.h"
#include "json/value.h"
#include "result.h"

namespace corvane::ai {

inline constexpr std::uint32_t kMaxGeneratedSide = 8192;
inline constexpr int kWallpaperQuality = 92;
inline constexpr int kThumbQuality = 80;
inline constexpr std::uint32_t kThumbWidth = 360;

// One saved picture; the path stays on this side, the page gets the rest.
struct SavedImage {
    std::string monitorId;
    std::uint32_t index = 0;
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string thumb;  // "data:image/jpeg;base64,..."
    std::string path;
};

// LOCALAPPDATA (else the temporary folder) joined with Corvane\wallpapers\ai; made with its parents.
// Fails with "Cannot create the wallpaper folder: {}".
[[nodiscard]] Result<std::string> make_wallpaper_folder();

// The picture's file for each job in order. The picture's growing share grows, before the pixels are
// made, to hold the decode beside the bytes and then what the jobs hold beside the pixels: the largest
// job's resized copies and encoded files, and every job's preview. The bytes go once decoded. Errors:
// "The generated image could not be read", "The generated image is too large", the folder's, "Cannot
// encode the wallpaper: {}", "Cannot save the wallpaper: {}"; the first failing job ends the step and
// files written before it stay.
[[nodiscard]] Result<std::vector<SavedImage>> save_generated_wallpaper(image::HeldBytes picture,
                                                                       const std::vector<MonitorImageJob>& jobs,
                                                                       std::string_view set_id);
// The same for bytes not yet held: a copy of them is held under a growing share of `budget`.
[[nodiscard]] Result<std::vector<SavedImage>> save_generated_wallpaper(image::DecodeBudget& budget,
                                                                       std::string_view bytes,
                                                                       const std::vector<MonitorImageJob>& jobs,
                                                                       std::string_view set_id);

// {"monitorId", "index", "name", "width", "height", "thumb"}: what the page sees of a saved picture.
json::Value generated_image_json(const SavedImage& image);

}  // namespace corvane::ai
