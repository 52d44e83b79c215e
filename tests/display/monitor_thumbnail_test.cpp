/*
 * Tests the monitor thumbnail: a capture of the monitor's screen through simulated GDI, or, when a
 * step fails or the screen is blank, the monitor's wallpaper found through a COM wallpaper object
 * on a thread of its own and decoded from PNG or JPEG. Answers are checked by decoding their
 * base64 PNG data URL back into pixels. The Thumbnails fixture loads a two-monitor desk, writes a
 * JPEG and a PNG wallpaper into the sandbox, and checks at tear-down that no GDI or COM object is
 * left. The command rows for thumbnails and identification are driven through their prepare step.
 * DecodeBudgets extends the fixture to check that each decode path holds a share of an
 * image::DecodeBudget while its pixels live, alone and with many threads at once.
 */
#include "display/monitor_thumbnail.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <filesystem>
#include <stdexcept>
#include <fstream>
#include <functional>
#include <thread>

#include "ai/providers.h"
#include "ai/wallpaper_image.h"
#include "ai/wallpaper_save.h"
#include "display/display_support.h"
#include "display/png_files.h"
#include "image/decode.h"
#include "image/image_samples.h"
#include "json/reader.h"
#include "platform/sim/process_objects.h"
#include "platform/sim/world.h"
#include "support/http_fake.h"

