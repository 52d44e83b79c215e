// The save step of a generated panorama: one 1536 x 1024 JPEG cut across eight 3840 x 2160 monitors
// side by side (decode once, eight Lanczos resamples, eight files at quality 92 and eight previews),
// beside libjpeg-turbo alone decoding the same picture and encoding the same eight monitors' pixels, in
// one run: what the resampling, the previews and the files add to the codec's own work.
#include <fmt/core.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "prepare.h"
#include "ratios.h"
#include "ai/wallpaper_cut.h"
#include "ai/wallpaper_save.h"
#include "image/decode.h"
#include "image/jpeg_write.h"
#include "image/resample.h"
#include "platform/sim/world.h"

namespace {

using namespace corvane;

using bench_prepare::check;

// A picture with detail everywhere, so that neither the codec nor the filters meet flat areas only.
image::RgbImage panorama() {
    image::RgbImage out{1536, 1024, std::vector<std::uint8_t>(1536u * 1024u * 3u)};
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x) {
            std::uint8_t* p = &out.pixels[(std::size_t{y} * out.width + x) * 3];
            p[0] = static_cast<std::uint8_t>(x ^ y);
            p[1] = static_cast<std::uint8_t>((x * 3 + y * 5) >> 2);
            p[2] = static_cast<std::uint8_t>((x * y) >> 7);
        }
    return out;
}

const std::string& panorama_jpeg() {
    static const std::string bytes = [] {
        auto jpeg = image::encode_jpeg(panorama(), 92);
        check(bool(jpeg), "the panorama");
        return *jpeg;
    }();
    return bytes;
}

std::vector<display::MonitorInfo> eight_4k_monitors() {
    std::vector<display::MonitorInfo> out;
    for (std::uint32_t i = 0; i < 8; ++i) {
        display::MonitorInfo m;
        m.id = fmt::format("\\\\.\\DISPLAY{}", i + 1);
        m.index = i + 1;
        m.name = fmt::format("Screen {}", i + 1);
        m.x = static_cast<std::int32_t>(i) * 3840;
        m.width = 3840;
        m.height = 2160;
        out.push_back(m);
    }
    return out;
}

void make_world() {
    static bool made = false;
    if (made) return;
    made = true;
    check(bool(platform::sim::reset_world(R"({"clock": {"mode": "real"}})")), "the world");
}

void BM_SaveStepPanoramaOnto8x4K(benchmark::State& state) {
    make_world();
    const auto monitors = eight_4k_monitors();
    const auto jobs = ai::pair_monitors_with_images(monitors, ai::wallpaper_monitor_layout(monitors), 1536, 1024);
    for (auto _ : state) {
        image::DecodeBudget budget;
        auto saved = ai::save_generated_wallpaper(budget, panorama_jpeg(), jobs, "1");
        if (!saved) state.SkipWithError(saved.error().c_str());
        benchmark::DoNotOptimize(saved->data());
    }
}
BENCHMARK(BM_SaveStepPanoramaOnto8x4K)->Unit(benchmark::kMillisecond);

void BM_LibjpegDecodeAndEncode8x4K(benchmark::State& state) {
    // The eight monitors' pixels as the save step makes them, made beforehand: only the decoding and the
    // eight encodings are timed.
    const auto monitors = eight_4k_monitors();
    const auto jobs = ai::pair_monitors_with_images(monitors, ai::wallpaper_monitor_layout(monitors), 1536, 1024);
    image::DecodeBudget budget;
    const auto decoded = image::decode_rgb(budget, panorama_jpeg(), 8192);
    check(bool(decoded), "the decoded panorama");
    const image::RgbImage* source = &decoded->image;
    std::vector<image::RgbImage> screens;
    for (const ai::MonitorImageJob& job : jobs)
        screens.push_back(image::resample(*source, image::pixel_crop(*job.crop, source->width, source->height), 3840,
                                          2160, image::Filter::lanczos3));
    for (auto _ : state) {
        auto picture = image::decode_rgb(budget, panorama_jpeg(), 8192);
        benchmark::DoNotOptimize(picture->image.pixels.data());
        for (const image::RgbImage& screen : screens) {
            auto jpeg = image::encode_jpeg(screen, 92);
            benchmark::DoNotOptimize(jpeg->data());
        }
    }
}
BENCHMARK(BM_LibjpegDecodeAndEncode8x4K)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_ratios::run(argc, argv,
                             {{"save step vs libjpeg-turbo alone", "BM_SaveStepPanoramaOnto8x4K",
                               "BM_LibjpegDecodeAndEncode8x4K"}});
}
