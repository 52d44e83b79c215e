/*
 * Tests the AppState write path. modify_settings stores a change, adds to change_count, saves the
 * file and publishes derived values, counted by published_count. persist_settings saves what is
 * stored. modify_settings_with_effects additionally runs hooks, but only for what differs. Effects
 * replaces every hook with a recorder, so a test compares the list of side effects the write asked
 * for. Cases cover: a failed save whose change and effects wait for the next successful save; a
 * file locked at start-up that is then never overwritten; the repair hook; concurrent writers;
 * published values; and the helpers whats_new_seen, get_settings and store_wallpaper_paths.
 */
#include "store/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "store/logging.h"
#include "store/sanitize.h"
#include "store/settings_file.h"
#include "store/settings_replace.h"
#include "store/store_world.h"

namespace corvane::store {
namespace {

using platform::sim::FsOp;

constexpr std::string_view kStateData = "C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane";
const std::string kStateSettings = std::string(kStateData) + "\\settings.json";
// Log folder the FileLogger writes corvane.log into during the failed-save test.
const std::string kLogs = "C:\\Users\\user\\AppData\\Local\\com.oskamere.corvane\\logs";

// Records every side effect the write path asks for; hotkey registration records the wanted set.
struct Effects {
    // Names of the side effects in call order, for example "hotkeys", "tray", "startup:on" or
    // "fit:tile".
    std::vector<std::string> calls;
    // The hotkey set as last registered. nullopt means nothing has been registered yet, which
    // makes the next effectful write register hotkeys even without a difference.
    std::optional<HotkeySet> registered;
    // Each post as (thread id, message) in the order posted.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> posts;

    void install(AppState& state) {
        auto& h = state.hooks;
        // The write path compares against this set. Tests set it to the base tree's set so that
        // only a changed set counts as a difference.
        h.registered_hotkeys = [this] { return registered; };
        h.register_hotkeys = [this](AppState& s) {
            registered = hotkey_set_of(settings_snapshot(s));
            calls.push_back("hotkeys");
        };
        h.apply_launch_at_startup = [this](AppState&, bool on) {
            calls.push_back(on ? "startup:on" : "startup:off");
        };
        h.sync_overlays = [this](AppState&) { calls.push_back("overlays"); };
        // Stores the fit through modify_settings itself, so one wallpaper-fit change costs two
        // counted changes.
        h.set_wallpaper_fit = [this](AppState& s, const std::string& fit) -> Status {
            calls.push_back("fit:" + fit);
            return modify_settings(s, [&](settings::Settings& t) { t.wallpaper.fit = fit; });
        };
        h.refresh_tray_menu = [this](AppState&) { calls.push_back("tray"); };
        h.post_thread_message = [this](std::uint32_t t, std::uint32_t m) { posts.emplace_back(t, m); };
        h.create_automatic_backup = [this](AppState&, std::string_view reason) {
            calls.push_back("backup:" + std::string(reason));
        };
    }
    // Returns the calls recorded so far and empties the list for the next step.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

class StateTest : public test::StoreWorld {
protected:
    std::unique_ptr<AppState> state;
    Effects effects;

