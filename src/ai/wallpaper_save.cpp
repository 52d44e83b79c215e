/*
 * Turns one generated picture into a wallpaper file and a preview for each monitor job, keeping
 * what it holds counted in a decode budget share. From the picture's header alone it first
 * estimates what the jobs will hold beside the pixels, grows the share by that plus the decoder's
 * need, decodes, drops the encoded bytes and shrinks the share to the pixels plus that estimate.
 * Each job then crops, resizes with the Lanczos filter, encodes and writes its JPEG, and makes a
 * triangle-filtered preview that goes back as a base64 data URL. The overload that takes a budget
 * copies loose bytes under a new share and hands them on.
 */
#include "ai/wallpaper_save.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "display/thumbnail.h"
#include "image/decode.h"
#include "image/jpeg_write.h"
#include "image/resample.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "store/logging.h"
#include "store/settings_file.h"

namespace corvane::ai {

namespace {

using json::Value;

constexpr std::string_view kLog = "corvane_lib::ai::commands";
constexpr std::string_view kThumbPrefix = "data:image/jpeg;base64,";

// Monitor sides arrive signed; zero or negative ones become 1, so the resizing and the division in
// thumb_height never see a zero side.
std::uint32_t at_least_one(std::int32_t v) {
    return v < 1 ? 1u : static_cast<std::uint32_t>(v);
}

// The preview's height: round(height / width x 360), at least 1.
std::uint32_t thumb_height(std::uint32_t width, std::uint32_t height) {
    // Example: a 1920 x 1080 monitor gives 1080 / 1920 x 360 = 202.5, which std::round takes to
    // 203. The clamp keeps the result within 1..65535, so the cast is defined and a very wide
    // monitor still gets one row.
    const double h = std::round(static_cast<double>(height) / width * kThumbWidth);
    return static_cast<std::uint32_t>(std::clamp(h, 1.0, 65535.0));
}

// The file is truncated when it is opened, so a write that fails has already cut the old file; the
// handle is closed before the partial file is removed, and the removal's own result is ignored.
Status write_whole(const std::string& path, std::string_view bytes) {
    auto file = platform::open_file(path, platform::OpenMode::write_truncate);
    if (!file) return fail(fmt::format("Cannot save the wallpaper: {}", file.error().text()));
    auto written = platform::write_file(*file, bytes);
    platform::close_file(*file);
    if (!written) {
        // A cut-off JPEG would still be offered as a wallpaper file; none is better.
        (void)platform::remove_file(path);
        return fail(fmt::format("Cannot save the wallpaper: {}", written.error().text()));
    }
    return {};
}

// What the jobs hold beside the picture's pixels: the largest of any one job's resized copy, its file,
// the preview made from the copy and the preview's file, and every job's preview text, which the step
// keeps for its answer; nothing when the header cannot be read (nor then the picture).
std::uint64_t scaling_bytes(std::string_view bytes, const std::vector<MonitorImageJob>& jobs) {
    // Only the header is read here, so the sizes are known before any pixels exist.
    auto header = image::read_image_header(bytes);
    if (!header || header->width == 0 || header->height == 0) return 0;
    std::uint64_t most = 0;
    std::uint64_t previews = 0;
    for (const MonitorImageJob& job : jobs) {
        const std::uint32_t w = at_least_one(job.monitor.width), h = at_least_one(job.monitor.height);
        const std::uint32_t tw = kThumbWidth, th = thumb_height(w, h);
        // This is the same crop choice the save loop makes, so the estimate covers exactly the
        // area each job will resize.
        const image::CropRect crop = job.crop ? *job.crop : image::cover_crop(header->width, header->height, w, h);
        const image::PixelRect area = image::pixel_crop(crop, header->width, header->height);
        // Base64 gives 4 characters for every 3 bytes, rounded up, so a bound of 3001 bytes gives
        // 1001 x 4 = 4004 characters plus the 23-character prefix.
        const std::uint64_t preview_text = kThumbPrefix.size() + (image::jpeg_size_bound(tw, th) + 2) / 3 * 4;
        previews += preview_text;
        // One job's resized copy, its JPEG bound counted twice, the preview's pixels, its JPEG
        // bound twice and its text twice are all held at once. Only the largest job counts,
        // because one job's copies are gone before the next job starts.
        most = std::max(most, image::resample_bytes(area, w, h) + 2 * image::jpeg_size_bound(w, h) +
                                  image::resample_bytes(image::PixelRect{0, 0, w, h}, tw, th) +
                                  2 * image::jpeg_size_bound(tw, th) + 2 * preview_text);
    }
    // The previews are summed rather than maxed, because each preview text stays in the answer
    // vector until the step ends.
    return most + previews;
}

}  // namespace

Result<std::string> make_wallpaper_folder() {
    std::string base;
    if (auto local = platform::get_env_var("LOCALAPPDATA")) {
        base = *local;
    } else {
        auto temp = platform::temp_folder_path();
        if (!temp) return fail(fmt::format("Cannot create the wallpaper folder: {}", temp.error().text()));
        base = *temp;
    }
    const std::string folder = store::join_path(base, "Corvane\\wallpapers\\ai");
    if (auto made = platform::create_folder_all(folder); !made)
        return fail(fmt::format("Cannot create the wallpaper folder: {}", made.error().text()));
    return folder;
}

Result<std::vector<SavedImage>> save_generated_wallpaper(image::HeldBytes picture, const std::vector<MonitorImageJob>& jobs,
                                                         std::string_view set_id) {
    // This has to be computed before decoding, because the encoded bytes are freed right after the
    // decode.
    const std::uint64_t beside = scaling_bytes(picture.bytes, jobs);
    // The decoder asks for `need` bytes. The share grows to what it already holds (the encoded
    // bytes) plus that need plus the jobs' estimate, so a failing grow refuses the picture before
    // any pixels are made. Sides over kMaxGeneratedSide are refused as well.
    auto decoded = image::decode_rgb(
        [&](std::uint64_t need) { return picture.share.grow_to(picture.share.bytes() + need + beside); }, picture.bytes,
        kMaxGeneratedSide);
    // The file's bytes are not needed once the pixels are made.
    std::string().swap(picture.bytes);
    if (!decoded) {
        CV_DEBUG(kLog, "ai wallpaper: picture refused: {}", decoded.error().detail);
        // An ending program is reported first, then a picture that is too large; any other refusal
        // counts as unreadable.
        if (decoded.error().ending) return fail("The program is ending.");
        if (decoded.error().too_large) return fail("The generated image is too large");
        return fail("The generated image could not be read");
    }
    const image::RgbImage* source = &*decoded;
    // With the encoded bytes gone, the share is cut to the pixel buffer's capacity (not its size)
    // plus the jobs' estimate.
    picture.share.shrink_to(source->pixels.capacity() + beside);
    // The folder is made only after a successful decode, so a refused picture leaves no folder
    // behind.
    auto folder = make_wallpaper_folder();
    if (!folder) return fail(folder.error());

    std::vector<SavedImage> saved;
    for (const MonitorImageJob& job : jobs) {
        const display::MonitorInfo& m = job.monitor;
        const std::uint32_t w = at_least_one(m.width), h = at_least_one(m.height);
        // A job's own crop wins; without one, the cover crop fills the monitor completely from the
        // picture.
        const image::CropRect crop = job.crop ? *job.crop : image::cover_crop(source->width, source->height, w, h);
        const image::PixelRect area = image::pixel_crop(crop, source->width, source->height);
        const image::RgbImage scaled = image::resample(*source, area, w, h, image::Filter::lanczos3);
        auto jpeg = image::encode_jpeg(scaled, kWallpaperQuality);
        if (!jpeg) return fail(fmt::format("Cannot encode the wallpaper: {}", jpeg.error()));
        // The name comes from the set id and the monitor index, so the same set and index
        // overwrite the earlier file.
        const std::string path = store::join_path(*folder, fmt::format("ai-{}-{}.jpg", set_id, m.index));
        if (auto written = write_whole(path, *jpeg); !written) return fail(written.error());

        // The preview is resized from the already scaled copy, not from the source, to 360 pixels
        // wide.
        const image::RgbImage small =
            image::resample(scaled, kThumbWidth, thumb_height(w, h), image::Filter::triangle);
        auto thumb = image::encode_jpeg(small, kThumbQuality);
        if (!thumb) return fail(fmt::format("Cannot encode the wallpaper: {}", thumb.error()));
        saved.push_back(SavedImage{m.id, m.index, m.name, w, h, std::string(kThumbPrefix) + display::base64_encode(*thumb),
                                   path});
    }
    return saved;
}

// The share starts at the size of the bytes; an empty share means the budget has shut for the
// ending program, and nothing is copied.
Result<std::vector<SavedImage>> save_generated_wallpaper(image::DecodeBudget& budget, std::string_view bytes,
                                                         const std::vector<MonitorImageJob>& jobs,
                                                         std::string_view set_id) {
    image::HeldBytes picture;
    picture.share = image::take_growing_share(budget, bytes.size());
    if (picture.share.empty()) return fail("The program is ending.");
    picture.bytes = std::string(bytes);
    return save_generated_wallpaper(std::move(picture), jobs, set_id);
}

// The unsigned fields are widened to 64 bits to pick the JSON number constructor; the path is left
// out.
Value generated_image_json(const SavedImage& image) {
    return Value(json::Object{{"monitorId", Value(image.monitorId)},
                              {"index", Value(std::uint64_t{image.index})},
                              {"name", Value(image.name)},
                              {"width", Value(std::uint64_t{image.width})},
                              {"height", Value(std::uint64_t{image.height})},
                              {"thumb", Value(image.thumb)}});
}

}  // namespace corvane::ai
