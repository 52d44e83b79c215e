/*
 * Exercises setting the desktop picture through the simulated wallpaper service. Argument checks
 * fail in a fixed order and leave the settings and the service untouched. The mode decides which
 * monitors receive the picture and which per-monitor paths are stored. Failures in the worker's
 * steps come back as messages, and a hanging service is given up after 15 s. Fit changes set only
 * the service's position. The fixture starts on a three-monitor desk with lake.jpg in place and
 * checks at teardown that no COM object is still in use.
 */
#include "desktop/wallpaper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "display/display_support.h"
#include "display/monitors.h"
#include "json/reader.h"
#include "platform/sim/process_objects.h"
#include "text/util.h"

namespace corvane::desktop {
namespace {

using platform::sim::DeskWallpaperCall;

constexpr std::string_view kPictures = "C:\\Users\\user\\Pictures";
constexpr std::string_view kLake = "C:\\Users\\user\\Pictures\\lake.jpg";

// Writes a few bytes at the sandbox path mapped from the Windows path; the checks here need only
// the file to exist with its extension.
void put_file(std::string_view windows_path) {
    auto p = platform::sim::sandbox_path(windows_path);
    ASSERT_TRUE(p);
    std::ofstream(*p, std::ios::binary | std::ios::trunc) << "picture";
}

class Wallpapers : public test::DisplayWorld {
protected:
    std::shared_ptr<WallpaperState> wallpaper = std::make_shared<WallpaperState>();
    std::vector<display::MonitorInfo> monitors;