    void SetUp() override {
        StoreWorld::SetUp();
        state = create_app_state(kStateSettings, settings::default_settings());
        state->repair = nullptr;  // trees are stored as given, so each case sees exactly its own change
        effects.install(*state);
    }
    void TearDown() override {
        logging::install_logger(nullptr);
        StoreWorld::TearDown();
    }
    // Flags a failed read and then returns a default tree, so the test continues and reports the
    // mismatch.
    settings::Settings on_disk() {
        auto read = written_settings(kStateSettings);
        EXPECT_TRUE(read.has_value()) << read.error();
        return read ? *read : settings::Settings{};
    }
    // Stores a change without saving it, as the first half of the change sequence does.
    void store_only(const std::function<void(settings::Settings&)>& change) {
        // Mutates and counts under the settings mutex, with no save and no publish;
        // persist_settings is left to do the second half.
        std::lock_guard lock(state->settings_mutex);
        change(state->settings);
        state->change_count.fetch_add(1);
    }
};

// Creation publishes once, counts no change and writes no file.
TEST_F(StateTest, CreationPublishesOnce) {
    EXPECT_EQ(state->published_count.load(), 1u);
    EXPECT_EQ(state->change_count.load(), 0u);
    EXPECT_FALSE(exists(kStateSettings));
}

// change_count is still 0, yet the first persist writes because no file has been written yet.
TEST_F(StateTest, FirstPersistWritesEvenWithoutAChange) {
    ASSERT_TRUE(persist_settings(*state).has_value());
    EXPECT_TRUE(exists(kStateSettings));
}

// Two writers store before either persists; the first persist writes both changes.
TEST_F(StateTest, OneWriteCarriesEarlierWritersChanges) {
    store_only([](settings::Settings& s) { s.language = "de"; });  // writer A, count 1
    store_only([](settings::Settings& s) { s.theme = "dark"; });   // writer B, count 2
    ASSERT_TRUE(persist_settings(*state).has_value());             // A's persist
    EXPECT_EQ(on_disk().language, "de");
    EXPECT_EQ(on_disk().theme, "dark");
    // With the default times of -1, every rename of the file fails, so a successful second persist
    // proves it wrote nothing: its change was already on disk.
    add_fault(kStateSettings, FsOp::rename);  // B's persist must not write at all
    EXPECT_TRUE(persist_settings(*state).has_value());
}

TEST_F(StateTest, FailedSaveKeepsTheChangeForTheNextWriter) {
    auto logger = std::make_shared<logging::FileLogger>();
    logger->folder = kLogs;
    logging::install_logger(logger);

    // A single rename failure makes exactly the next save fail.
    add_fault(kStateSettings, FsOp::rename, 5, 1);
    auto failed = modify_settings(*state, [](settings::Settings& s) { s.language = "de"; });
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with("Cannot save settings: ")) << failed.error();
    // Still the single publish from creation: a change that failed to save is not published.
    EXPECT_EQ(state->published_count.load(), 1u);  // not published
    EXPECT_EQ(settings_snapshot(*state).language, "de");
    // The failure is also logged at ERROR under the state tag, with the save error text appended.
    const std::string log = read_all(kLogs + "\\corvane.log");
    EXPECT_NE(log.find(" ERROR [state] cannot save settings: Cannot save settings: "), std::string::npos)
        << log;

