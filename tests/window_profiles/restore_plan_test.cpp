// Restore planning on hand-made desks: the monitor each saved monitor maps to, and the action and reason of
// each saved entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "window_profiles/restore_plan.h"
#include "window_profiles/window_matching.h"

namespace corvane {
namespace {

using namespace window_profiles;
using settings::Rect;

display::MonitorInfo monitor(std::string id, std::string stable, std::int32_t x, std::int32_t w, std::int32_t h,
                             bool primary) {
    display::MonitorInfo m;
    m.id = std::move(id);
    m.stableId = std::move(stable);
    m.devicePath = "\\\\?\\DISPLAY#" + m.stableId;
    m.name = m.stableId;
    m.x = x, m.y = 0, m.width = w, m.height = h;
    m.workX = x, m.workY = 0, m.workWidth = w, m.workHeight = h - 40;
    m.primary = primary;
    return m;
}

// The primary monitor spans x 0 to 1920; the helper makes its work area 1920 by 1040.
const display::MonitorInfo kLeft = monitor("\\\\.\\DISPLAY1", "AAA#1", 0, 1920, 1080, true);
// Sits directly right of kLeft, spanning x 1920 to 4480, with a work area of 2560 by 1400, the
// rectangle the maximised live window below fills.
const display::MonitorInfo kRight = monitor("\\\\.\\DISPLAY2", "BBB#2", 1920, 2560, 1440, false);

// Gives the live window the class "Main" that entry() also saves. It records the monitor's id,
// whereas entries record its stable id.
WindowInfo window(platform::Hwnd hwnd, std::string exe, std::string title, Rect r, const display::MonitorInfo& on) {
    return {.title = std::move(title), .exe = std::move(exe), .className = "Main", .monitor = on.id, .hwnd = hwnd,
            .x = r.x, .y = r.y, .width = r.w, .height = r.h};
}

// Saves an exact-title entry under C:\Programs and on the monitor's stable id. The callers then
// change single fields to make each case.
settings::ProfileEntry entry(std::string exe, std::string title, Rect r, const display::MonitorInfo& on) {
    settings::ProfileEntry e = settings::default_profile_entry();
    e.exe = std::move(exe);
    e.exePath = "C:\\Programs\\" + e.exe;
    e.className = "Main";
    e.title = std::move(title);
    e.titleMatch = "exact";
    e.monitor = on.stableId;
    e.rect = r;
    return e;
}

// Saves each given monitor in order, so plan.monitors[i] corresponds to saved_on[i].
settings::WindowProfile profile_on(std::vector<display::MonitorInfo> saved_on) {
    settings::WindowProfile p = settings::default_window_profile();
    p.name = "Work";
    for (const auto& m : saved_on) p.monitors.push_back(saved_monitor_from_monitor(m));
    return p;
}

// Each row is one entry, with an optional live window and the action and reason it must plan. A
// row whose live window is nullopt adds no window, so that entry finds nothing to match.
TEST(RestorePlan, ActionAndReasonOfEachEntry) {
    settings::WindowProfile p = profile_on({kLeft, kRight});
    std::vector<WindowInfo> windows;
    // Row "what" labels failures and also picks the single entry whose launch is approved.
    struct Row {
        const char* what;
        settings::ProfileEntry e;
        std::optional<WindowInfo> live;
        const char* action;
        const char* reason;
    };
    auto disabled = entry("a.exe", "A", {100, 100, 800, 600}, kLeft);
    disabled.enabled = false;
    auto minimised = entry("b.exe", "B", {100, 100, 800, 600}, kLeft);
    minimised.minimized = true;
    auto unapproved = entry("c.exe", "C", {100, 100, 800, 600}, kLeft);
    unapproved.launchIfMissing = true;
    auto approved = entry("d.exe", "D", {100, 100, 800, 600}, kLeft);
    approved.launchIfMissing = true;
    auto topmost = entry("h.exe", "H", {100, 100, 800, 600}, kLeft);
    topmost.topmost = true;
    auto ignored = entry("i.exe", "I", {100, 100, 800, 600}, kLeft);
    ignored.ignoreIfMinimized = true;
    // The live window is minimised and its entry has ignoreIfMinimized, so the entry is skipped as
    // "minimized" even though the rectangles agree.
    auto ignored_live = window(9, "i.exe", "I", {100, 100, 800, 600}, kLeft);
    ignored_live.minimized = true;
    auto maximised = entry("j.exe", "J", {100, 100, 800, 600}, kRight);
    maximised.maximized = true;
    // Its live rectangle differs from the saved one. Being maximised on the entry's monitor is
    // still expected to count as "inPlace".
    auto maximised_live = window(10, "j.exe", "J", {1920, 0, 2560, 1400}, kRight);
    maximised_live.maximized = true;
    // The "8 pixels off" and "10 pixels off" rows pin the in-place tolerance along x between those
    // two offsets. "topmost differs" has an identical rectangle but still moves, because only the
    // topmost flag disagrees.
    std::vector<Row> rows = {
        {"disabled", disabled, window(1, "a.exe", "A", {0, 0, 10, 10}, kLeft), "skip", "disabled"},
        {"minimised entry", minimised, window(2, "b.exe", "B", {0, 0, 10, 10}, kLeft), "skip", "minimized"},
        {"8 pixels off", entry("e.exe", "E", {100, 100, 800, 600}, kLeft),
         window(3, "e.exe", "E", {108, 100, 800, 600}, kLeft), "skip", "inPlace"},
        {"10 pixels off", entry("f.exe", "F", {100, 100, 800, 600}, kLeft),
         window(4, "f.exe", "F", {110, 100, 800, 600}, kLeft), "move", ""},
        {"other desktop", entry("g.exe", "G", {100, 100, 800, 600}, kLeft), std::nullopt, "skip", "otherDesktop"},
        {"not approved", unapproved, std::nullopt, "missing", "notApproved"},
        {"approved", approved, std::nullopt, "launch", ""},
        {"not running", entry("k.exe", "K", {100, 100, 800, 600}, kLeft), std::nullopt, "missing", "notRunning"},
        {"topmost differs", topmost, window(5, "h.exe", "H", {100, 100, 800, 600}, kLeft), "move", ""},
        {"ignore if minimised", ignored, ignored_live, "skip", "minimized"},
        {"maximised on its monitor", maximised, maximised_live, "skip", "inPlace"},
    };
    // "G.EXE" in capitals still has to send the "g.exe" entry to "otherDesktop", so the exe
    // comparison is expected to ignore case.
    PlanInputs inputs;
    inputs.otherDesktopExes = {"G.EXE"};
    inputs.launch = true;
    // Entries, windows and launchAllowed are filled in step, so launchAllowed[i] belongs to entry
    // i and only row 6 ("approved") is true.
    for (const Row& row : rows) {
        p.entries.push_back(row.e);
        if (row.live) windows.push_back(*row.live);
        inputs.launchAllowed.push_back(std::string(row.what) == "approved");
    }
    const RestorePlan plan = plan_restore(p, windows, std::vector{kLeft, kRight}, inputs);
    ASSERT_EQ(plan.items.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(plan.items[i].action, rows[i].action) << rows[i].what;
        EXPECT_EQ(plan.items[i].reason, rows[i].reason) << rows[i].what;
        // Both saved monitors are connected, so no entry may need a fallback monitor.
        EXPECT_FALSE(plan.items[i].fallback) << rows[i].what;
    }
    // A minimised entry that is not restored never takes a window.
    EXPECT_FALSE(plan.items[1].matchedHwnd);
    // Item 3 is the "10 pixels off" entry, which takes the window with hwnd 4.
    EXPECT_EQ(plan.items[3].matchedHwnd, 4);
    // Saved and current kLeft share the device path built from the stable id, so the monitor is
    // matched by that path.
    EXPECT_EQ(plan.monitors[0].how, "devicePath");
    EXPECT_EQ(plan.monitors[1].to, kRight.id);

    // Without launching, an unapproved entry is still "notApproved"; an approved one is "notRunning".
    inputs.launch = false;
    // Items 5 and 6 are the unapproved and approved launch entries. With launch off, only approval
    // decides between "notApproved" and "notRunning".
    const RestorePlan quiet = plan_restore(p, windows, std::vector{kLeft, kRight}, inputs);
    EXPECT_EQ(quiet.items[5].reason, "notApproved");
    EXPECT_EQ(quiet.items[6].reason, "notRunning");

    // Only one program planned.
    inputs.onlyExe = "F.exe";
    // "F.exe" selects the "f.exe" entry despite the case difference. The single item keeps its
    // index 3 into p.entries, not 0.
    const RestorePlan only = plan_restore(p, windows, std::vector{kLeft, kRight}, inputs);
    ASSERT_EQ(only.items.size(), 1u);
    EXPECT_EQ(only.items[0].entry, 3u);
}

// However many entries share a title pattern and however many windows share a title, a plan searches each
// distinct pattern in each distinct title of its program's windows at most once.
TEST(RestorePlan, SearchesEachPatternInEachWindowTitleOnce) {
    // "most" bounds the searches: distinct patterns multiplied by distinct titles of a.exe's
    // windows.
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;  // title and pattern, each of a.exe
        std::vector<std::string> titles;                           // the windows' of a.exe
        std::size_t most;                                          // distinct patterns times distinct titles
    };
    // First row: the patterns "Report [0-9]" and "^Rep" against the titles "Report 1", "Notes" and
    // "Report 22" give 2 × 3. Second row: for the bound of 1 to hold, the empty and the blank " "
    // patterns must both resolve to "Mail". The titles are "Mail (3)", "x" and "Mail (4)".
    const Row rows[] = {
        {"ten entries sharing two patterns, eight windows sharing three titles",
         {{"Report 1", "Report [0-9]"}, {"Report 2", "Report [0-9]"}, {"Report 3", "^Rep"}, {"Report 4", "^Rep"},
          {"Report 5", "Report [0-9]"}, {"Report 6", "^Rep"}, {"Report 7", "Report [0-9]"}, {"Report 8", "^Rep"},
          {"Report 9", "Report [0-9]"}, {"Report 10", "^Rep"}},
         {"Report 1", "Report 1", "Notes", "Notes", "Report 22", "Report 22", "Report 1", "Notes"},
         2 * 3},
        {"an empty pattern stands for the entry's title, shared with an entry that types it out",
         {{"Mail", ""}, {"Mail", " "}, {"Other", "Mail"}, {"Mail", ""}},
         {"Mail (3)", "Mail (3)", "x", "Mail (4)"},
         1 * 3},
    };
    for (const Row& row : rows) {
        settings::WindowProfile p = profile_on({kLeft});
        for (const auto& [title, pattern] : row.entries) {
            settings::ProfileEntry e = entry("a.exe", title, {0, 0, 800, 600}, kLeft);
            e.titleMatch = "regex";
            e.titlePattern = pattern;
            p.entries.push_back(std::move(e));
        }
        std::vector<WindowInfo> windows;
        for (std::size_t k = 0; k < row.titles.size(); ++k)
            windows.push_back(window(static_cast<platform::Hwnd>(100 + k), "a.exe", row.titles[k], {0, 0, 800, 600}, kLeft));
        // Another program's windows are never searched for these entries.
        windows.push_back(window(99, "b.exe", "Report 1", {0, 0, 800, 600}, kLeft));
        // The log's searches are read after planning. Sorting them lets adjacent_find fail on any
        // pattern and title pair recorded twice.
        TitlePatternSearchLog log;
        const RestorePlan plan = plan_restore(p, windows, std::vector{kLeft}, PlanInputs{});
        std::vector<std::pair<std::string, std::string>> searches = log.searches;
        std::sort(searches.begin(), searches.end());
        EXPECT_EQ(std::adjacent_find(searches.begin(), searches.end()), searches.end()) << row.what;
        EXPECT_LE(searches.size(), row.most) << row.what;
        // Requiring at least one search keeps the bound from passing when nothing was searched at
        // all.
        EXPECT_FALSE(searches.empty()) << row.what;
        EXPECT_EQ(plan.items.size(), row.entries.size()) << row.what;
    }
}

TEST(RestorePlan, UnpluggedMonitorsFallBack) {
    // Starts at x 4480, just past kRight's right edge, so "nearest" is expected to pick kRight.
    const display::MonitorInfo far_right = monitor("\\\\.\\DISPLAY3", "CCC#3", 4480, 1920, 1080, false);
    settings::WindowProfile p = profile_on({kLeft, kRight, far_right});
    p.entries.push_back(entry("a.exe", "A", {4600, 100, 800, 600}, far_right));
    struct Row {
        const char* fallback;
        std::vector<display::MonitorInfo> now;
        std::optional<std::string> to;
        const char* how;
    };
    // An empty fallback behaves like "nearest". A stable id such as "BBB#2" names the target. An
    // unknown id falls to the primary monitor even when that monitor is listed second. With no
    // monitors at all, the saved monitor is "missing".
    const std::vector<Row> rows = {
        {"nearest", {kLeft, kRight}, kRight.id, "fallback"},
        {"", {kLeft, kRight}, kRight.id, "fallback"},
        {"primary", {kLeft, kRight}, kLeft.id, "fallback"},
        {"BBB#2", {kLeft, kRight}, kRight.id, "fallback"},
        // A fallback monitor that is not connected: the primary one.
        {"ZZZ#9", {kRight, kLeft}, kLeft.id, "fallback"},
        {"nearest", {}, std::nullopt, "missing"},
    };
    for (const Row& row : rows) {
        p.fallback = row.fallback;
        // There are no live windows, so only monitor mapping and the entry's fallback flag are
        // tested; plan.monitors[2] is the unplugged far_right.
        const RestorePlan plan = plan_restore(p, {}, row.now, {});
        ASSERT_EQ(plan.monitors.size(), 3u);
        EXPECT_EQ(plan.monitors[2].to, row.to) << row.fallback;
        EXPECT_EQ(plan.monitors[2].how, row.how) << row.fallback;
        EXPECT_TRUE(plan.items[0].fallback) << row.fallback;
        EXPECT_EQ(plan.items[0].toMonitor, row.to) << row.fallback;
        // Only when no monitor remains does the entry become "missing" with the reason
        // "noMonitor".
        if (!row.to) {
            EXPECT_EQ(plan.items[0].action, "missing");
            EXPECT_EQ(plan.items[0].reason, "noMonitor");
        }
    }
}

// The rectangle's x of 2500 lies within kRight's 1920 to 4480, so kRight is chosen without any
// saved monitor. The 50 by 40 size grows to 100 by 100.
TEST(RestorePlan, WithoutSavedMonitorsEachEntryGoesUnderItsRectangle) {
    settings::WindowProfile p = profile_on({});
    p.entries.push_back(entry("a.exe", "A", {2500, 100, 50, 40}, kRight));
    const RestorePlan plan = plan_restore(p, {}, std::vector{kLeft, kRight}, {});
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.items[0].toMonitor, kRight.id);
    EXPECT_TRUE(plan.items[0].fallback);
    EXPECT_EQ(plan.items[0].toRect, (Rect{2500, 100, 100, 100}));
}

