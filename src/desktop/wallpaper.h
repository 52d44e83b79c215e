// The desktop wallpaper per monitor, through the shell's DesktopWallpaper object: pictures and fit set on a
// worker thread of their own, recorded in the settings; the slideshow that steps through a folder of
// pictures; and the page commands set_wallpaper, set_wallpaper_fit and next_wallpaper.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "command_row.h"
#include "platform/desktop_wallpaper.h"
#include "platform/fs.h"
#include "result.h"
#include "settings/geometry.h"
#include "store/detached.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::desktop {

// How long a caller waits for the wallpaper worker before it gives up on it.
inline constexpr std::chrono::seconds kWallpaperWorkerWait{15};
// How often the slideshow thread looks whether a slide is due.
inline constexpr std::chrono::seconds kSlideshowTick{10};
// Entries of a slideshow folder looked at, at most (skipped ones count too).
inline constexpr std::size_t kSlideshowEntryLimit = 10'000;

// The pictures of the slideshow in slideshow order and the next one to show. Guarded by the settings lock
// of the application state, as the picks must not interleave with each other.
struct SlideshowState {
    std::string folder;
    std::vector<std::string> sorted;  // the pictures the list was built from, sorted
    std::vector<std::string> images;
    std::uint64_t cursor = 0;
};

struct WallpaperState {
    SlideshowState slideshow;  // under AppState::settings_mutex
    // Unix seconds of the last wallpaper change the slide timer counts from; one word, no lock.
    std::atomic<std::int64_t> last_change{0};
    // Starts a detached thread with its full name, an escaping exception counted as a panic; set by the
    // shell (while unset, a plain thread).
    std::function<Status(std::string name, std::function<void()> body)> spawn_thread;
    // The COM workers ("wallpaper-com"): one the caller stopped waiting for may still be in a call, so
    // the program's end waits for them.
    store::DetachedThreads threads;
};

// One picture for the worker: the monitor with exactly this rectangle, or every monitor without one.
struct WallpaperItem {
    std::optional<settings::Rect> monitor;
    std::string path;
    bool operator==(const WallpaperItem&) const = default;
};

struct WallpaperRequest {
    std::vector<WallpaperItem> items;
    std::string fit;
};

// The DESKTOP_WALLPAPER_POSITION of a fit word; any other word is fill.
std::uint32_t fit_position(std::string_view fit);

// Whether the path ends in .jpg, .jpeg, .png, .bmp or .webp (any ASCII case).
bool is_wallpaper_image(std::string_view path);

// The wallpaper object's id of the first monitor whose rectangle is exactly (x, y, width, height); a
// monitor whose id or rectangle cannot be read is passed over. None when no monitor matches or the count
// cannot be read. Only on a thread that has set up COM.
std::optional<std::u16string> find_wallpaper_monitor_id(platform::DesktopWallpaper wallpaper, std::int32_t x,
                                                        std::int32_t y, std::int32_t width, std::int32_t height);

// One request on the calling thread: COM set up, the position of the fit set, then each item's picture in
// order (the first failure ends the run; what was set stays). Errors: "COM initialisation failed: {}",
// "Wallpaper service unavailable: {}", "Cannot set wallpaper fit: {}", "Monitor not found by the wallpaper
// service", "Cannot set wallpaper: {}".
[[nodiscard]] Status wallpaper_worker(const WallpaperRequest& request);

// Runs wallpaper_worker on a "wallpaper-com" thread and waits for it, at most kWallpaperWorkerWait on the
// platform clock; a later answer is dropped. Errors: those of the worker, "Cannot start wallpaper worker:
// {}", "Wallpaper worker failed" when it ended by an exception, and "The wallpaper service is not
// responding. Try again in a moment." after the wait.
[[nodiscard]] Status start_wallpaper_worker(WallpaperState& wallpaper, std::vector<WallpaperItem> items,
                                            std::string fit);

// Sets one picture for the monitor with this GDI name (or "*": all) as the settings' mode says and records
// it under the monitors' stable ids. The checks come first and change nothing: the path's, the extension,
// "Image file does not exist", "Wallpaper path is not a file", "Monitor {} is not connected"; then the
// worker's errors (settings unchanged), then the save's.
[[nodiscard]] Status apply_wallpaper_files(store::AppState& state, WallpaperState& wallpaper, std::string_view target,
                                           std::string_view path);

// The body of set_wallpaper: "*" or a connected monitor's GDI name (monitor_by_id's errors), then
// apply_wallpaper_files.
[[nodiscard]] Status set_wallpaper(store::AppState& state, WallpaperState& wallpaper, std::string_view id,
                                   std::string_view path);

// Sets the position of a fit word ("Fit must be one of fill, fit, stretch, center, tile, span" for any
// other) and stores the word; the worker's failure leaves the settings unchanged.
[[nodiscard]] Status set_wallpaper_fit(store::AppState& state, WallpaperState& wallpaper, std::string_view fit);

// ---- slideshow ----------------------------------------------------------------------------------------

// The full paths of the slideshow pictures among a listing of the folder, in its order: regular files (not
// folders, links or junctions, nor entries whose kind cannot be read) with a picture extension, looking at
// no more than kSlideshowEntryLimit entries.
std::vector<std::string> list_slideshow_images(std::string_view folder,
                                               const std::vector<platform::FolderEntry>& entries);

// Sorts paths component by component as raw bytes.
void sort_slideshow_images(std::vector<std::string>& images);

// The order of `images` after the shuffle with this seed (xorshift, Fisher-Yates from the end).
void shuffle_slideshow_images(std::vector<std::string>& images, std::uint64_t seed);

// The seed of a shuffle from the wall clock: nanoseconds since 1970 plus 1, or a fixed odd constant
// before 1970.
std::uint64_t shuffle_seed(platform::WallTime now);

// Shows the next pictures of the slideshow folder (one per monitor in perMonitor mode) and records them.
// Errors: "Choose a slideshow folder first", the path's, "The slideshow folder contains no images", the
// worker's and the save's.
[[nodiscard]] Status next_wallpaper(store::AppState& state, WallpaperState& wallpaper);

// The slideshow thread's loop: every kSlideshowTick, a slide when the slideshow is on with a folder and
// its interval has passed since the last change; a failure is a warning and a whole interval of waiting.
// Returns when `stop` is requested.
void slideshow_thread(store::AppState& state, WallpaperState& wallpaper, std::stop_token stop);

// The rows of set_wallpaper, set_wallpaper_fit and next_wallpaper.
CommandRows wallpaper_command_rows(std::shared_ptr<store::AppState> state, std::shared_ptr<WallpaperState> wallpaper);

}  // namespace corvane::desktop
