#include "display/monitor_thumbnail.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <span>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "desktop/wallpaper.h"
#include "json/codec.h"
#include "platform/clock.h"
#include "platform/desktop_wallpaper.h"
#include "platform/fs.h"
#include "platform/gdi_capture.h"
#include "platform/utf16.h"
#include "store/logging.h"
#include "store/state.h"
#include "store/detached.h"

namespace corvane::display {

namespace {

constexpr std::string_view kMonitorThumbnailLog = "corvane_lib::commands";

// Owners of the GDI objects of one capture, released in the reverse order of their making.
struct ScreenDc {
    platform::Hdc dc = platform::get_dc(0);
    ~ScreenDc() {
        if (dc) (void)platform::release_dc(0, dc);
    }
};
struct MemoryDc {
    platform::Hdc dc = 0;
    ~MemoryDc() {
        if (dc) (void)platform::delete_dc(dc);
    }
};
struct Bitmap {
    platform::Hbitmap bitmap = 0;
    ~Bitmap() {
        if (bitmap) (void)platform::delete_object(bitmap);
    }
};
// A bitmap selected into a memory device context until the end of the scope, then the one before again.
struct Selection {
    platform::Hdc dc = 0;
    platform::Hgdiobj previous = 0;
    Selection(platform::Hdc d, platform::Hgdiobj object) : dc(d), previous(platform::select_object(d, object)) {}
    ~Selection() {
        if (previous) (void)platform::select_object(dc, previous);
    }
};

// COM on this thread for the life of the object, when it could be set up.
struct ComApartment {
    bool ok = false;
    ComApartment() {
        const std::int32_t hr =
            platform::co_initialize_ex(platform::coinit_apartmentthreaded | platform::coinit_disable_ole1dde);
        ok = hr == platform::s_ok || hr == platform::s_false;
    }
    ~ComApartment() {
        if (ok) platform::co_uninitialize();
    }
};
struct WallpaperObject {
    platform::DesktopWallpaper object = 0;
    ~WallpaperObject() {
        if (object) platform::release_desktop_wallpaper(object);
    }
};

bool valid_utf16(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// What the wallpaper worker hands back; shared with the worker, which may outlive the wait.
struct WallpaperResult {
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::optional<std::string> path;
};

// Marks the result done when the worker ends, also when it ends by an exception.
struct MarkDone {
    std::shared_ptr<WallpaperResult> result;
    ~MarkDone() {
        result->done.store(true);
        platform::notify_waiters();
    }
};

// The wallpaper of the rectangle, read on a "wallpaper-com" thread of its own so that no pool thread
// enters a COM apartment; none when the thread cannot start, fails, or takes longer than kWallpaperWait.
std::optional<std::string> wallpaper_from_worker(DisplayState& display, std::int32_t x, std::int32_t y,
                                                 std::int32_t width, std::int32_t height) {
    auto result = std::make_shared<WallpaperResult>();
    auto body = [result, x, y, width, height] {
        MarkDone mark{result};
        auto path = read_monitor_wallpaper(x, y, width, height);
        std::lock_guard lock(result->mutex);
        result->path = std::move(path);
    };
    // Counted: a reader the wait below gave up on still uses the desk, and the application waits for it.
    const Status started =
        store::start_detached(display.spawn_thread, display.threads, "wallpaper-com", body);
    if (!started) {
        CV_ERROR(kMonitorThumbnailLog, "cannot start the wallpaper-com thread: {}", started.error());
        return std::nullopt;
    }
    const bool done = platform::wait_for(kWallpaperWait, std::stop_token{}, [&] { return result->done.load(); });
    if (!done) {
        CV_WARN(kMonitorThumbnailLog, "thumbnail: the wallpaper was not read within {} s", kWallpaperWait.count());
        return std::nullopt;
    }
    std::lock_guard lock(result->mutex);
    return result->path;
}

// The file read a piece at a time, no further than the size limit even when it grows meanwhile.
image::ByteSource file_source(platform::File& file) {
    return image::ByteSource{[&file, left = kMaxWallpaperBytes](std::span<char> buffer) mutable -> Result<std::size_t> {
        if (left < buffer.size()) buffer = buffer.first(static_cast<std::size_t>(left));
        auto got = platform::read_file(file, buffer);
        if (!got) return fail(got.error().text());
        left -= *got;
        return *got;
    }};
}

}  // namespace

Result<ThumbnailAnswer> wallpaper_file_thumbnail(image::DecodeBudget& budget, const std::string& path, ThumbSize size) {
    auto meta = platform::file_metadata(path);
    if (!meta) return fail(fmt::format("Cannot read the wallpaper: {}", meta.error().text()));
    if (meta->size > kMaxWallpaperBytes) return fail("The wallpaper file is too large to preview");
    auto file = platform::open_file(path, platform::OpenMode::read);
    if (!file) return fail(fmt::format("Cannot read the wallpaper: {}", file.error().text()));
    // The decoder pulls what it needs from the file; beside the pixels the share holds the scaled copy
    // and the encoded thumbnail, which are made while the pixels live.
    image::ByteSource source = file_source(*file);
    const std::uint64_t beside = std::uint64_t{size.width} * size.height * 3 + encode_thumbnail_bytes(size.width, size.height);
    auto image = decode_image(budget, source, beside);
    platform::close_file(*file);
    if (!image) return fail(fmt::format("Cannot read the wallpaper: {}", image.error()));
    const RgbImage scaled = scale_image(image->image, size.width, size.height);
    auto url = encode_thumbnail(size.width, size.height, scaled.pixels);
    if (!url) return fail(url.error());
    return ThumbnailAnswer{std::move(*url), "wallpaper"};
}

std::optional<std::vector<std::uint8_t>> capture_screen_area(std::int32_t x, std::int32_t y, std::int32_t width,
                                                             std::int32_t height, ThumbSize size) {
    const auto tw = static_cast<std::int32_t>(size.width), th = static_cast<std::int32_t>(size.height);
    ScreenDc screen;
    if (!screen.dc) return std::nullopt;
    MemoryDc memory{platform::create_compatible_dc(screen.dc)};
    if (!memory.dc) return std::nullopt;
    Bitmap bitmap{platform::create_compatible_bitmap(screen.dc, tw, th)};
    if (!bitmap.bitmap) return std::nullopt;
    {
        Selection selected(memory.dc, bitmap.bitmap);
        if (!selected.previous) return std::nullopt;
        (void)platform::set_stretch_blt_mode(memory.dc, platform::halftone);
        if (!platform::stretch_blt(memory.dc, 0, 0, tw, th, screen.dc, x, y, width, height,
                                   platform::srccopy | platform::captureblt))
            return std::nullopt;
    }
    // Read once the bitmap is out of the device context again, as GetDIBits asks.
    std::vector<std::uint8_t> bgrx(std::size_t(size.width) * size.height * 4, 0);
    platform::BitmapInfoHeader header;
    header.biWidth = tw;
    header.biHeight = -th;
    header.biBitCount = 32;
    if (platform::get_di_bits(memory.dc, bitmap.bitmap, 0, size.height, bgrx.data(), header,
                              platform::dib_rgb_colors) != th)
        return std::nullopt;
    return bgrx_to_rgb(bgrx);
}

std::optional<std::string> read_monitor_wallpaper(std::int32_t x, std::int32_t y, std::int32_t width,
                                                  std::int32_t height) {
    ComApartment com;
    if (!com.ok) return std::nullopt;
    WallpaperObject wallpaper;
    if (platform::create_desktop_wallpaper(wallpaper.object) != platform::s_ok) return std::nullopt;
    auto id = desktop::find_wallpaper_monitor_id(wallpaper.object, x, y, width, height);
    if (!id) return std::nullopt;
    std::u16string path;
    if (platform::get_wallpaper(wallpaper.object, *id, path) != platform::s_ok) return std::nullopt;
    if (path.empty() || !valid_utf16(path)) return std::nullopt;
    return platform::utf8_from_utf16(path);
}

Result<ThumbnailAnswer> get_monitor_thumbnail(DisplayState& display, std::string_view id, std::uint32_t requested,
                                              const MonitorNumbering& numbering) {
    auto monitor = monitor_by_id(id, numbering);
    if (!monitor) return fail(monitor.error());
    const ThumbSize size = thumbnail_size(requested, monitor->width, monitor->height);
    if (auto rgb = capture_screen_area(monitor->x, monitor->y, monitor->width, monitor->height, size);
        rgb && !capture_is_blank(*rgb)) {
        auto url = encode_thumbnail(size.width, size.height, *rgb);
        if (!url) return fail(url.error());
        return ThumbnailAnswer{std::move(*url), "screen"};
    }
    auto path = wallpaper_from_worker(display, monitor->x, monitor->y, monitor->width, monitor->height);
    if (!path) return ThumbnailAnswer{};
    return wallpaper_file_thumbnail(*display.decode_budget, *path, size);
}

CommandRows thumbnail_command_rows(std::shared_ptr<store::AppState> state, std::shared_ptr<DisplayState> display,
                                   ShowMonitorNumbers show_monitor_numbers) {
    if (!show_monitor_numbers) throw std::logic_error("identify_monitors needs the overlays that show the numbers");
    struct Context {
        std::shared_ptr<store::AppState> state;
        std::shared_ptr<DisplayState> display;
        ShowMonitorNumbers show_monitor_numbers;
    };
    const Context context{std::move(state), std::move(display), std::move(show_monitor_numbers)};
    CommandRows rows;

    rows.push_back(make_row("get_monitor_thumbnail", kMonitorThumbnailLog, context, [](const Context& c, const CommandArgs& args) -> Result<CommandBody> {
        auto id = args.text("id");
        if (!id) return fail(id.error());
        std::uint32_t width = 320;
        if (const json::Value* v = args.optional("width"); v && !v->is_null()) {
            auto n = json::from_value_as<std::uint32_t>(*v);
            if (!n) return fail(args.invalid("width", n.error()));
            width = std::clamp<std::uint32_t>(*n, 64, 640);
        }
        return CommandBody([c, id = *id, width]() -> Result<Answer> {
            auto thumb = get_monitor_thumbnail(*c.display, id, width, monitor_numbering(c.state->published));
            if (!thumb) return fail(thumb.error());
            return Answer{json::Value(json::Object{{"dataUrl", thumb->dataUrl}, {"source", thumb->source}})};
        });
    }));

    rows.push_back(make_row("identify_monitors", kMonitorThumbnailLog, context, [](const Context& c, const CommandArgs&) -> Result<CommandBody> {
        return CommandBody([c]() -> Result<Answer> {
            if (auto shown = c.show_monitor_numbers(); !shown) return fail(shown.error());
            return Answer{json::Value()};
        });
    }));
    return rows;
}

}  // namespace corvane::display