    // The next writer's save carries the earlier writer's unsaved language, and this publish is
    // the second.
    ASSERT_TRUE(modify_settings(*state, [](settings::Settings& s) { s.theme = "dark"; }).has_value());
    EXPECT_EQ(on_disk().language, "de");
    EXPECT_EQ(on_disk().theme, "dark");
    EXPECT_EQ(state->published_count.load(), 2u);
}

TEST_F(StateTest, SettingsFileLockedAtStartUpIsNeverOverwritten) {
    settings::Settings mine = settings::default_settings();
    mine.language = "it";
    ASSERT_TRUE(write_settings_file(kStateSettings, mine).has_value());
    const std::string before = read_all(kStateSettings);

    // Every lock of the settings file fails for the whole load, so loading reports kept_busy.
    add_fault(kStateSettings, FsOp::lock, 32);  // held open by another program for the whole start-up
    StartupLoad load = load_settings_at_startup(kStateSettings);
    // Faults are cleared so that the refusal below can come only from save_refusal, not from a
    // file error.
    clear_faults();
    ASSERT_EQ(load.outcome, LoadOutcome::kept_busy);
    // Handing save_refusal(load) to the state makes every later write fail with that text.
    auto guarded = create_app_state(kStateSettings, load.settings, save_refusal(load));

    auto result = modify_settings(*guarded, [](settings::Settings& s) { s.theme = "dark"; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), *save_refusal(load));
    EXPECT_FALSE(replace_settings(*guarded, settings::default_settings()).has_value());
    EXPECT_EQ(read_all(kStateSettings), before);
    // No backup file is created either, so the user's file is untouched in every way.
    EXPECT_FALSE(exists(kStateSettings + ".bak"));
}

TEST_F(StateTest, WritesPassTheSanitizer) {
    // The repair clamps confirmSecs to 120, and both modify_settings and replace_settings are
    // expected to apply it before storing and writing.
    state->repair = [](settings::Settings& s) { s.confirmSecs = std::min<std::uint32_t>(s.confirmSecs, 120); };
    ASSERT_TRUE(modify_settings(*state, [](settings::Settings& s) { s.confirmSecs = 999; }).has_value());
    EXPECT_EQ(settings_snapshot(*state).confirmSecs, 120u);
    settings::Settings incoming = settings::default_settings();
    incoming.confirmSecs = 500;
    ASSERT_TRUE(replace_settings(*state, incoming).has_value());
    EXPECT_EQ(on_disk().confirmSecs, 120u);
}

// Six threads each make 25 changes. Every fifth change (i = 4, 9, 14, 19, 24) overwrites theme;
// the other 20 add a unique monitorNames key. That gives 6 × 20 = 120 names and 6 × 25 = 150
// counted changes.
TEST_F(StateTest, ConcurrentWritersNeverLoseAChange) {
    constexpr int kThreads = 6;
    constexpr int kChanges = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kChanges; ++i) {
                const std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
                if (i % 5 == 4) {
                    ASSERT_TRUE(modify_settings(*state, [&](settings::Settings& s) { s.theme = key; }));
                } else {
                    ASSERT_TRUE(
                        modify_settings(*state, [&](settings::Settings& s) { s.monitorNames[key] = key; }));
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    const auto stored = settings_snapshot(*state);
    EXPECT_EQ(stored.monitorNames.size(), static_cast<std::size_t>(kThreads * (kChanges - kChanges / 5)));
    EXPECT_EQ(state->change_count.load(), static_cast<std::uint64_t>(kThreads * kChanges));
    // The file equals memory, so the last save carried every thread's change.
    EXPECT_EQ(on_disk(), stored);
    // The published monitor names were rebuilt from the final tree too.
    EXPECT_EQ(state->published.monitor_names.size(), stored.monitorNames.size());
}

// Each case's change must publish exactly once. Traced expectations: confirmSecs 0 publishes 5,
// 500 publishes 120 and 15 stays 15. Numbering "Position" follows Windows, "position" does not.
// Tray clicks "WINDOW" and "" open the panel, "window" does not. Opacity is published in
// thousandths: 0.3337 gives 334, 0.0005 gives 1, NaN and -0.5 give 0, and 1e12 gives the uint32
// maximum.
TEST_F(StateTest, PublishedValues) {
    struct Case {
        std::function<void(settings::Settings&)> change;
        std::function<bool()> check;
        const char* what;
    };
    // A reference, so each check reads the values as they stand after its own change.
    auto& p = state->published;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {[](auto& s) { s.confirmSecs = 0; }, [&] { return p.confirm_seconds == 5; }, "confirm 0"},
        {[](auto& s) { s.confirmSecs = 500; }, [&] { return p.confirm_seconds == 120; }, "confirm 500"},
        {[](auto& s) { s.confirmSecs = 15; }, [&] { return p.confirm_seconds == 15; }, "confirm 15"},
        {[](auto& s) { s.monitorNumbering = "Position"; }, [&] { return p.numbering_follows_windows.load(); },
         "Position"},
        {[](auto& s) { s.monitorNumbering = "position"; }, [&] { return !p.numbering_follows_windows; },
         "position"},
        {[](auto& s) { s.trayLeftClick = "WINDOW"; }, [&] { return p.tray_click_opens_panel.load(); },
         "WINDOW"},
        {[](auto& s) { s.trayLeftClick = ""; }, [&] { return p.tray_click_opens_panel.load(); },
         "empty click"},
        {[](auto& s) { s.trayLeftClick = "window"; }, [&] { return !p.tray_click_opens_panel; }, "window"},
        {[](auto& s) { s.focusFade.opacity = 0.3337; }, [&] { return state->fade_opacity_permille == 334; },
         "0.3337"},
        {[](auto& s) { s.focusFade.opacity = 0.0005; }, [&] { return state->fade_opacity_permille == 1; },
         "0.0005"},
        {[=](auto& s) { s.focusFade.opacity = nan; }, [&] { return state->fade_opacity_permille == 0; },
         "NaN"},
        {[](auto& s) { s.focusFade.opacity = -0.5; }, [&] { return state->fade_opacity_permille == 0; },
         "neg"},
        {[](auto& s) { s.focusFade.opacity = 1e12; },
         [&] { return state->fade_opacity_permille == std::numeric_limits<std::uint32_t>::max(); }, "huge"},
        {[](auto& s) { s.cursor.wrap = true; }, [&] { return state->cursor_wrap.load(); }, "wrap"},
        {[](auto& s) {
             s.monitorNames = {{"MON-1", "Left"}};
         },
         [&] { return published_monitor_name(*state, "MON-1") == "Left"; }, "names"},
        {[](auto& s) {
             s.monitorNumbers = {{"MON-1", 3}};
         },
         [&] { return published_monitor_numbers(*state).at("MON-1") == 3u; }, "numbers"},
    };
    for (const auto& c : cases) {
        const auto before = state->published_count.load();
        ASSERT_TRUE(modify_settings(*state, c.change).has_value()) << c.what;
        EXPECT_TRUE(c.check()) << c.what;
        EXPECT_EQ(state->published_count.load(), before + 1) << c.what;
    }
}

// The hook is wanted only when maximizeButton is on and at least one monitor split exists. A
// message goes to the foreground hook thread only when that wish flips; republishing an unchanged
// state posts nothing.
TEST_F(StateTest, MaximizeButtonHookIsToldOnlyOnAFlip) {
    // The thread id the post must be addressed to.
    state->published.foreground_hook_thread_id = 77;
    ASSERT_TRUE(modify_settings(*state, [](auto& s) { s.splitUsage.maximizeButton = true; }).has_value());
    EXPECT_FALSE(state->published.maximize_button_hook_wanted);
    EXPECT_TRUE(effects.posts.empty());
    ASSERT_TRUE(modify_settings(*state, [](auto& s) { s.monitorSplits["MON-1"] = {}; }).has_value());
    EXPECT_TRUE(state->published.maximize_button_hook_wanted);
    ASSERT_EQ(effects.posts.size(), 1u);
    // The post goes to thread 77 with the message value the test expects.
    EXPECT_EQ(effects.posts[0], std::make_pair(77u, 0x8029u));
    publish_settings(*state);
    EXPECT_EQ(effects.posts.size(), 1u);
}

// whats_new_seen stores and returns the higher of the stored version and the running one. An empty
// or unparsable stored value gives the running version, and 1.20.0 stays. It always counts one
// change and saves: the file is removed first, so reading it back proves the save happened.
TEST_F(StateTest, WhatsNewSeenKeepsTheHigherVersion) {
    struct Case {
        std::string stored;
        std::string answer;
    };
    const Case cases[] = {{"1.20.0", "1.20.0"}, {"", "1.14.0"}, {"abc", "1.14.0"}, {"1.13.9", "1.14.0"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(modify_settings(*state, [&](auto& s) { s.ui.lastSeenVersion = c.stored; }).has_value());
        const auto count = state->change_count.load();
        (void)platform::remove_file(kStateSettings);
        auto answer = whats_new_seen(*state, "1.14.0");
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.answer) << c.stored;
        EXPECT_EQ(state->change_count.load(), count + 1);
        EXPECT_EQ(on_disk().ui.lastSeenVersion, c.answer);
    }
}

// The refresh hook fills launch approvals on what get_settings returns, while the stored profile
// keeps none.
TEST_F(StateTest, GetSettingsShowsLaunchApprovalsWithoutStoringThem) {
    settings::WindowProfile profile;
    profile.name = "Work";
    profile.entries.push_back(settings::ProfileEntry{});
    ASSERT_TRUE(modify_settings(*state, [&](auto& s) { s.windowProfiles = {profile}; }).has_value());
    state->hooks.refresh_launch_approved = [](settings::WindowProfile& p) {
        for (auto& e : p.entries)
            e.launchApproved = settings::LaunchApproval{"C:\\a.exe", "", "", "ab", "now"};
    };
    auto json = get_settings(*state);
    ASSERT_TRUE(json.has_value());
    EXPECT_NE(json->find("\"launchApproved\":{\"exePath\":\"C:\\\\a.exe\""), std::string::npos);
    EXPECT_FALSE(settings_snapshot(*state).windowProfiles[0].entries[0].launchApproved.has_value());
}

// ---- side effects --------------------------------------------------------------------------------

settings::WindowProfile profile_named(std::string name, std::string hotkey = "") {
    settings::WindowProfile p;
    p.name = std::move(name);
    p.hotkey = std::move(hotkey);
    return p;
}

settings::Scene scene(std::string id, std::string hotkey = "") {
    settings::Scene s;
    s.id = id;
    s.name = "Scene " + id;
    s.hotkey = std::move(hotkey);
    return s;
}

// Each case starts from the same base tree and expects only the effects of what it changed.
// Renaming a profile that has a hotkey re-registers hotkeys and rebuilds the tray; without a
// hotkey only the tray is rebuilt. Swapping two scenes that both have hotkeys re-registers;
// swapping scenes b and c, where only b has a hotkey, rebuilds only the tray. A language-only
// change runs nothing.
TEST_F(StateTest, SideEffectsRunOnlyForWhatDiffers) {
    settings::Settings base = settings::default_settings();
    base.windowProfiles = {profile_named("Work", "Ctrl+Alt+1"), profile_named("Home")};
    base.scenes = {scene("a", "Ctrl+Alt+A"), scene("b", "Ctrl+Alt+B"), scene("c")};
    base.dim.levels = {{"MON-1", 0.5}};

    struct Case {
        const char* what;
        std::function<void(settings::Settings&)> change;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"language only", [](auto& s) { s.language = "de"; }, {}},
        {"profile hotkey", [](auto& s) { s.windowProfiles[0].hotkey = "Ctrl+Alt+2"; }, {"hotkeys"}},
        {"rename profile with hotkey",
         [](auto& s) { s.windowProfiles[0].name = "Office"; },
         {"hotkeys", "tray"}},
        {"rename profile without hotkey", [](auto& s) { s.windowProfiles[1].name = "House"; }, {"tray"}},
        {"swap scenes with hotkeys",
         [](auto& s) { std::swap(s.scenes[0], s.scenes[1]); },
         {"hotkeys", "tray"}},
        {"swap scenes, one hotkey", [](auto& s) { std::swap(s.scenes[1], s.scenes[2]); }, {"tray"}},
        {"fade opacity", [](auto& s) { s.focusFade.opacity = 0.6; }, {"tray"}},
        {"dim level", [](auto& s) { s.dim.levels["MON-9"] = 0.3; }, {"overlays"}},
        {"start at login", [](auto& s) { s.launchAtStartup = true; }, {"startup:on"}},
        {"display profile field", [](auto& s) { s.displayProfiles.push_back({}); }, {"tray"}},
        {"wallpaper fit", [](auto& s) { s.wallpaper.fit = "tile"; }, {"fit:tile"}},
    };
    for (const auto& c : cases) {
        // Reset to base, mark base's hotkeys as registered and drop the reset's own calls, so only
        // the case's effects are compared.
        ASSERT_TRUE(modify_settings(*state, [&](auto& s) { s = base; }).has_value());
        effects.registered = hotkey_set_of(base);
        effects.take();
        const auto before = state->change_count.load();
        ASSERT_TRUE(modify_settings_with_effects(*state, c.change).has_value()) << c.what;
        EXPECT_EQ(effects.take(), c.calls) << c.what;
        // The fit hook stores the fit again, so this case counts two changes. Repeating the same
        // save finds no difference and runs nothing.
        if (std::string_view(c.what) == "wallpaper fit") {
            // The fit is stored once more by the wallpaper side; repeating the save does nothing.
            EXPECT_EQ(state->change_count.load(), before + 2);
            ASSERT_TRUE(modify_settings_with_effects(*state, c.change).has_value());
            EXPECT_TRUE(effects.take().empty());
        }
    }
}

// With no hotkey set registered yet, even an empty change registers hotkeys.
TEST_F(StateTest, FirstRunRegistersHotkeysEvenWithoutADifference) {
    effects.registered.reset();
    ASSERT_TRUE(modify_settings_with_effects(*state, [](auto&) {}).has_value());
    EXPECT_EQ(effects.take(), std::vector<std::string>{"hotkeys"});
}

// The effects of a failed save run with the next successful save, even one made by a plain writer;
// a later save with nothing pending runs none.
TEST_F(StateTest, EffectsOfAFailedSaveRunWithTheNextSave) {
    effects.registered = hotkey_set_of(settings_snapshot(*state));
    add_fault(kStateSettings, FsOp::rename, 5, 1);
    ASSERT_FALSE(modify_settings_with_effects(*state, [](auto& s) { s.launchAtStartup = true; }).has_value());
    EXPECT_TRUE(effects.take().empty());
    // An unrelated plain writer's save writes the change, and so its effects run now.
    ASSERT_TRUE(modify_settings(*state, [](auto& s) { s.language = "fr"; }).has_value());
    EXPECT_EQ(effects.take(), std::vector<std::string>{"startup:on"});
    EXPECT_TRUE(on_disk().launchAtStartup);
    ASSERT_TRUE(modify_settings(*state, [](auto& s) { s.language = "de"; }).has_value());
    EXPECT_TRUE(effects.take().empty());
}

TEST_F(StateTest, WallpaperPathsAreStoredThroughTheRepair) {
    // With the real sanitize as the repair, the key with a control character is dropped from what
    // is stored.
    state->repair = sanitize;
    const std::string picture = "C:\\Users\\user\\Pictures\\lake.JPG";
    ASSERT_TRUE(
        store_wallpaper_paths(*state, {"DISPLAY1", "*", std::string("bad\x01key")}, picture).has_value());
    auto paths = on_disk().wallpaper.paths;
    EXPECT_EQ(paths, (std::map<std::string, std::string>{{"*", picture}, {"DISPLAY1", picture}}));
    EXPECT_EQ(settings_snapshot(*state).wallpaper.paths, paths);

    // A path the repair refuses removes the entry it would have replaced.
    ASSERT_TRUE(store_wallpaper_paths(*state, {"DISPLAY1"}, "lake.gif").has_value());
    EXPECT_EQ(on_disk().wallpaper.paths, (std::map<std::string, std::string>{{"*", picture}}));

    const auto published_before = state->published_count.load();
    // A failed save neither publishes nor writes DISPLAY2.
    add_fault(kStateSettings, FsOp::rename, 5, 1);
    auto failed = store_wallpaper_paths(*state, {"DISPLAY2"}, picture);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with("Cannot save settings: ")) << failed.error();
    EXPECT_EQ(state->published_count.load(), published_before);
    EXPECT_EQ(on_disk().wallpaper.paths.count("DISPLAY2"), 0u);
}

}  // namespace
}  // namespace corvane::store