namespace corvane::display {
namespace {

using platform::sim::com_objects_in_use;
using platform::sim::gdi_objects_in_use;

// The first monitor's wallpaper, written as a JPEG in SetUp.
constexpr std::string_view kLake = "C:\\Users\\user\\Pictures\\lake.jpg";
// The second monitor's wallpaper, written as a PNG in SetUp and replaced by several tests.
constexpr std::string_view kDunes = "C:\\Users\\user\\Pictures\\dunes.png";
// Of two_monitors_wallpapers.json: a landscape monitor with a window on it, and a portrait one showing
// only the black desktop.
constexpr std::string_view kWithWindow = "\\\\.\\DISPLAY1";
constexpr std::string_view kBlack = "\\\\.\\DISPLAY2";

using test::png_file;
using test::png_header;
using test::Rgb;

// Encodes a w x h JPEG of one colour at quality 95 into memory.
std::string jpeg_file(std::uint32_t w, std::uint32_t h, Rgb colour) {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer, so it is copied into the string and released with free
    // only after compression is finished and destroyed.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row;
    for (std::uint32_t x = 0; x < w; ++x)
        row.insert(row.end(), {colour.r, colour.g, colour.b});
    // The same prepared row is written for every scanline until all h rows are done.
    while (info.next_scanline < h) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// Maps a Windows path into the sandbox; a failed mapping is reported and gives an empty path.
std::string linux_path(std::string_view windows_path) {
    auto p = platform::sim::sandbox_path(windows_path);
    EXPECT_TRUE(p) << windows_path;
    return p ? *p : std::string();
}

// Creates the Pictures folder first, then replaces any earlier content of the file.
void put_file(std::string_view windows_path, const std::string& bytes) {
    ASSERT_TRUE(platform::create_folder_all("C:\\Users\\user\\Pictures"));
    std::ofstream(linux_path(windows_path), std::ios::binary | std::ios::trunc) << bytes;
}

// The bytes this process has read from files so far (rchar of /proc/self/io).
std::uint64_t bytes_read_from_files() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    // The file is pairs of a name with a colon and a number; the first rchar pair is returned.
    while (io >> key >> value)
        if (key == "rchar:") return value;
    ADD_FAILURE() << "/proc/self/io has no rchar line";
    return 0;
}

// Takes the PNG back out of a data URL and decodes it with a fresh budget.
RgbImage picture_of(const ThumbnailAnswer& answer) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string prefix = "data:image/png;base64,";
    EXPECT_TRUE(answer.dataUrl.starts_with(prefix));
    std::string bytes;
    std::uint32_t acc = 0;
    int bits = 0;
    // Each base64 character adds six bits, and a byte is taken out once eight are pending, so four
    // characters give three bytes; padding ends the loop.
    for (char c : answer.dataUrl.substr(prefix.size())) {
        if (c == '=') break;
        acc = (acc << 6) | static_cast<std::uint32_t>(kAlphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    image::DecodeBudget budget;
    auto image = decode_image(budget, bytes);
    EXPECT_TRUE(image) << image.error();
    return image ? std::move(image->image) : RgbImage{};
}

Rgb pixel(const RgbImage& image, std::uint32_t x, std::uint32_t y) {
    // Pixels are packed RGB without row padding: in a 4-wide image, (2, 1) starts at (1 * 4 + 2) *
    // 3 = 18.
    const std::size_t at = (std::size_t(y) * image.width + x) * 3;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

// Compares channel by channel, so each channel must be within the tolerance.
bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Runs every test against the two-monitor wallpaper desk with both wallpaper files present.
class Thumbnails : public test::DisplayWorld {
protected:
    void SetUp() override {
        DisplayWorld::SetUp();
        use_desk("two_monitors_wallpapers.json");
        put_file(kLake, jpeg_file(64, 36, {30, 140, 200}));
        put_file(kDunes, png_file(45, 80, {200, 120, 40}));
    }
    void TearDown() override {
        // Every GDI and COM object a thumbnail made is gone when it has answered.
        EXPECT_EQ(gdi_objects_in_use(), 0u);
        EXPECT_EQ(com_objects_in_use(), 0u);
        DisplayWorld::TearDown();
    }
    // Asks with default numbering and a width of 320 unless a test gives another.
    Result<ThumbnailAnswer> thumbnail(std::string_view id, std::uint32_t width = 320) {
        return get_monitor_thumbnail(*display, id, width, MonitorNumbering{});
    }
    // Wraps the fault list under deskFaults and patches it into the world.
    void fault(const std::string& faults_json) {
        auto patch = json::parse("{\"deskFaults\": " + faults_json + "}");
        ASSERT_TRUE(patch) << patch.error();
        ASSERT_TRUE(platform::sim::patch_world(*patch));
    }
    // Changes only the given monitor's wallpaper path in the desk.
    void set_wallpaper(std::size_t monitor, std::string_view path) {
        test::with_desk([&](platform::sim::Desk& d) { d.monitors[monitor].wallpaper = std::string(path); });
    }
};

// The answer of 320x180 is a sixth of the 1920x1080 monitor, so the window spans thumbnail pixels
// 32 to 191 across and 18 to 107 down.
TEST_F(Thumbnails, ScreenShowsTheMonitorsWindows) {
    auto answer = thumbnail(kWithWindow);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->source, "screen");
    const RgbImage image = picture_of(*answer);
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 180u);
    // The window covers (192, 108) to (1152, 648) of the monitor: a sixth in the thumbnail.
    const Rgb window = pixel(image, 100, 60);
    EXPECT_FALSE(near(window, {0, 0, 0}, 60));
    EXPECT_TRUE(near(pixel(image, 33, 19), window, 0));
    EXPECT_TRUE(near(pixel(image, 191, 107), window, 0));
    // Each point lies just outside the window's edges or in a corner of the image.
    for (auto [x, y] : {std::pair{0u, 0u}, {31u, 60u}, {192u, 60u}, {100u, 108u}, {319u, 179u}})
        EXPECT_TRUE(near(pixel(image, x, y), {0, 0, 0}, 0)) << x << "," << y;
}

TEST_F(Thumbnails, ScreenKeepsTheColoursInOrder) {
    // Distinct red, green and blue values make a swap of channel order visible in the exact
    // comparison.
    ASSERT_TRUE(platform::sim::patch_world(*json::parse(R"({"desk": {"background": "#2a4060"}})")));
    auto answer = thumbnail(kBlack, 64);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->source, "screen");
    const RgbImage image = picture_of(*answer);
    EXPECT_EQ(image.width, 64u);
    // The heights match a 9:16 monitor rounded to nearest: 64 * 16 / 9 = 113.8 gives 114, and 320
    // gives 569 in the next test.
    EXPECT_EQ(image.height, 114u);
    EXPECT_TRUE(near(pixel(image, 10, 10), {0x2a, 0x40, 0x60}, 0));
}

// A black screen with nothing on it falls back to the wallpaper, decoded from either format.
TEST_F(Thumbnails, BlankScreenGivesTheWallpaperOfEachKind) {
    struct Case {
        const char* name;
        std::string file;
        Rgb colour;
        int tolerance;  // JPEG is lossy
    };
    const Case cases[] = {
        {"png", png_file(45, 80, {200, 120, 40}), {200, 120, 40}, 0},
        {"jpeg", jpeg_file(90, 160, {30, 140, 200}), {30, 140, 200}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put_file(kDunes, c.file);
        auto answer = thumbnail(kBlack);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->source, "wallpaper");
        const RgbImage image = picture_of(*answer);
        EXPECT_EQ(image.width, 320u);
        EXPECT_EQ(image.height, 569u);
        for (auto [x, y] : {std::pair{0u, 0u}, {160u, 300u}, {319u, 568u}})
            EXPECT_TRUE(near(pixel(image, x, y), c.colour, c.tolerance)) << x << "," << y;
    }
}

TEST_F(Thumbnails, DarkButNotBlankIsTheScreen) {
    struct Case {
        const char* background;
        const char* source;
    };
    // These cases put the edge between 8 and 9 in any single channel: 8 everywhere counts as
    // blank, a 9 in one channel does not.
    for (const Case c : {Case{"#080808", "wallpaper"}, Case{"#090000", "screen"}, Case{"#000009", "screen"}}) {
        SCOPED_TRACE(c.background);
        ASSERT_TRUE(platform::sim::patch_world(
            *json::parse(std::string(R"({"desk": {"background": ")") + c.background + "\"}}")));
        auto answer = thumbnail(kBlack);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->source, c.source);
    }
}

// A single failure at any capture step falls back to the wallpaper, the lake JPEG here, without
// leaking GDI objects.
TEST_F(Thumbnails, EveryFailedCaptureStepFallsBackToTheWallpaper) {
    for (const char* op : {"getDC", "createCompatibleDC", "createCompatibleBitmap", "selectObject", "stretchBlt",
                           "getDIBits"}) {
        SCOPED_TRACE(op);
        fault(std::string(R"([{"op": ")") + op + R"(", "times": 1}])");
        auto answer = thumbnail(kWithWindow);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->source, "wallpaper");
        EXPECT_TRUE(near(pixel(picture_of(*answer), 5, 5), {30, 140, 200}, 4));
        EXPECT_EQ(gdi_objects_in_use(), 0u);
    }
}

// Every failure on the way to the wallpaper path gives an empty answer, not an error, and releases
// all COM objects.
TEST_F(Thumbnails, NoWallpaperFoundGivesAnEmptyAnswer) {
    struct Case {
        const char* name;
        const char* faults;
        const char* path;  // the wallpaper of the black monitor
    };
    const Case cases[] = {
        {"no wallpaper set", "[]", ""},
        {"COM cannot be set up", R"([{"op": "coInitializeEx", "code": -2147467259}])", nullptr},
        {"no wallpaper object", R"([{"op": "createDesktopWallpaper", "code": -2147221164}])", nullptr},
        {"no monitor count", R"([{"op": "getMonitorDevicePathCount", "code": -2147467259}])", nullptr},
        {"monitor id unreadable", R"([{"op": "getMonitorDevicePathAt", "target": "Fabrikam 24", "code": -2147467259}])",
         nullptr},
        {"monitor rectangle unreadable", R"([{"op": "getMonitorRect", "target": "Fabrikam 24", "code": -2147467259}])",
         nullptr},
        {"wallpaper unreadable", R"([{"op": "getWallpaper", "code": -2147467259}])", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fault(c.faults);
        // A null path keeps the dunes file, so only the fault stops the lookup.
        set_wallpaper(1, c.path ? c.path : kDunes);
        auto answer = thumbnail(kBlack);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, ThumbnailAnswer{});
        EXPECT_EQ(com_objects_in_use(), 0u);
    }
}

// Replaces the thread spawner to record names; only the wallpaper path starts a thread, and a
// spawn that fails gives an empty answer.
TEST_F(Thumbnails, WallpaperIsReadOnAThreadOfItsOwn) {
    std::vector<std::string> started;
    display->spawn_thread = [&](std::string name, std::function<void()> body) -> Status {
        started.push_back(name);
        std::thread(std::move(body)).detach();
        return {};
    };
    EXPECT_EQ(thumbnail(kBlack)->source, "wallpaper");
    EXPECT_EQ(thumbnail(kWithWindow)->source, "screen");
    EXPECT_EQ(started, std::vector<std::string>{"wallpaper-com"});
    display->spawn_thread = [](std::string, std::function<void()>) -> Status {
        return fail("Resource temporarily unavailable");
    };
    EXPECT_EQ(*thumbnail(kBlack), ThumbnailAnswer{});
}

// Errors from the wallpaper file itself do fail the request; each case restores the PNG first and
// is compared by prefix.
TEST_F(Thumbnails, WallpaperFileErrors) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string error;
    };
    // The size limit traced: 67108865 bytes is one too many while 67108864 is read; 16384 x 4097 =
    // 67125248 pixels passes the 67108864 pixel limit.
    const Case cases[] = {
        {"missing", [] { std::filesystem::remove(linux_path(kDunes)); },
         "Cannot read the wallpaper: The system cannot find the file specified. (os error 2)"},
        {"one byte too large", [] { std::filesystem::resize_file(linux_path(kDunes), 67108865); },
         "The wallpaper file is too large to preview"},
        {"exactly the largest size is read (the image, then zeros)",
         [] { std::filesystem::resize_file(linux_path(kDunes), 67108864); }, ""},
        {"not an image the reader knows", [] { put_file(kDunes, "GIF89a\x01\x00\x01\x00"); },
         "Cannot read the wallpaper: the file is not a PNG or JPEG image"},
        {"damaged", [] { put_file(kDunes, png_file(45, 80, {1, 2, 3}).substr(0, 60)); },
         "Cannot read the wallpaper: "},
        {"more pixels than are decoded", [] { put_file(kDunes, png_header(16384, 4097)); },
         "Cannot read the wallpaper: the image is 16384 x 4097 pixels; at most 67108864 pixels are decoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put_file(kDunes, png_file(45, 80, {200, 120, 40}));
        c.prepare();
        auto answer = thumbnail(kBlack);
        if (c.error.empty()) {
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_EQ(answer->source, "wallpaper");
            continue;
        }
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().starts_with(c.error)) << answer.error();
    }
}

// An unknown or empty id fails before any capture, which the untouched getDC fault proves.
TEST_F(Thumbnails, MonitorErrorsCaptureNothing) {
    fault(R"([{"op": "getDC"}])");
    EXPECT_EQ(thumbnail("\\\\.\\DISPLAY3").error(), "Monitor \\\\.\\DISPLAY3 is not connected");
    EXPECT_EQ(thumbnail("").error(), "Invalid monitor id");
    // The fault is still there: no capture was tried.
    EXPECT_EQ(test::with_desk([](platform::sim::Desk& d) { return d.faults.size(); }), 1u);
}

// The request waits for the wallpaper worker up to five seconds: a 4000 ms delay gives the
// wallpaper, 12000 ms an empty source.
TEST_F(Thumbnails, SlowWallpaperWorkerIsWaitedForFiveSeconds) {
    struct Case {
        std::int64_t delayMs;
        const char* source;
    };
    std::atomic<int> workers_ended{0};
    // Counts the workers that end, including those the request stopped waiting for.
    display->spawn_thread = [&](std::string, std::function<void()> body) -> Status {
        std::thread([&workers_ended, body = std::move(body)] {
            body();
            ++workers_ended;
        }).detach();
        return {};
    };
    int workers = 0;
    for (const Case c : {Case{4000, "wallpaper"}, Case{12000, ""}}) {
        SCOPED_TRACE(c.delayMs);
        ++workers;
        fault(R"([{"op": "createDesktopWallpaper", "code": 0, "times": 1, "delayMs": )" + std::to_string(c.delayMs) +
              "}]");
        const platform::MonoTime start = platform::mono_now();
        std::atomic<bool> done{false};
        // Starts as a failure so that a request that never sets it cannot pass.
        Result<ThumbnailAnswer> answer = fail("");
        std::thread request([&] {
            answer = thumbnail(kBlack);
            done = true;
        });
        // The clock moves only while both the request and its worker wait, so that neither is overtaken
        // while it runs.
        while (!done) {
            if (platform::sim::sleeping_threads() >= 2) test::advance_ms(250);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        request.join();
        const auto waited = platform::mono_now() - start;
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->source, c.source);
        // The clock moves in 250 ms steps, so at most one step beyond the five seconds is allowed.
        EXPECT_LE(waited, std::chrono::milliseconds(5250));
        EXPECT_GE(waited, std::chrono::milliseconds(std::min<std::int64_t>(c.delayMs, 5000)));
        // The late worker ends on its own and leaves nothing behind.
        ASSERT_TRUE(advance_until([&] { return workers_ended == workers; }));
        EXPECT_EQ(com_objects_in_use(), 0u);
    }
}

// Drives the thumbnail command through its row, as a caller would, with an overlay callback that
// does nothing.
TEST_F(Thumbnails, CommandRowsReadTheWidth) {
    auto rows = thumbnail_command_rows(state, display, [] { return Status(); });
    auto call = [&](const char* args) -> Result<std::string> {
        auto v = json::parse(args);
        for (const CommandRow& r : rows)
            if (r.name == "get_monitor_thumbnail") {
                auto body = r.prepare(CommandArgs(r.name, *v));
                if (!body) return fail(body.error());
                auto answer = (*body)();
                if (!answer) return fail(answer.error());
                return answer_text(*answer);
            }
        return fail("no row");
    };
    struct Case {
        const char* args;
        std::uint32_t width, height;
    };
    // A missing or null width gives 320; 10 is raised to 64 and 5000 cut to 640, heights following
    // at 16:9.
    for (const Case c : {Case{R"({"id": "\\\\.\\DISPLAY1"})", 320, 180}, Case{R"({"id": "\\\\.\\DISPLAY1", "width": null})", 320, 180},
                         Case{R"({"id": "\\\\.\\DISPLAY1", "width": 10})", 64, 36},
                         Case{R"({"id": "\\\\.\\DISPLAY1", "width": 5000})", 640, 360}}) {
        SCOPED_TRACE(c.args);
        auto text = call(c.args);
        ASSERT_TRUE(text) << text.error();
        auto value = json::parse(*text);
        ASSERT_TRUE(value);
        // The answer has exactly two keys, dataUrl then source, in that order.
        ASSERT_EQ(value->as_object().size(), 2u);
        EXPECT_EQ(value->as_object()[0].first, "dataUrl");
        EXPECT_EQ(value->as_object()[1].first, "source");
        const RgbImage image = picture_of({value->find("dataUrl")->as_string(), ""});
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
    }
    // A negative width and a missing id are both refused.
    EXPECT_FALSE(call(R"({"id": "\\\\.\\DISPLAY1", "width": -1})"));
    EXPECT_FALSE(call(R"({"width": 320})"));
}

TEST_F(Thumbnails, IdentifyShowsTheNumbersThroughTheOverlaysItWasGiven) {
    // A null overlay callback is refused at once with a logic_error.
    EXPECT_THROW((void)thumbnail_command_rows(state, display, nullptr), std::logic_error);
    std::vector<std::string> shown;
    // The second call to the callback fails, and identify must pass that text through.
    auto rows = thumbnail_command_rows(state, display, [&]() -> Status {
        shown.push_back("numbers");
        if (shown.size() == 2) return fail(std::string("No monitors detected"));
        return {};
    });
    auto identify = [&]() -> Status {
        for (const CommandRow& r : rows)
            if (r.name == "identify_monitors") {
                auto body = r.prepare(CommandArgs(r.name, json::Object{}));
                if (!body) return fail(body.error());
                auto answer = (*body)();
                if (!answer) return fail(answer.error());
                return {};
            }
        return fail(std::string("no row"));
    };
    EXPECT_TRUE(identify());
    EXPECT_EQ(identify().error(), "No monitors detected");
    EXPECT_EQ(shown.size(), 2u);
}

// The decoders of every path, each on a picture of its own: a monitor's wallpaper for its thumbnail, a
// generated picture saved for a monitor, and the picture decoder itself on each format. `share` is what
// the decode may at least hold: its pixels.
struct DecodePath {
    const char* what;
    std::function<bool(image::DecodeBudget&)> run;  // gives whether the path succeeded
    // The least peak the path's decode must reach when run alone.
    std::uint64_t pixels;
};

// Like jpeg_file but with a progressive scan script and every sample 90.
std::string progressive_jpeg(std::uint32_t w, std::uint32_t h) {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(std::size_t{w} * 3, 90);
    while (info.next_scanline < h) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// Adds a larger 350x250 wallpaper and a 400x300 gradient as PNG and lossless WebP, plus a 450x250
// progressive JPEG whose header must be readable.
class DecodeBudgets : public Thumbnails {
protected:
    void SetUp() override {
        Thumbnails::SetUp();
        put_file(kDunes, png_file(350, 250, {200, 120, 40}));
        const auto generated = test::make_rgb(400, 300, [](std::uint32_t x, std::uint32_t y) {
            return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9};
        });
        generated_png = test::png_of(generated);
        webp = test::webp_of(generated);
        progressive = progressive_jpeg(450, 250);
        ASSERT_TRUE(image::read_image_header(progressive).has_value());
    }
    // A 320x180 monitor to save generated wallpapers for.
    display::MonitorInfo small_monitor() const {
        display::MonitorInfo m;
        m.id = "\\\\.\\DISPLAY1";
        m.index = 1;
        m.name = "Screen";
        m.width = 320;
        m.height = 180;
        return m;
    }
    // Least peaks traced: 350 * 250 * 3 = 262500; 360000 + 172800 = 532800 for the picture and its
    // copy for the monitor; two copies of the WebP and JPEG pixels; 180000 + 99 for the last.
    std::vector<DecodePath> paths() {
        return {
            {"a wallpaper's thumbnail",
             [this](image::DecodeBudget& b) {
                 // The no-op deleter lets the shared pointer point at the test's budget without
                 // ever deleting it.
                 display->decode_budget = std::shared_ptr<image::DecodeBudget>(&b, [](image::DecodeBudget*) {});
                 auto answer = get_monitor_thumbnail(*display, kBlack, 320, MonitorNumbering{});
                 return answer && answer->source == "wallpaper";
             },
             350ull * 250 * 3},
            {"a generated wallpaper",
             [this](image::DecodeBudget& b) {
                 const ai::MonitorImageJob job{small_monitor(), {}};
                 // Each save gets a new set name so concurrent saves never share a file.
                 const std::string set = std::to_string(++sets);
                 return ai::save_generated_wallpaper(b, generated_png, {job}, set).has_value();
             },
             400ull * 300 * 3 + 320 * 180 * 3},
            {"a lossless WebP",
             [this](image::DecodeBudget& b) {
                 auto d = image::decode_rgb(b, webp, 8192);
                 return d && image::decode_budget_use(b).held >= d->share.bytes();
             },
             400ull * 300 * 3 * 2},
            {"a progressive JPEG",
             [this](image::DecodeBudget& b) {
                 auto d = image::decode_rgb(b, progressive, 8192);
                 return d && image::decode_budget_use(b).held >= d->share.bytes();
             },
             450ull * 250 * 3 * 2},
            {"a wallpaper decoded for a thumbnail",
             [](image::DecodeBudget& b) {
                 auto d = decode_image(b, png_file(300, 200, {1, 2, 3}), 99);
                 return d && image::decode_budget_use(b).held >= d->share.bytes();
             },
             300ull * 200 * 3 + 99},
        };
    }

    std::string generated_png;
    // Atomic because the concurrent tests save from many threads at once.
    std::atomic<int> sets{0};  // each save writes a file of its own
    std::string webp;
    std::string progressive;
};

// Each path takes its share before it decodes and holds it while the pixels live, and no longer.
TEST_F(DecodeBudgets, EachPathHoldsItsShareWhileItsPixelsLive) {
    for (const DecodePath& path : paths()) {
        SCOPED_TRACE(path.what);
        image::DecodeBudget budget;
        EXPECT_TRUE(path.run(budget));
        const image::DecodeBudgetUse use = image::decode_budget_use(budget);
        // At least the pixels were held at the peak, and nothing is held or holding afterwards.
        EXPECT_GE(use.peak, path.pixels);
        EXPECT_EQ(use.held, 0u);
        EXPECT_EQ(use.holders, 0u);
    }
    // A share larger than the whole budget is granted when nothing else is held, not refused for ever.
    image::DecodeBudget tiny(1000);
    auto d = image::decode_rgb(tiny, webp, 8192);
    ASSERT_TRUE(d);
    // The grant is larger than the limit of 1000 bytes, so a lone decode goes on rather than
    // waiting.
    EXPECT_GT(d->share.bytes(), tiny.limit);
}

// The paths run at once, three threads each: the decodes held at any moment never add up to more than
// the budget, however the threads are scheduled. Each decode, once granted, is held until every other
// thread has either been granted its share, waits for it, or is done, so that every decode that could
// overlap does.
TEST_F(DecodeBudgets, ConcurrentDecodesStayWithinTheBudget) {
    const std::vector<DecodePath> all = paths();
    std::uint64_t largest = 0;
    for (const DecodePath& path : all) {
        // Each path run alone gives its peak; the shared budget is twice the largest.
        image::DecodeBudget alone;
        ASSERT_TRUE(path.run(alone)) << path.what;
        largest = std::max(largest, image::decode_budget_use(alone).peak);
    }
    auto budget = std::make_shared<image::DecodeBudget>(2 * largest);
    display->decode_budget = budget;
    const std::size_t threads = all.size() * 3;
    std::atomic<std::size_t> done{0};
    // Holds each granted thread until every other thread holds, waits or is done, so all decodes
    // that can overlap do.
    budget->granted = [&] {
        for (;;) {
            const image::DecodeBudgetUse use = image::decode_budget_use(*budget);
            if (use.holders + use.waiting + done.load() >= threads) return;
            std::this_thread::yield();
        }
    };
    std::atomic<std::size_t> succeeded{0};
    std::vector<std::thread> running;
    for (std::size_t i = 0; i < threads; ++i)
        running.emplace_back([&, i] {
            const DecodePath& path = all[i % all.size()];
            // The thumbnail path reads the budget from the display state, which this test set once.
            if (i % all.size() == 0) {
                auto answer = get_monitor_thumbnail(*display, kBlack, 320, MonitorNumbering{});
                if (answer && answer->source == "wallpaper") ++succeeded;
            } else if (path.run(*budget)) {
                ++succeeded;
            }
            ++done;
        });
    for (std::thread& t : running) t.join();
    // The hook captures locals of this test, so it is cleared before they go out of scope.
    budget->granted = nullptr;
    EXPECT_EQ(succeeded.load(), threads);
    const image::DecodeBudgetUse use = image::decode_budget_use(*budget);
    // The peak stays within the limit, yet reaches at least the largest single path.
    EXPECT_LE(use.peak, budget->limit);
    EXPECT_GE(use.peak, largest);
    EXPECT_EQ(use.held, 0u);
}

// Each kind of picture the paths read: a wallpaper padded after its end to the size limit, one with a
// private chunk (and padded too), a JPEG with segments before its frame and padding after its end, a
// WebP saved as a generated wallpaper, and an image answer read from the provider and saved. What one
// alone is granted covers what it holds (its pixels and their scaled copy, or the answer's body and its
// parsed form), and a wallpaper file is read no further than its pixels' end, so the padding is never
// in memory; 32 of them at once, every kind among them, are never granted more than the budget's limit
// together.
TEST_F(DecodeBudgets, ThirtyTwoPicturesOfEveryKindAtOnceStayWithinTheBudget) {
    // A fake HTTP server answers the image provider's host inside the simulated world.
    test::HttpFake fake{test::HttpFake::Options{true, {"api.openai.com"}}};
    ASSERT_TRUE(platform::sim::patch_world(fake.world_patch({"api.openai.com"})));
    const image::RgbImage picture = test::make_rgb(600, 400, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 90};
    });
    const std::string png = test::png_of(picture);
    // Padded after its end, so that the answer is several times what saving the picture holds.
    const std::string answer_png = png + std::string(4u << 20, '\0');
    // The answer body carries the padded PNG as base64 in the data list.
    const std::string answer = R"({"data":[{"b64_json":")" + base64_encode(answer_png) + R"("}]})";
    test::FakeRoute route;
    route.body = answer;
    fake.route("/v1/images/generations", route, "POST");

    const std::string after_end = "C:\\Users\\user\\Pictures\\after_end.png";
    put_file(after_end, png);
    // Each wallpaper file is padded to the largest size read, so reading to its end would show in
    // the byte count.
    std::filesystem::resize_file(linux_path(after_end), kMaxWallpaperBytes);
    const std::string private_chunk = "C:\\Users\\user\\Pictures\\private_chunk.png";
    const std::string with_chunk = test::png_with_private_chunk(png, 4u << 20);
    put_file(private_chunk, with_chunk);
    std::filesystem::resize_file(linux_path(private_chunk), kMaxWallpaperBytes);
    const std::string segments = "C:\\Users\\user\\Pictures\\segments.jpg";
    const std::string with_segments = test::jpeg_with_segments(test::jpeg_of(picture), 64);
    put_file(segments, with_segments);
    std::filesystem::resize_file(linux_path(segments), kMaxWallpaperBytes);

    // A 9:16 thumbnail, the size of the black monitor's answers above.
    const ThumbSize size{320, 569};
    auto thumbnail = [size](const std::string& path) {
        return [path, size](image::DecodeBudget& b) {
            auto answer = wallpaper_file_thumbnail(b, path, size);
            return answer && answer->source == "wallpaper";
        };
    };
    // 600 * 400 * 3 = 720000 bytes of pixels, and 320 * 569 * 3 = 546240 for the scaled copy.
    const std::uint64_t pixels = 600ull * 400 * 3;
    const std::uint64_t scaled = std::uint64_t{size.width} * size.height * 3;
    // Beside what the pixels need, a few reads of the decoder's buffer.
    const std::uint64_t slack = 1u << 20;
    struct Kind {
        const char* name;
        std::function<bool(image::DecodeBudget&)> run;
        std::uint64_t least;      // what one alone is granted at least
        std::uint64_t most_read;  // of the file, by one alone; 0 when nothing is read from a file
    };
    const std::vector<Kind> kinds = {
        {"PNG padded after its end to the size limit", thumbnail(after_end), pixels + scaled, png.size() + slack},
        {"PNG with a private chunk", thumbnail(private_chunk), pixels + scaled, with_chunk.size() + slack},
        {"JPEG with segments and padding", thumbnail(segments), pixels + scaled, with_segments.size() + slack},
        {"WebP saved as a generated wallpaper",
         [this](image::DecodeBudget& b) {
             const std::string set = std::to_string(++sets);
             return ai::save_generated_wallpaper(b, webp, {ai::MonitorImageJob{small_monitor(), {}}}, set).has_value();
         },
         400ull * 300 * 3 * 2, 0},
        {"an image answer read and saved",
         [this](image::DecodeBudget& b) {
             auto got = ai::generate_openai_image(b, ai::provider_base_url(), "sk-test-0123456789abcdefghij", "a lake",
                                                  1024, 1024);
             if (!got) return false;
             // The answer's share and bytes move together, so the bytes stay counted while the
             // save decodes them.
             image::HeldBytes held{std::move(got->share), std::move(got->bytes)};
             const std::string set = std::to_string(++sets);
             return ai::save_generated_wallpaper(std::move(held), {ai::MonitorImageJob{small_monitor(), {}}}, set)
                 .has_value();
         },
         2 * answer.size(), 0},
    };
    std::uint64_t largest = 0;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        image::DecodeBudget alone;
        // Files read between the two counts are the ones this kind reads, so padding read would
        // push it over the limit.
        const std::uint64_t read_before = bytes_read_from_files();
        ASSERT_TRUE(kind.run(alone));
        if (kind.most_read != 0) EXPECT_LE(bytes_read_from_files() - read_before, kind.most_read);
        const image::DecodeBudgetUse use = image::decode_budget_use(alone);
        EXPECT_GE(use.peak, kind.least);
        EXPECT_EQ(use.held, 0u);
        largest = std::max(largest, use.peak);
    }

    // With five kinds, each runs six or seven times among the 32 calls.
    constexpr std::size_t kAtOnce = 32;
    image::DecodeBudget budget(2 * largest);
    std::atomic<std::size_t> done{0};
    // Each share, once granted or grown, is held until every other call holds one, waits for one, or is
    // done, so that every call that could overlap it does.
    budget.granted = [&] {
        for (;;) {
            const image::DecodeBudgetUse use = image::decode_budget_use(budget);
            if (use.holders + use.waiting + done.load() >= kAtOnce) return;
            std::this_thread::yield();
        }
    };
    // Ints rather than bools, so each thread writes an element of its own and not bits packed
    // together.
    std::vector<int> succeeded(kAtOnce, 0);
    std::vector<std::thread> calls;
    for (std::size_t i = 0; i < kAtOnce; ++i)
        calls.emplace_back([&, i] {
            succeeded[i] = kinds[i % kinds.size()].run(budget) ? 1 : 0;
            ++done;
        });
    for (std::thread& t : calls) t.join();
    budget.granted = nullptr;
    // Every call must succeed, so no share is refused while others hold theirs.
    for (std::size_t i = 0; i < kAtOnce; ++i) EXPECT_EQ(succeeded[i], 1) << kinds[i % kinds.size()].name;
    const image::DecodeBudgetUse use = image::decode_budget_use(budget);
    EXPECT_LE(use.peak, budget.limit);
    EXPECT_GE(use.peak, largest);
    EXPECT_EQ(use.held, 0u);
}

}  // namespace
}  // namespace corvane::display