    // Switching the desk recreates the picture and re-enumerates the monitors, so `monitors`
    // always matches the current desk.
    void use(const std::string& fixture) {
        use_desk(fixture);
        ASSERT_TRUE(platform::create_folder_all(kPictures));
        put_file(kLake);
        monitors = display::enumerate_monitors(display::MonitorNumbering{});
    }
    void SetUp() override {
        DisplayWorld::SetUp();
        use("three_monitors.json");
    }
    void TearDown() override {
        // Every COM object must be released, even after failures and timeouts.
        EXPECT_EQ(platform::sim::com_objects_in_use(), 0u);
        DisplayWorld::TearDown();
    }
    void set_mode(std::string mode, std::string fit = "fill") {
        ASSERT_TRUE(store::modify_settings(*state, [&](settings::Settings& s) {
            s.wallpaper.mode = mode;
            s.wallpaper.fit = fit;
        }));
    }
    // Returns a copy of the service's call log, taken under the desk lock.
    static std::vector<DeskWallpaperCall> calls() {
        return test::with_desk([](platform::sim::Desk& d) { return d.wallpaperService.calls; });
    }
    static std::uint32_t position() {
        return test::with_desk([](platform::sim::Desk& d) { return d.wallpaperService.position; });
    }
    static void clear_calls() {
        test::with_desk([](platform::sim::Desk& d) { d.wallpaperService.calls.clear(); });
    }
    // Wraps a JSON array of faults as deskFaults and patches the world; passing "[]" clears the
    // faults.
    static void fault(const std::string& faults_json) {
        auto patch = json::parse("{\"deskFaults\": " + faults_json + "}");
        ASSERT_TRUE(patch) << patch.error();
        ASSERT_TRUE(platform::sim::patch_world(*patch));
    }
    // Stored paths are keyed by each monitor's stableId.
    std::map<std::string, std::string> paths() { return store::settings_snapshot(*state).wallpaper.paths; }
};

TEST_F(Wallpapers, ChecksComeInOrderAndChangeNothing) {
    ASSERT_TRUE(platform::create_folder_all("C:\\Users\\user\\Pictures\\folder.png"));
    put_file("C:\\Users\\user\\Pictures\\anim.gif");
    put_file("C:\\Users\\user\\Pictures\\noext");
    const std::string first = monitors[0].id;
    struct Case {
        std::string id, path, error;
    };
    const Case cases[] = {
        {"", "relative.png", "Invalid monitor id"},
        {monitors[0].stableId, "relative.png", "Monitor " + monitors[0].stableId + " is not connected"},
        {first, "relative.gif", validate_path("relative.gif").error()},
        {first, "C:\\Users\\user\\Pictures\\missing.gif", "Wallpaper must be a .jpg, .jpeg, .png, .bmp or .webp file"},
        {"*", "C:\\Users\\user\\Pictures\\anim.gif", "Wallpaper must be a .jpg, .jpeg, .png, .bmp or .webp file"},
        {"*", "C:\\Users\\user\\Pictures\\noext", "Wallpaper must be a .jpg, .jpeg, .png, .bmp or .webp file"},
        {first, "C:\\Users\\user\\Pictures\\missing.png", "Image file does not exist"},
        {first, "C:\\Users\\user\\Pictures\\folder.png", "Wallpaper path is not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id + " " + c.path);
        auto set = set_wallpaper(*state, *wallpaper, c.id, c.path);
        // A rejected request records no path and makes no service call.
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error(), c.error);
        EXPECT_TRUE(paths().empty());
        EXPECT_TRUE(calls().empty());
    }
    // Capitals in the extension are accepted.
    put_file("C:\\Users\\user\\Pictures\\BEACH.JPG");
    EXPECT_TRUE(set_wallpaper(*state, *wallpaper, first, "C:\\Users\\user\\Pictures\\BEACH.JPG"));
}

TEST_F(Wallpapers, TargetsPerMode) {
    struct Case {
        const char* mode;
        const char* fit;
        int target;  // index of the monitor named, -1: "*"
        std::uint32_t position;
        int service_monitor;  // index of the monitor the picture goes to, -1: every monitor
        bool every_key;
    };
    const Case cases[] = {
        {"perMonitor", "fit", -1, 3, -1, true},  {"perMonitor", "center", 1, 0, 1, false},
        {"same", "tile", 2, 1, -1, true},       {"span", "fill", 0, 5, -1, true},
        {"span", "span", -1, 5, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.target));
        set_mode(c.mode, c.fit);
        clear_calls();
        const std::string id = c.target < 0 ? "*" : monitors[static_cast<std::size_t>(c.target)].id;
        // Clearing the stored paths lets each case see only the keys it wrote.
        ASSERT_TRUE(store::modify_settings(*state, [](settings::Settings& s) { s.wallpaper.paths.clear(); }));
        auto set = set_wallpaper(*state, *wallpaper, id, kLake);
        ASSERT_TRUE(set) << set.error();

        std::optional<std::string> service_id;
        if (c.service_monitor >= 0) service_id = monitors[static_cast<std::size_t>(c.service_monitor)].devicePath;
        // setPosition always comes first. The picture goes to one device path only when perMonitor
        // names a monitor; otherwise the monitor is nullopt, meaning every monitor.
        const std::vector<DeskWallpaperCall> expected{{"setPosition", std::nullopt, "", c.position, 0},
                                                      {"setWallpaper", service_id, std::string(kLake), 0, 0}};
        EXPECT_EQ(calls(), expected);
        std::map<std::string, std::string> keys;
        for (std::size_t i = 0; i < monitors.size(); ++i)
            if (c.every_key || static_cast<int>(i) == c.target) keys[monitors[i].stableId] = std::string(kLake);
        EXPECT_EQ(paths(), keys);
        // Span mode sends position 5 whatever the fit, yet the stored fit keeps the name that was
        // passed.
        EXPECT_EQ(store::settings_snapshot(*state).wallpaper.fit, c.fit);  // span mode leaves the stored fit
    }
}

TEST_F(Wallpapers, WorkerFailuresLeaveTheSettings) {
    struct Case {
        const char* faults;
        std::string error;
        std::uint32_t position_after;  // the position stays in force when only the picture failed
    };
    const Case cases[] = {
        {R"([{"op": "coInitializeEx", "code": -2147417850}])",
         "COM initialisation failed: Cannot change thread mode after it is set.", 2},
        {R"([{"op": "createDesktopWallpaper", "code": -2147221164}])", "Wallpaper service unavailable: Class not registered",
         2},
        {R"([{"op": "setPosition", "code": -2147467259}])", "Cannot set wallpaper fit: Unspecified error", 2},
        {R"([{"op": "setWallpaper", "code": -2147024891}])", "Cannot set wallpaper: Access is denied.", 3},
        {R"([{"op": "getMonitorRect", "target": "Contoso 27Q", "code": -2147467259}])",
         "Monitor not found by the wallpaper service", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        // Presetting the position to 2 shows whether setPosition ran: it stays 2 when the failure
        // comes earlier, and becomes 3 (fit) when only the picture or the monitor lookup failed.
        test::with_desk([](platform::sim::Desk& d) { d.wallpaperService.position = 2; });
        set_mode("perMonitor", "fit");
        fault(c.faults);
        const std::string primary = std::find_if(monitors.begin(), monitors.end(), [](auto& m) { return m.primary; })->id;
        auto set = set_wallpaper(*state, *wallpaper, primary, kLake);
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error(), c.error);
        EXPECT_TRUE(paths().empty());
        EXPECT_EQ(position(), c.position_after);
        // Clears the faults so the next case starts clean.
        fault("[]");
    }
}

TEST_F(Wallpapers, ServiceRectangleThatDiffersFindsNoMonitor) {
    use("two_monitors_wallpaper_rect_lags.json");
    const auto right = std::find_if(monitors.begin(), monitors.end(), [](auto& m) { return !m.primary; });
    auto set = set_wallpaper(*state, *wallpaper, right->id, kLake);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "Monitor not found by the wallpaper service");
    EXPECT_TRUE(paths().empty());
    // The position of the stored fit was set before the lookup; no picture.
    EXPECT_EQ(calls(), (std::vector<DeskWallpaperCall>{{"setPosition", std::nullopt, "", 4, 0}}));
    // The other monitor's rectangle agrees.
    const auto left = std::find_if(monitors.begin(), monitors.end(), [](auto& m) { return m.primary; });
    // The primary's service rectangle matches the enumerated one, so setting it succeeds.
    EXPECT_TRUE(set_wallpaper(*state, *wallpaper, left->id, kLake));
}

