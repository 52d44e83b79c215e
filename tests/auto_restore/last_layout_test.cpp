// The last layout: which files count as a layout to restore, the start-up passes and their event, the
// minute's capture that writes only a changed layout, and a layout that never launches anything.
#include <gtest/gtest.h>

#include "auto_restore/auto_restore_support.h"
#include "platform/fs.h"
#include "platform/sim/desk.h"
#include "store/settings_file.h"
#include "window_profiles/last_layout.h"
#include "window_profiles/profile_capture.h"

namespace corvane {
namespace {

using namespace window_profiles;
using namespace std::chrono_literals;
using platform::Hwnd;
using platform::sim::Desk;

using test::notepad, test::explorer, test::mail, test::player;
using test::move_on_desk;
// All tests here share this path; the restore thread and the capture are each given it explicitly.
const std::string kLastLayoutFile = "C:\\data\\last_layout.json";

// C:\data is made before each write, so a case can run even after an earlier one removed the file.
void write_text(std::string_view text) {
    ASSERT_TRUE(platform::create_folder_all("C:\\data"));
    ASSERT_TRUE(store::write_file_atomic(kLastLayoutFile, text));
}

// Reads up to 8 MiB; a missing file reads as empty text, so the tests can compare "nothing
// written" as an empty string.
std::string read_text() {
    auto bytes = platform::read_file_prefix(kLastLayoutFile, 8 * 1024 * 1024);
    return bytes ? *bytes : std::string();
}

// Captures the live desk under kLastLayoutName, so its entries can be compared with those read
// back from the file.
settings::WindowProfile capture_now() {
    const auto monitors = display::enumerate_monitors({});
    const auto windows = list_app_windows();
    return build_profile_from_windows(kLastLayoutName, windows, monitors, true, false);
}

settings::Settings with_last_layout(bool on) {
    settings::Settings s = settings::default_settings();
    s.restoreLastLayoutOnStartup = on;
    return s;
}

TEST(LastLayout, OnlyAReadableFileWithWindowsIsALayout) {
    ASSERT_TRUE(platform::sim::reset_world(R"({"clock": {"mode": "manual"}})"));
    // A single entry is enough, since a profile without entries is refused.
    settings::WindowProfile one = settings::default_window_profile();
    one.name = "Last layout";
    one.entries.push_back(settings::default_profile_entry());
    one.entries[0].exe = "mail.exe";
    const std::string good = settings::to_compact_json(one);
    settings::WindowProfile none = one;
    none.entries.clear();
    struct Case {
        std::string name;
        std::function<void()> make;
        bool layout;
    };
    // The spaced copy is accepted, so the 5 MiB copy (the same JSON plus spaces) is refused for
    // its size alone. Trailing "{}", a profile with no entries and a top-level list are refused as
    // well.
    const std::vector<Case> cases = {
        {"a saved layout", [&] { write_text(good); }, true},
        {"with spaces around", [&] { write_text("\n " + good + " \n"); }, true},
        {"missing", [] { (void)platform::remove_file(kLastLayoutFile); }, false},
        {"5 MiB", [&] { write_text(good + std::string(5u * 1024 * 1024, ' ')); }, false},
        {"invalid JSON", [&] { write_text(good.substr(0, good.size() - 1)); }, false},
        {"text after it", [&] { write_text(good + "{}"); }, false},
        {"no windows", [&] { write_text(settings::to_compact_json(none)); }, false},
        {"a list", [] { write_text("[]"); }, false},
    };
    // The cases share one file and run in order; each make overwrites or removes it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        EXPECT_EQ(read_last_layout(kLastLayoutFile).has_value(), c.layout);
    }
}

TEST(LastLayout, ALayoutFileCanNeverLaunchAProgram) {
    test::load_desk_automatic("two_monitors_apps_on_both.json");
    platform::sim::with_world([](platform::sim::World& w) {
        // The program exists in the simulated world, so a launch would succeed if one were
        // attempted; the empty launch list below shows none was.
        w.programs.push_back(platform::sim::Program{"C:\\Apps\\ghost.exe", std::nullopt, {}, std::nullopt});
    });
    settings::WindowProfile p = capture_now();
    // The copied entry gets another exe and class, so no running window matches it.
    settings::ProfileEntry ghost = p.entries[0];
    ghost.exe = "ghost.exe", ghost.exePath = "C:\\Apps\\ghost.exe", ghost.className = "Ghost";
    ghost.launchIfMissing = true;
    p.entries.push_back(ghost);
    p.launchMissing = true;
    p.autoApplyOnTopology = true;
    p.hotkey = "Ctrl+Alt+L";
    write_text(settings::to_compact_json(p));

    // Reading strips launching, automatic topology use and the hotkey, whatever the file says.
    auto read = read_last_layout(kLastLayoutFile);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->launchMissing);
    EXPECT_FALSE(read->autoApplyOnTopology);
    EXPECT_EQ(read->hotkey, "");
    for (const auto& e : read->entries)
        EXPECT_FALSE(e.launchIfMissing);

