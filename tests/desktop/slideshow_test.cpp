/*
 * Tests the wallpaper slideshow: how a folder listing becomes a sorted list of pictures, how the
 * seeded shuffle orders them, how next_wallpaper gives pictures to monitors and records them in
 * settings, and when the slideshow thread acts on a manual clock. The Slideshow fixture loads a
 * three-monitor desk and adds a folder named d.png next to the pictures a.jpg and B.png. It reads
 * back the simulated wallpaper service's calls, and take_calls clears them, so each check sees
 * only the latest run. SlideshowThread runs slideshow_thread on its own thread and moves the clock
 * in 10 s ticks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/wallpaper.h"
#include "display/display_support.h"
#include "display/monitors.h"
#include "store/logging.h"
#include "text/util.h"

namespace corvane::desktop {
namespace {

using platform::sim::DeskWallpaperCall;

constexpr std::string_view kSlides = "C:\\Users\\user\\Pictures\\Slides";
const std::string kA = std::string(kSlides) + "\\a.jpg";
// The upper-case B tests byte order: 'B' (0x42) comes before 'a' (0x61).
const std::string kB = std::string(kSlides) + "\\B.png";

// Maps a Windows path to the file behind it in the sandbox; a path that does not map fails the
// test and gives an empty text.
std::string linux_path(std::string_view windows_path) {
    auto p = platform::sim::sandbox_path(windows_path);
    EXPECT_TRUE(p);
    return p ? *p : std::string();
}

void put_picture(std::string_view name) {
    std::ofstream(linux_path(std::string(kSlides) + "\\" + std::string(name)), std::ios::binary) << "picture";
}

class Slideshow : public test::DisplayWorld {
protected:
    std::shared_ptr<WallpaperState> wallpaper = std::make_shared<WallpaperState>();
    std::vector<display::MonitorInfo> monitors;

    void SetUp() override {
        DisplayWorld::SetUp();
        use_desk("three_monitors_slideshow.json");
        // Creates d.png as a folder: a picture name that is not a regular file must be left out.
        ASSERT_TRUE(platform::create_folder_all(std::string(kSlides) + "\\d.png"));
        monitors = display::enumerate_monitors(display::MonitorNumbering{});
        // Starts each test in per-monitor mode without shuffle, so picks follow the sorted list.
        settle("perMonitor", false);
    }
    void settle(std::string mode, bool shuffle, std::string folder = std::string(kSlides)) {
        ASSERT_TRUE(store::modify_settings(*state, [&](settings::Settings& s) {
            s.wallpaper.mode = mode;
            s.wallpaper.slideshow.folder = folder;
            s.wallpaper.slideshow.shuffle = shuffle;
        }));
    }
    // The picture each setWallpaper call of the last run gave, in call order, with its monitor.
    static std::vector<DeskWallpaperCall> take_calls() {
        // Keeps only setWallpaper calls but clears every recorded call, so the next run starts
        // from an empty list.
        return test::with_desk([](platform::sim::Desk& d) {
            std::vector<DeskWallpaperCall> out;
            for (auto& c : d.wallpaperService.calls)
                if (c.op == "setWallpaper") out.push_back(c);
            d.wallpaperService.calls.clear();
            return out;
        });
    }
    static std::uint32_t position() {
        return test::with_desk([](platform::sim::Desk& d) { return d.wallpaperService.position; });
    }
    std::vector<std::string> shown_per_monitor() {
        std::vector<std::string> out;
        for (const auto& c : take_calls()) out.push_back(c.path);
        return out;
    }
    // The pictures recorded in settings, keyed by each monitor's stableId.
    std::map<std::string, std::string> paths() { return store::settings_snapshot(*state).wallpaper.paths; }
};

TEST_F(Slideshow, ListingKeepsPictureFilesInByteOrder) {
    // The link points at a.jpg, so a link entry is dropped even when it leads to a picture.
    std::filesystem::create_symlink(linux_path(kA), linux_path(std::string(kSlides) + "\\link.jpg"));
    auto entries = platform::list_folder_entries(kSlides, kSlideshowEntryLimit);
    ASSERT_TRUE(entries);
    auto images = list_slideshow_images(kSlides, *entries);
    sort_slideshow_images(images);
    EXPECT_EQ(images, (std::vector<std::string>{kB, kA}));
}

TEST_F(Slideshow, ListingLooksAtTheFirstTenThousandEntriesOnly) {
    using platform::FileKind;
    // 10,000 non-pictures fill the limit; a.jpg at index kSlideshowEntryLimit lies past it and is
    // not seen.
    std::vector<platform::FolderEntry> entries(kSlideshowEntryLimit, {"c.txt", FileKind::file});
    entries.push_back({"a.jpg", FileKind::file});
    EXPECT_TRUE(list_slideshow_images(kSlides, entries).empty());
    // The last index inside the limit is still read.
    entries[kSlideshowEntryLimit - 1] = {"B.png", FileKind::file};
    EXPECT_EQ(list_slideshow_images(kSlides, entries), std::vector<std::string>{kB});
    // Anything but a regular file is passed over.
    for (FileKind kind : {FileKind::folder, FileKind::link, FileKind::other}) {
        entries[kSlideshowEntryLimit - 1].kind = kind;
        EXPECT_TRUE(list_slideshow_images(kSlides, entries).empty());
    }
}

TEST_F(Slideshow, EntryThatCannotBeReadIsSkipped) {
    // Reading the metadata of a.jpg fails; only that entry is dropped and the listing goes on.
    auto patch = json::parse(R"({"fsFaults": [{"path": "C:\\Users\\user\\Pictures\\Slides\\a.jpg", "op": "metadata", "code": 5}]})");
    ASSERT_TRUE(platform::sim::patch_world(*patch));
    auto entries = platform::list_folder_entries(kSlides, kSlideshowEntryLimit);
    ASSERT_TRUE(entries);
    EXPECT_EQ(list_slideshow_images(kSlides, *entries), std::vector<std::string>{kB});
}

TEST(SlideshowOrder, SortsComponentByComponentAsBytes) {
    struct Case {
        std::vector<std::string> given, sorted;
    };
    const Case cases[] = {
        {{"C:\\S\\a.jpg", "C:\\S\\B.png", "C:\\S\\_.png"}, {"C:\\S\\B.png", "C:\\S\\_.png", "C:\\S\\a.jpg"}},
        // A shorter component first, whatever follows it: not the order of the whole texts.
        {{"C:\\a b.jpg", "C:\\a\\b.jpg"}, {"C:\\a\\b.jpg", "C:\\a b.jpg"}},
        {{"C:\\S\\\xC3\xA9.jpg", "C:\\S\\z.jpg"}, {"C:\\S\\z.jpg", "C:\\S\\\xC3\xA9.jpg"}},
    };
    for (const Case& c : cases) {
        auto images = c.given;
        sort_slideshow_images(images);
        EXPECT_EQ(images, c.sorted);
    }
}

TEST_F(Slideshow, ShuffleIsFixedByItsSeed) {
    struct Case {
        std::uint64_t seed;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {1, {"c", "d", "a", "e", "b"}},
        {2, {"e", "a", "b", "d", "c"}},
        {1772352000000000001ULL, {"d", "e", "a", "b", "c"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> images{"a", "b", "c", "d", "e"};
        shuffle_slideshow_images(images, c.seed);
        EXPECT_EQ(images, c.order) << c.seed;
    }
    // A single picture stays in place.
    std::vector<std::string> one{"a"};
    shuffle_slideshow_images(one, 1);
    EXPECT_EQ(one, std::vector<std::string>{"a"});

    using platform::WallTime;
    EXPECT_EQ(shuffle_seed(WallTime{}), 1u);
    EXPECT_EQ(shuffle_seed(WallTime{} - std::chrono::nanoseconds(1)), 0x9E3779B97F4A7C15ULL);
    // A whole-second wall time gives its nanoseconds plus one: 1772352000 s × 10^9 + 1 =
    // 1772352000000000001, the third seed above.
    EXPECT_EQ(shuffle_seed(WallTime{std::chrono::seconds(1772352000)}), 1772352000000000001ULL);
}

// Sorted list [B, a]: the cursor goes 0,1,0 across the three monitors, then carries on at 1 for
// the next run (a,B,a).
TEST_F(Slideshow, PicksGoRoundTheMonitorsAndTheCursorCarriesOn) {
    ASSERT_TRUE(next_wallpaper(*state, *wallpaper));
    EXPECT_EQ(shown_per_monitor(), (std::vector<std::string>{kB, kA, kB}));
    EXPECT_EQ(paths(), (std::map<std::string, std::string>{
                           {monitors[0].stableId, kB}, {monitors[1].stableId, kA}, {monitors[2].stableId, kB}}));
    ASSERT_TRUE(next_wallpaper(*state, *wallpaper));
    EXPECT_EQ(shown_per_monitor(), (std::vector<std::string>{kA, kB, kA}));
}

// Same and span each make one call with no monitor, and every monitor records that picture; the
// two modes differ in the service position.
TEST_F(Slideshow, OnePictureForAllMonitorsOutsidePerMonitor) {
    struct Case {
        const char* mode;
        std::uint32_t position;
    };
    for (const Case c : {Case{"same", 4}, Case{"span", 5}}) {
        SCOPED_TRACE(c.mode);
        settle(c.mode, false);
        ASSERT_TRUE(next_wallpaper(*state, *wallpaper));
        const auto calls = take_calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].monitor, std::nullopt);
        EXPECT_EQ(position(), c.position);
        for (const auto& m : monitors)
            EXPECT_EQ(paths()[m.stableId], calls[0].path);
    }
}

// With one active monitor, per-monitor mode also makes a single call without a monitor, and only
// that monitor's path is recorded.
TEST_F(Slideshow, OneMonitorGetsOneItemWithoutARectangle) {
    test::with_desk([](platform::sim::Desk& d) {
        d.monitors[1].active = false;
        d.monitors[2].active = false;
    });
    ASSERT_TRUE(next_wallpaper(*state, *wallpaper));
    const auto calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].monitor, std::nullopt);
    EXPECT_EQ(paths(), (std::map<std::string, std::string>{{monitors[0].stableId, kB}}));
}

// The desk clock gives the seed of the third case above, so five pictures take that case's order
// by index.
TEST_F(Slideshow, ShuffledOrderFollowsTheClock) {
    settle("same", true);
    for (const char* name : {"c.jpg", "d.jpg", "e.jpg"}) put_picture(name);
    // Sorted: B, a, c, e (d.png is a folder, d.jpg a file): byte order puts B first.
    // Seed of 2026-03-01T08:00:00Z: the order is d, e, a, b, c of five; here of B, a, c, d.jpg, e.
    std::vector<std::string> sorted{kB, kA, std::string(kSlides) + "\\c.jpg", std::string(kSlides) + "\\d.jpg",
                                    std::string(kSlides) + "\\e.jpg"};
    std::vector<std::string> expected{sorted[3], sorted[4], sorted[0], sorted[1], sorted[2]};
    std::vector<std::string> shown;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(next_wallpaper(*state, *wallpaper));
        shown.push_back(shown_per_monitor().at(0));
    }
    EXPECT_EQ(shown, expected);
}

// 0.jpg sorts before B ('0' 0x30 < 'B'), so adding it changes the count, the list is rebuilt and
// the cursor starts again at its first entry.
TEST_F(Slideshow, ChangedPicturesRebuildTheList) {
    settle("same", false);
    ASSERT_TRUE(next_wallpaper(*state, *wallpaper));
    EXPECT_EQ(shown_per_monitor(), std::vector<std::string>{kB});
    // Added: the list starts again at its first entry.
    put_picture("0.jpg");
    ASSERT_TRUE(next_wallpaper(*state, *wallpaper));
    EXPECT_EQ(shown_per_monitor(), std::vector<std::string>{std::string(kSlides) + "\\0.jpg"});
    ASSERT_TRUE(next_wallpaper(*state, *wallpaper));
    EXPECT_EQ(shown_per_monitor(), std::vector<std::string>{kB});
    // Renamed without a change of count: a picture that is gone is never shown.
    std::filesystem::rename(linux_path(kA), linux_path(std::string(kSlides) + "\\z.jpg"));
    ASSERT_TRUE(next_wallpaper(*state, *wallpaper));
    EXPECT_EQ(shown_per_monitor(), std::vector<std::string>{std::string(kSlides) + "\\0.jpg"});
    ASSERT_TRUE(next_wallpaper(*state, *wallpaper));
    ASSERT_TRUE(next_wallpaper(*state, *wallpaper));
    EXPECT_EQ(shown_per_monitor(), (std::vector<std::string>{kB, std::string(kSlides) + "\\z.jpg"}));
}

// A missing folder, an empty folder and a file path all give the same "no images" error, and none
// calls the service.
TEST_F(Slideshow, Errors) {
    ASSERT_TRUE(platform::create_folder_all("C:\\Users\\user\\Pictures\\Empty"));
    struct Case {
        std::string folder, error;
    };
    const Case cases[] = {
        {"", "Choose a slideshow folder first"},
        {"C:\\Users\\user\\Pictures\\Missing", "The slideshow folder contains no images"},
        {"C:\\Users\\user\\Pictures\\Empty", "The slideshow folder contains no images"},
        {"C:\\Users\\user\\Pictures\\Slides\\a.jpg", "The slideshow folder contains no images"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        settle("perMonitor", false, c.folder);
        EXPECT_EQ(next_wallpaper(*state, *wallpaper).error(), c.error);
        EXPECT_TRUE(take_calls().empty());
    }
    // A folder text the sanitiser would drop is refused by the path check.
    state->repair = nullptr;
    settle("perMonitor", false, "relative\\slides");
    EXPECT_EQ(next_wallpaper(*state, *wallpaper).error(), validate_path("relative\\slides").error());
}

TEST_F(Slideshow, WorkerFailureRecordsNothingAndKeepsTheCursorMoving) {
    settle("same", false);
    test::with_desk([](platform::sim::Desk& d) {
        // One setWallpaper call fails; the test expects the service's text inside the error.
        d.faults.push_back(platform::sim::DeskFault{"setWallpaper", "", "", -2147467259, 1, 0});
    });
    EXPECT_EQ(next_wallpaper(*state, *wallpaper).error(), "Cannot set wallpaper: Unspecified error");
    EXPECT_TRUE(paths().empty());
    // A failed run records no paths and leaves last_change at 0, but the cursor still moves past
    // B, so the next run shows a.jpg.
    EXPECT_EQ(wallpaper->last_change.load(), 0);
    take_calls();
    ASSERT_TRUE(next_wallpaper(*state, *wallpaper));
    EXPECT_EQ(shown_per_monitor(), std::vector<std::string>{kA});
}

// The slideshow thread on the manual clock: slides as the interval says, and one warning per interval
// when a slide fails.
class SlideshowThread : public Slideshow {
protected:
    std::stop_source stop;
    std::thread thread;

    void SetUp() override {
        Slideshow::SetUp();
        // The worker runs inline, so the slideshow thread's only wait is its tick.
        wallpaper->spawn_thread = [](std::string, std::function<void()> body) -> Status {
            body();
            return {};
        };
    }

    void start() {
        thread = std::thread([this] { slideshow_thread(*state, *wallpaper, stop.get_token()); });
        // Returns once the thread is asleep on its first tick.
        platform::sim::wait_for_sleepers(1);
    }
    void TearDown() override {
        stop.request_stop();
        if (thread.joinable()) thread.join();
        logging::install_logger(nullptr);
        Slideshow::TearDown();
    }
    // Moves the clock on by whole ticks, letting the thread act on each.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            platform::sim::wait_for_sleepers(1);
            test::advance_ms(10'000);
        }
        platform::sim::wait_for_sleepers(1);
    }
    void enable(std::uint32_t interval) {
        state->repair = nullptr;  // an interval of 0 reaches the thread as it is
        ASSERT_TRUE(store::modify_settings(*state, [&](settings::Settings& s) {
            s.wallpaper.mode = "same";
            s.wallpaper.slideshow.enabled = true;
            s.wallpaper.slideshow.intervalMin = interval;
        }));
    }
};

TEST_F(SlideshowThread, SlidesComeOnceTheIntervalHasPassed) {
    struct Case {
        std::uint32_t interval;
        int ticks_before;  // ticks without a slide
    };
    // An interval of 0 acts like 1: no slide for 5 ticks (50 s), one at the 6th (60 s); 2 minutes
    // needs 12 ticks.
    for (const Case c : {Case{0, 5}, Case{1, 5}, Case{2, 11}}) {
        SCOPED_TRACE(c.interval);
        enable(c.interval);
        // A fresh stop_source is needed for each case, since the previous one was stopped.
        stop = std::stop_source();
        start();
        ticks(c.ticks_before);
        EXPECT_TRUE(take_calls().empty());
        ticks(1);
        EXPECT_EQ(take_calls().size(), 1u);
        stop.request_stop();
        thread.join();
    }
}

TEST_F(SlideshowThread, OffOrWithoutAFolderDoesNothing) {
    // With no folder, 12 ticks (two intervals) bring no call; after that, a folder with the
    // slideshow turned off brings none either.
    settle("same", false, "");
    enable(1);
    start();
    ticks(12);
    EXPECT_TRUE(take_calls().empty());
    ASSERT_TRUE(store::modify_settings(*state, [](settings::Settings& s) {
        s.wallpaper.slideshow.folder = std::string(kSlides);
        s.wallpaper.slideshow.enabled = false;
    }));
    ticks(12);
    EXPECT_TRUE(take_calls().empty());
}

TEST_F(SlideshowThread, FailedSlideIsOneWarningPerInterval) {
    const std::string logs = "C:\\Users\\user\\AppData\\Local\\logs";
    ASSERT_TRUE(platform::create_folder_all(logs));
    logging::start_logging(logs);
    settle("same", false, "C:\\Users\\user\\Pictures\\Missing");
    enable(1);
    start();
    // The 6th tick (60 s) is the first attempt; the next five ticks stay inside that minute.
    ticks(6);  // the first failure at one minute
    ticks(5);  // no new attempt inside the next minute
    logging::flush_log();
    auto text = platform::read_file_prefix(logs + "\\corvane.log", 1 << 20);
    ASSERT_TRUE(text);
    const std::string line = "WARN  [wallpaper] slideshow: The slideshow folder contains no images\n";
    std::size_t count = 0;
    // Counts each occurrence by searching again one byte past the last match.
    for (std::size_t at = text->find(line); at != std::string::npos; at = text->find(line, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << *text;
    // The 12th tick (120 s) starts a new interval, and so a second warning.
    ticks(1);
    logging::flush_log();
    text = platform::read_file_prefix(logs + "\\corvane.log", 1 << 20);
    count = 0;
    for (std::size_t at = text->find(line); at != std::string::npos; at = text->find(line, at + 1)) ++count;
    EXPECT_EQ(count, 2u) << *text;
}

}  // namespace
}  // namespace corvane::desktop
