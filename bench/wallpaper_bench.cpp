// The next slide of a slideshow folder of 10,000 entries (half of them pictures) on a two-monitor desk:
// the whole next_wallpaper (listing with the kind of every entry, sorting, the list check under the settings
// lock, the worker thread and the settings save) and the picture listing alone, each beside the bare
// listing of the folder in the same run.
#include <fmt/core.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "prepare.h"
#include "ratios.h"
#include "desktop/wallpaper.h"
#include "platform/fs.h"
#include "platform/sim/world.h"
#include "settings/settings.h"
#include "store/state.h"

namespace {

using namespace corvane;

constexpr std::string_view kFolder = "C:\\Users\\user\\Pictures\\Slides";
constexpr std::string_view kData = "C:\\Users\\user\\AppData\\Roaming\\Tessaly";

using bench_prepare::check;

// The folder made once per process: 5,000 pictures and 5,000 other files with names in no sorted order.
void make_world() {
    static bool made = false;
    if (made) return;
    made = true;
    // The real clock: the caller waits for the worker thread as it does in the program.
    check(bool(platform::sim::reset_world(R"({"clock": {"mode": "real"}})")), "the world");
    check(bool(platform::create_folder_all(kFolder)), "the folder");
    check(bool(platform::create_folder_all(kData)), "the data folder");
    auto linux_folder = platform::sim::sandbox_path(kFolder);
    check(bool(linux_folder), "the sandbox path");
    for (int i = 0; i < 10'000; ++i) {
        const unsigned mixed = (static_cast<unsigned>(i) * 7919u) % 100'000u;
        const std::string name = fmt::format("{}{:05}.{}", i % 2 ? "Photo " : "note ", mixed, i % 2 ? "jpg" : "txt");
        std::ofstream(*linux_folder + "/" + name) << "x";
    }
}

std::shared_ptr<store::AppState> slideshow_state() {
    settings::Settings s = settings::default_settings();
    s.wallpaper.slideshow.folder = std::string(kFolder);
    s.wallpaper.slideshow.shuffle = true;
    return std::shared_ptr<store::AppState>(
        store::create_app_state(std::string(kData) + "\\settings.json", std::move(s)));
}

void BM_ListFolder10000(benchmark::State& state) {
    make_world();
    for (auto _ : state) {
        auto names = platform::list_folder(kFolder);
        benchmark::DoNotOptimize(names->data());
    }
}
BENCHMARK(BM_ListFolder10000)->Unit(benchmark::kMillisecond);

void BM_SlideshowImages10000(benchmark::State& state) {
    make_world();
    for (auto _ : state) {
        auto entries = platform::list_folder_entries(kFolder, desktop::kSlideshowEntryLimit);
        auto images = desktop::list_slideshow_images(kFolder, *entries);
        desktop::sort_slideshow_images(images);
        benchmark::DoNotOptimize(images.data());
    }
}
BENCHMARK(BM_SlideshowImages10000)->Unit(benchmark::kMillisecond);

void BM_NextWallpaper10000(benchmark::State& state) {
    make_world();
    auto app_state = slideshow_state();
    desktop::WallpaperState wallpaper;
    for (auto _ : state) {
        auto shown = desktop::next_wallpaper(*app_state, wallpaper);
        if (!shown) state.SkipWithError(shown.error().c_str());
    }
}
BENCHMARK(BM_NextWallpaper10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_ratios::run(argc, argv,
                             {{"next_wallpaper vs its bare listing", "BM_NextWallpaper10000", "BM_ListFolder10000"},
                              {"picture listing vs bare listing", "BM_SlideshowImages10000", "BM_ListFolder10000"}});
}