    test::AutoRestoreRig rig(with_last_layout(true));
    auto ctx = rig.context();
    // 40 s covers the first pass at about 5 s and the second pass about 20 s later, which runs
    // because the ghost window is missing.
    test::TimedStop stop(40s);
    restore_last_layout_thread(ctx, kLastLayoutFile, stop.token());
    platform::sim::with_world([](platform::sim::World& w) { EXPECT_TRUE(w.launches.empty()); });
    ASSERT_EQ(rig.history.size(), 2u);
    // Even the second pass, which aims at the missing window, launches nothing.
    EXPECT_EQ(rig.history[1].counts.launched, 0u);
}

TEST(LastLayout, TheStartUpPassesAndTheirEvent) {
    struct Case {
        std::string name;
        bool ghost;  // a window of a program that is not running
        std::size_t passes;
        std::string payload;
    };
    // Moved counts three because explorer, mail and player are moved away below, while notepad
    // stays where it was saved.
    const std::vector<Case> cases = {
        {"every program running", false, 1, R"({"moved":3,"missing":0})"},
        {"a window missing", true, 2, R"({"moved":3,"missing":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::load_desk_automatic("two_monitors_apps_on_both.json");
        settings::WindowProfile p = capture_now();
        if (c.ghost) {
            settings::ProfileEntry ghost = p.entries[0];
            ghost.exe = "ghost.exe", ghost.exePath = "", ghost.className = "Ghost";
            p.entries.push_back(ghost);
        }
        write_text(settings::to_compact_json(p));
        std::vector<settings::Rect> saved;
        // The frames are saved before the moves so they can be compared after the restore.
        for (Hwnd h : {notepad, explorer, mail, player})
            saved.push_back(test::frame_rect(h));
        move_on_desk(explorer, 300, 300);
        move_on_desk(mail, 400, 400);
        move_on_desk(player, 500, 500);

        test::AutoRestoreRig rig(with_last_layout(true));
        const platform::MonoTime start = platform::mono_now();
        std::vector<std::int64_t> passes;  // when each pass ended
        // The wrapper keeps the rig's recorder and adds the time at which each pass ended.
        auto history = rig.ar.hooks.history_add;
        rig.ar.hooks.history_add = [&](std::string_view p, std::string_view s, const RestoreCounts& counts) {
            passes.push_back(test::elapsed_ms(start));
            history(p, s, counts);
        };
        auto ctx = rig.context();
        test::TimedStop stop(50s);
        restore_last_layout_thread(ctx, kLastLayoutFile, stop.token());

        // A pass ends when the restore engine has let its moves settle (under a second).
        ASSERT_EQ(passes.size(), c.passes);
        // The first pass ends between 5 and 6 s after the start.
        EXPECT_GE(passes[0], 5000);
        EXPECT_LT(passes[0], 6000);
        if (c.passes == 2) {
            // The second pass, run only while a window is missing, ends 20 to 21 s after the
            // first.
            EXPECT_GE(passes[1] - passes[0], 20000);
            EXPECT_LT(passes[1] - passes[0], 21000);
        }
        for (const auto& h : rig.history) {
            EXPECT_EQ(h.profile, "Last layout");
            EXPECT_EQ(h.source, "startup");
        }
        // Two passes still give one event, and its payload counts the moved and missing windows.
        ASSERT_EQ(rig.count_events("last-layout-restored"), 1u);
        EXPECT_EQ(rig.events[0].second, c.payload);
        std::size_t i = 0;
        // Every window, notepad included, ends where it was saved.
        for (Hwnd h : {notepad, explorer, mail, player})
            EXPECT_EQ(test::frame_rect(h), saved[i++]) << h;
    }
}

TEST(LastLayout, WithTheSettingOffNothingIsRestoredOrWrittenUntilItIsTurnedOn) {
    test::load_desk_automatic("two_monitors_apps_on_both.json");
    settings::WindowProfile p = capture_now();
    write_text(settings::to_compact_json(p));
    // The file's text before the thread runs, kept to show that nothing rewrote it while the
    // setting was off.
    const std::string kept = read_text();
    move_on_desk(mail, 400, 400);

    test::AutoRestoreRig rig(with_last_layout(false));
    std::string at_three_minutes;
    // At 180 s the setting is still off, so the file must still equal kept.
    platform::start_timer(180s, {}, [&] { at_three_minutes = read_text(); });
    platform::start_timer(190s, {}, [&] {
        // Turning the setting on mid-run starts the minute's capture but no start-up restore, as
        // the empty history below shows.
        ASSERT_TRUE(store::modify_settings(*rig.state, [](settings::Settings& s) { s.restoreLastLayoutOnStartup = true; }));
    });
    auto ctx = rig.context();
    // Stopping at 245 s leaves room for a capture after the setting goes on at 190 s.
    test::TimedStop stop(245s);
    restore_last_layout_thread(ctx, kLastLayoutFile, stop.token());

    EXPECT_TRUE(rig.history.empty());
    EXPECT_TRUE(rig.events.empty());
    // Mail stays where it was moved, at its 1300 by 700 size, since nothing was restored.
    EXPECT_EQ(test::frame_rect(mail), (settings::Rect{400, 400, 1300, 700}));
    EXPECT_EQ(at_three_minutes, kept);
    auto now = read_last_layout(kLastLayoutFile);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->entries, capture_now().entries) << "written at the first minute after it was turned on";
}