TEST_F(Wallpapers, NoMonitorsSetsForEveryMonitorAndRecordsNothing) {
    test::with_desk([](platform::sim::Desk& d) {
        for (auto& m : d.monitors) m.active = false;
    });
    ASSERT_TRUE(display::enumerate_monitors(display::MonitorNumbering{}).empty());
    // With no active monitors, "*" still sets the picture for every monitor, but there is no
    // monitor to key a stored path by.
    ASSERT_TRUE(set_wallpaper(*state, *wallpaper, "*", kLake));
    EXPECT_EQ(calls().back(), (DeskWallpaperCall{"setWallpaper", std::nullopt, std::string(kLake), 0, 0}));
    EXPECT_TRUE(paths().empty());
}

TEST_F(Wallpapers, HangingServiceIsGivenUpAfterFifteenSeconds) {
    std::atomic<int> ended{0};
    // The worker runs detached and counts its end, so the test can await the late answer after
    // set_wallpaper has given up.
    wallpaper->spawn_thread = [&](std::string, std::function<void()> body) -> Status {
        std::thread([&ended, body = std::move(body)] {
            body();
            ++ended;
        }).detach();
        return {};
    };
    fault(R"([{"op": "setWallpaper", "code": 0, "times": 1, "delayMs": 60000}])");
    const platform::MonoTime start = platform::mono_now();
    std::atomic<bool> done{false};
    Status set;
    std::thread request([&] {
        set = set_wallpaper(*state, *wallpaper, "*", kLake);
        done = true;
    });
    while (!done) {
        // The clock moves only while both the request and the delayed worker sleep. The 250 ms
        // steps bound the measured wait to between 15 s and 15.25 s.
        if (platform::sim::sleeping_threads() >= 2) test::advance_ms(250);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    request.join();
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "The wallpaper service is not responding. Try again in a moment.");
    const auto waited = platform::mono_now() - start;
    EXPECT_GE(waited, std::chrono::seconds(15));
    EXPECT_LE(waited, std::chrono::milliseconds(15250));
    // The late answer changes the desk but not the settings.
    ASSERT_TRUE(advance_until([&] { return ended == 1; }));
    EXPECT_EQ(calls().back().op, "setWallpaper");
    EXPECT_TRUE(paths().empty());
}