// Each row maps a saved rectangle, given the monitor it was saved on, onto kLeft.
TEST(RestorePlan, MapRectToMonitor) {
    const settings::SavedMonitor same = saved_monitor_from_monitor(kLeft);
    settings::SavedMonitor smaller = same;
    smaller.width = 1280, smaller.height = 720, smaller.workWidth = 1280, smaller.workHeight = 680;
    struct Row {
        Rect r;
        const settings::SavedMonitor* saved;
        Rect want;
    };
    // Clamping: 1920 − 800 = 1120 and 1040 − 600 = 440. The smaller row's 1280 by 680 saved work
    // area scales to kLeft's 1920 by 1040. With no saved monitor, the position is kept and the
    // size rises to 100 by 100.
    const Row rows[] = {
        {{100, 100, 800, 600}, &same, {100, 100, 800, 600}},
        // Entirely off the monitor: clamped into the work area.
        {{5000, 5000, 800, 600}, &same, {1120, 440, 800, 600}},
        // Another geometry: the saved work area becomes the whole target work area.
        {{0, 0, 1280, 680}, &smaller, {0, 0, 1920, 1040}},
        {{50, 60, 50, 40}, nullptr, {50, 60, 100, 100}},
    };
    for (const Row& row : rows) EXPECT_EQ(map_rect_to_monitor(row.r, row.saved, kLeft), row.want);
}

}  // namespace
}  // namespace corvane