TEST(LastLayout, TheMinutesCaptureWritesOnlyAChangedLayoutWithWindows) {
    test::load_desk_automatic("two_monitors_apps_on_both.json");
    ASSERT_TRUE(platform::create_folder_all("C:\\data"));
    test::AutoRestoreRig rig(with_last_layout(true));
    auto ctx = rig.context();
    // The memory carries the last written layout between calls; a capture equal to it is not
    // written again.
    LastLayoutMemory memory;
    // A missing file gives a zero time, which the first assertion rules out.
    auto written_at = [] {
        auto meta = platform::file_metadata(kLastLayoutFile);
        return meta ? meta->last_write : platform::WallTime{};
    };

    capture_last_layout(ctx, kLastLayoutFile, memory);
    const auto first = written_at();
    ASSERT_NE(first, platform::WallTime{});
    // The first space in the file is the one inside "Last layout", 4 characters after the start of
    // the name, so the JSON has no spaces between its tokens.
    EXPECT_EQ(read_text().find(' '), read_text().find("Last layout") + 4) << "compact";

    // A minute passes so that a rewrite would show a different write time.
    platform::sleep_for(60s);
    capture_last_layout(ctx, kLastLayoutFile, memory);
    EXPECT_EQ(written_at(), first) << "unchanged";

    move_on_desk(mail, 400, 400);
    platform::sleep_for(60s);
    capture_last_layout(ctx, kLastLayoutFile, memory);
    EXPECT_NE(written_at(), first);
    // The rewritten file holds the desk as it is now.
    EXPECT_EQ(read_last_layout(kLastLayoutFile)->entries, capture_now().entries);

    // A desk without windows leaves the file alone.
    test::with_desk([](Desk& d) { d.windows.clear(); });
    const std::string before = read_text();
    platform::sleep_for(60s);
    capture_last_layout(ctx, kLastLayoutFile, memory);
    EXPECT_EQ(read_text(), before);
}

TEST(LastLayout, AFailedWriteIsTriedAgainTheNextMinute) {
    test::load_desk_automatic("two_monitors_apps_on_both.json");
    ASSERT_TRUE(platform::create_folder_all("C:\\data"));
    platform::sim::with_world([](platform::sim::World& w) {
        // Creating any .tmp file in C:\data fails with code 5; the second capture succeeds, so
        // only the first write is hit.
        w.fsFaults.push_back(platform::sim::FsFault{"C:\\data\\*.tmp", platform::sim::FsOp::create, 5, 1});
    });
    test::AutoRestoreRig rig(with_last_layout(true));
    auto ctx = rig.context();
    LastLayoutMemory memory;
    capture_last_layout(ctx, kLastLayoutFile, memory);
    EXPECT_TRUE(read_text().empty());
    // The memory stays empty after the failed write, so the next capture does not treat the same
    // layout as already written, and tries again.
    EXPECT_FALSE(memory.last);
    capture_last_layout(ctx, kLastLayoutFile, memory);
    EXPECT_TRUE(read_last_layout(kLastLayoutFile));
}

}  // namespace
}  // namespace corvane