TEST_F(Wallpapers, WorkerThatCannotStart) {
    wallpaper->spawn_thread = [](std::string, std::function<void()>) -> Status {
        // The spawn error is wrapped with the worker prefix, and the service is never called.
        return fail("Resource temporarily unavailable");
    };
    EXPECT_EQ(set_wallpaper(*state, *wallpaper, "*", kLake).error(),
              "Cannot start wallpaper worker: Resource temporarily unavailable");
    EXPECT_TRUE(calls().empty());
}

TEST_F(Wallpapers, FitSetsOnlyThePosition) {
    // Fit names are case-sensitive.
    EXPECT_EQ(set_wallpaper_fit(*state, *wallpaper, "Fill").error(),
              "Fit must be one of fill, fit, stretch, center, tile, span");
    EXPECT_TRUE(calls().empty());
    ASSERT_TRUE(set_wallpaper_fit(*state, *wallpaper, "tile"));
    // Only the position changes, here to 1 for tile.
    EXPECT_EQ(calls(), (std::vector<DeskWallpaperCall>{{"setPosition", std::nullopt, "", 1, 0}}));
    EXPECT_EQ(store::settings_snapshot(*state).wallpaper.fit, "tile");

    fault(R"([{"op": "setPosition", "code": -2147467259}])");
    // A failed setPosition leaves the stored fit at its previous value.
    EXPECT_EQ(set_wallpaper_fit(*state, *wallpaper, "center").error(), "Cannot set wallpaper fit: Unspecified error");
    EXPECT_EQ(store::settings_snapshot(*state).wallpaper.fit, "tile");
}

TEST_F(Wallpapers, SettingsSaveWithANewFitSetsThePositionOnce) {
    state->hooks.set_wallpaper_fit = [w = wallpaper](store::AppState& s, const std::string& fit) {
        return set_wallpaper_fit(s, *w, fit);
    };
    // The second save carries the same fit, so the hook runs only once and a single setPosition
    // with 2 (stretch) is recorded.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(store::modify_settings_with_effects(*state, [](settings::Settings& s) { s.wallpaper.fit = "stretch"; }));
    EXPECT_EQ(calls(), (std::vector<DeskWallpaperCall>{{"setPosition", std::nullopt, "", 2, 0}}));
}

TEST_F(Wallpapers, ServicePartIsKeptWithTheDesk) {
    use("two_monitors_wallpaper_rect_lags.json");
    ASSERT_TRUE(set_wallpaper_fit(*state, *wallpaper, "center"));
    const json::Value world = platform::sim::world_to_json();
    const json::Value* service = world.find("wallpaperService");
    ASSERT_TRUE(service);
    // Reading the world JSON back gives an equal service part: position 0 from center, and the one
    // rectangle the lagging fixture defines.
    auto again = platform::sim::read_desk(world, platform::mono_now());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->wallpaperService, test::with_desk([](platform::sim::Desk& d) { return d.wallpaperService; }));
    EXPECT_EQ(again->wallpaperService.position, 0u);
    EXPECT_EQ(again->wallpaperService.rects.size(), 1u);
}

TEST_F(Wallpapers, CommandRowsReadTheirArguments) {
    auto rows = wallpaper_command_rows(state, wallpaper);
    // Finds the row by name, prepares it with the parsed arguments, runs it and renders the
    // answer; an unknown name fails with "no row".
    auto call = [&](std::string_view name, const char* args) -> Result<std::string> {
        auto v = json::parse(args);
        for (const CommandRow& r : rows)
            if (r.name == name) {
                auto body = r.prepare(CommandArgs(r.name, *v));
                if (!body) return fail(body.error());
                auto answer = (*body)();
                if (!answer) return fail(answer.error());
                return answer_text(*answer);
            }
        return fail("no row");
    };
    // Commands with nothing to return render as "null".
    EXPECT_EQ(*call("set_wallpaper_fit", R"({"fit": "fit"})"), "null");
    EXPECT_FALSE(call("set_wallpaper", R"({"id": "*"})"));
    EXPECT_EQ(*call("set_wallpaper", R"({"id": "*", "path": "C:\\Users\\user\\Pictures\\lake.jpg"})"), "null");
    // next_wallpaper refuses to run while no slideshow folder is set.
    EXPECT_EQ(call("next_wallpaper", "{}").error(), "Choose a slideshow folder first");
}

}  // namespace
}  // namespace corvane::desktop
