/*
 * Tests the pure layout logic and then the full save and restore flow on the simulated desk. The
 * pure part covers choosing the monitor for an icon, building a layout relative to work areas,
 * planning moves with clamping and a small-nudge tolerance, the named-layout cap, the arrange grid
 * and sort keys, and the icon options. The IconLayouts fixture adds a desk and a store file, then
 * checks save, quick save, restore choice, auto arrange refusals, arranging and status JSON. The
 * expected numbers come from the work areas built by mon and from the default 76 x 100 icon cell.
 */
#include "desktop/desktop_icons_layout.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "display/topology.h"
#include "icons_world.h"
#include "json/reader.h"

namespace corvane::desktop {
namespace {

// Builds a monitor whose work area is the whole rectangle less `taskbar` pixels at the bottom; for
// example, a 1080-high monitor gets a work area 1040 high.
display::MonitorInfo mon(std::string id, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, bool primary = false,
                         std::int32_t taskbar = 40) {
    display::MonitorInfo m;
    m.stableId = std::move(id);
    m.x = x;
    m.y = y;
    m.width = w;
    m.height = h;
    m.workX = x;
    m.workY = y;
    m.workWidth = w;
    m.workHeight = h - taskbar;
    m.primary = primary;
    return m;
}

// Two monitors side by side with a gap of 100 px between them, the second one lower.
const std::vector<display::MonitorInfo> kGapped{mon("A", 0, 0, 1920, 1080, true), mon("B", 2020, 200, 1280, 1024)};

TEST(IconMonitorForPoint, CentreInsideElseNearestWorkArea) {
    struct Row {
        std::int32_t x, y;
        const char* expected;
    };
    // Each point is an icon's top-left corner, and the centre tested is (x + 76 / 2, y + 100 / 2).
    // Monitor B's work area is 2020..3300 by 200..1184.
    const Row rows[] = {
        {0, 0, "A"},             // centre (38, 50)
        {1900, 0, "A"},          // centre (1938, 50) in the gap: A's work area is 18 away, B's farther
        {1960, 300, "B"},        // centre (1998, 350): 78 from A's right edge, 22 from B's left
        {1932, 300, "A"},        // centre (1970, 350): 50 from both: the earlier one
        {100, 1100, "A"},        // below A: nearest A
        {2100, 1250, "B"},       // centre in B's rectangle
        {-5000, -5000, "A"},
        {2147483640, 0, "A"},    // the centre wraps past the top of 32 bits, far left of A
    };
    for (const Row& row : rows) {
        const display::MonitorInfo* m = icon_monitor_for_point(kGapped, row.x, row.y, 76, 100);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->stableId, row.expected) << row.x << "," << row.y;
    }
    // With no monitors, the function returns null instead of a fallback.
    EXPECT_EQ(icon_monitor_for_point({}, 0, 0, 76, 100), nullptr);
}

TEST(IconLayoutBuild, OffsetsFromTheWorkAreaOfTheIconsMonitor) {
    std::vector<display::MonitorInfo> monitors = kGapped;
    // B's work area is shrunk to 1 px wide, yet icon b's centre (2138, 300) still lies in B's
    // monitor rectangle, so b stays on B.
    monitors[1].workWidth = 1;
    const std::vector<DesktopIcon> icons{{"a", "A", 30, 40}, {"b", "B", 2100, 250}, {"", "no key", 0, 0}};
    // Surrounding spaces are trimmed from the name, and the icon with an empty key is left out of
    // the layout.
    const IconLayout l = build_icon_layout(" n ", "t", "fp", monitors, icons, 76, 100);
    EXPECT_EQ(l.name, "n");
    // Each monitor is recorded by its work area: A is 1080 - 40 = 1040 high, and B is 1024 - 40 =
    // 984 high at (2020, 200).
    const std::vector<IconMonitor> expected_monitors{{"A", 0, 0, 1920, 1040}, {"B", 2020, 200, 1, 984}};
    EXPECT_EQ(l.monitors, expected_monitors);
    // Offsets are taken from the work-area corner: b at (2100, 250) on B gives (2100 - 2020, 250 -
    // 200) = (80, 50).
    const std::vector<SavedIcon> expected_icons{{"a", "A", "A", 30, 40}, {"b", "B", "B", 80, 50}};
    EXPECT_EQ(l.icons, expected_icons);
    // Without monitors no icon can be assigned, so the layout holds no icons.
    EXPECT_TRUE(build_icon_layout("n", "t", "fp", {}, icons, 76, 100).icons.empty());
}

TEST(IconLayoutPlan, TargetsClampIntoTheWorkAreaAndSmallNudgesStay) {
    DesktopIconView view;
    // These are the icons as they sit now; a saved icon is compared with the entry that has its
    // key to decide whether it must move.
    view.icons = {{"far", "", 0, 0}, {"five", "", 105, 100}, {"seven", "", 107, 100}, {"lost", "", 0, 0},
                  {"neg", "", 500, 500}, {"same", "", 2020 + 10, 200 + 10}};
    const std::vector<SavedIcon> saved{
        {"far", "", "A", 3000, 5000},   // beyond the work area: right and bottom limits
        {"five", "", "A", 100, 100},    // 5 px off: stays
        {"seven", "", "A", 100, 100},   // 7 px off: moves
        {"lost", "", "GONE", 20, 30},   // its monitor is gone: the primary monitor
        {"neg", "", "B", -50, -50},     // left of the work area: its corner
        {"same", "", "B", 10, 10},
        {"deleted", "", "A", 1, 1},
        {"deleted", "", "A", 2, 2},
    };
    // Targets are clamped so the whole 76 x 100 icon fits in the work area: far becomes (1920 -
    // 76, 1040 - 100) = (1844, 940). neg goes to B's corner (2020, 200). same is already at (2030,
    // 210), so it is not moved.
    const IconPlan plan = plan_icon_layout(saved, view, kGapped);
    const std::vector<IconMove> expected{{"far", 1920 - 76, 1040 - 100}, {"seven", 100, 100}, {"lost", 20, 30},
                                         {"neg", 2020, 200}};
    EXPECT_EQ(plan.moves, expected);
    EXPECT_EQ(plan.missing, 2u) << "every saved icon not on the desktop counts, duplicates included";

    view.icons = {{"x", "", 0, 0}};
    const std::vector<SavedIcon> shrunk{{"x", "", "A", 3000, 0}};
    // Only the x offset is out of range here, so y stays 0 while x is clamped to 1844.
    EXPECT_EQ(plan_icon_layout(shrunk, view, kGapped).moves, (std::vector<IconMove>{{"x", 1844, 0}}));
    EXPECT_TRUE(plan_icon_layout(shrunk, view, {}).moves.empty()) << "without monitors nothing gets a target";
}

TEST(IconLayoutNames, AddingReplacesAlikeNamesAndKeepsTheCap) {
    Store s;
    // The lock names "work" in lower case; the add below must carry it over to the replacing
    // layout's spelling.
    s.lockLayout = "work";
    s.lock = true;
    for (const char* n : {"work", "WORK", "other"})
        s.layouts.push_back(IconLayout{n, "", "", {}, {}});
    // "work" and "WORK" both match "Work" ignoring case and are both removed. The new layout goes
    // to the front, leaving it and "other".
    ASSERT_TRUE(add_named_layout(s, IconLayout{"Work", "new", "", {}, {}}, "Work"));
    ASSERT_EQ(s.layouts.size(), 2u);
    EXPECT_EQ(s.layouts[0].createdAt, "new");
    EXPECT_EQ(s.lockLayout, "Work") << "the lock follows the replaced layout";
    // Fill to the cap of 20; the names added are L0 to L17.
    for (int i = 0; s.layouts.size() < 20; ++i)
        s.layouts.push_back(IconLayout{fmt::format("L{}", i), "", "", {}, {}});
    // A new name at the cap is refused and the list is left as it was.
    auto refused = add_named_layout(s, IconLayout{"new one", "", "", {}, {}}, "new one");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "You can keep up to 20 icon layouts");
    EXPECT_EQ(s.layouts.size(), 20u);
    // "l3" replaces the existing "L3", so a replacement is allowed at the cap and the count stays
    // 20.
    EXPECT_TRUE(add_named_layout(s, IconLayout{"l3", "", "", {}, {}}, "l3"));
    EXPECT_EQ(s.layouts.size(), 20u);
}

TEST(IconArrangement, GridAndSortKeys) {
    const display::MonitorInfo m = mon("A", 0, 0, 1920, 1080);
    // The work area of 1920 x 1040 holds 10 rows of 100 px cells, starting at an 8 px margin.
    const ArrangeGrid g = arrange_grid(m, 76, 100);
    EXPECT_EQ(g.perColumn, 10);
    // Columns fill downwards first, so index 10 starts the second column one cell (76 px) to the
    // right.
    EXPECT_EQ(arrange_point(g, 0, false), (platform::PointL{8, 8}));
    EXPECT_EQ(arrange_point(g, 10, false), (platform::PointL{84, 8}));
    // From the right, the first column sits at 1920 - 8 - 76 = 1836, and each later column is 76
    // px further left.
    EXPECT_EQ(arrange_point(g, 0, true), (platform::PointL{1836, 8}));
    EXPECT_EQ(arrange_point(g, 10, true), (platform::PointL{1760, 8}));
    // Column 29 from the right would be at 1836 - 29 * 76, which is below 0, so it is held at x 0.
    EXPECT_EQ(arrange_point(g, 299, true).x, 0) << "columns that do not fit pile up at the far edge";
    // Spacing of 10 x 12 is raised to a 16 x 16 cell, and a 70 px monitor with a 40 px taskbar
    // leaves a work area only 30 px high.
    const ArrangeGrid small = arrange_grid(mon("S", 0, 0, 100, 70), 10, 12);
    EXPECT_EQ(small.cellW, 16);
    EXPECT_EQ(small.cellH, 16);
    EXPECT_EQ(small.perColumn, 1) << "a work area lower than 32 px";
    // From the left, column 50 would pass the right edge, so it is held at 100 - 16 = 84.
    EXPECT_EQ(arrange_point(small, 50, false).x, 100 - 16);

    // Shell keys starting with "::" get an empty type. Names without an extension, including
    // dot-files and folders, get "~". Others get "~" plus their last extension in lower case,
    // whichever slash separates the path.
    const std::pair<const char*, const char*> types[] = {
        {"::{645FF040}", ""}, {"C:\\D\\.gitignore", "~"}, {"C:\\D\\folder", "~"}, {"C:\\D\\Notes.TXT", "~txt"},
        {"C:/D/a.b.Jpg", "~jpg"}, {"plain.tar.GZ", "~gz"}};
    for (auto [key, type] : types)
        EXPECT_EQ(icon_type_key(key), type) << key;

    // The keys and labels are chosen so that ties in label, case differences and every type group
    // all appear.
    std::vector<DesktopIcon> icons{{"C:\\k2", "Banana", 0, 0}, {"C:\\k1", "apple", 0, 0}, {"C:\\k0", "apple", 0, 0},
                                   {"::x", "Zed", 0, 0},        {"C:\\n.txt", "b", 0, 0},   {"C:\\m.doc", "c", 0, 0}};
    sort_icons(icons, false);
    std::vector<std::string> keys;
    for (const auto& i : icons)
        keys.push_back(i.key);
    // By name, case is ignored ("b" sorts before "Banana"), and two equal labels fall back to key
    // order (k0 before k1).
    EXPECT_EQ(keys, (std::vector<std::string>{"C:\\k0", "C:\\k1", "C:\\n.txt", "C:\\k2", "C:\\m.doc", "::x"}));
    sort_icons(icons, true);
    keys.clear();
    for (const auto& i : icons)
        keys.push_back(i.key);
    // By type, the empty shell type comes first, then "~", "~doc" and "~txt"; within a type the
    // name order above holds.
    EXPECT_EQ(keys, (std::vector<std::string>{"::x", "C:\\k0", "C:\\k1", "C:\\k2", "C:\\m.doc", "C:\\n.txt"}));
}

TEST(IconOptions, OptionsAndTheirTexts) {
    // The first stored layout counts as the newest, which "lock alone" relies on.
    auto two = [] {
        Store s;
        s.layouts = {IconLayout{"Newer", "", "", {}, {}}, IconLayout{"Older", "", "", {}, {}}};
        return s;
    };
    struct Row {
        const char* what;
        Store store;
        std::optional<bool> keep, lock;
        std::optional<std::string> lockLayout;
        std::optional<std::string> error;
        bool lock_after;
        std::string lock_layout_after;
    };
    Store locked = two();
    locked.lock = true;
    locked.lockLayout = "Older";
    // Each row gives the keep, lock and lockLayout arguments, an optional expected error, and the
    // lock state expected after a success. Note that clearing lockLayout leaves lock as it was.
    const Row rows[] = {
        {"case of the stored name", two(), {}, {}, "older", {}, false, "Older"},
        {"surrounding spaces are not trimmed", two(), {}, {}, " Older ", "Icon layout not found", false, ""},
        {"lock alone takes the newest", two(), {}, true, {}, {}, true, "Newer"},
        {"lock with a layout", two(), {}, true, "Older", {}, true, "Older"},
        {"lock without layouts", Store{}, {}, true, {}, "Save an icon layout first", false, ""},
        {"empty lockLayout clears it", locked, {}, {}, "", {}, true, ""},
        {"lock off", locked, {}, false, {}, {}, false, "Older"},
        {"nothing given", two(), {}, {}, {}, {}, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Store s = row.store;
        auto r = apply_icon_options(s, row.keep, row.lock, row.lockLayout);
        if (row.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *row.error);
            // The store is compared whole, so a refusal must not leave a partial change.
            EXPECT_EQ(s, row.store) << "a refused change changes nothing";
            continue;
        }
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(s.lock, row.lock_after);
        EXPECT_EQ(s.lockLayout, row.lock_layout_after);
    }
    Store s = two();
    // Setting keep alone succeeds even with no lock arguments.
    ASSERT_TRUE(apply_icon_options(s, true, {}, {}));
    EXPECT_TRUE(s.keep);
}

// ---- on the simulated desk --------------------------------------------------------------------------

// The default two-monitor desk: Contoso 27Q 2560 x 1440 (work area 1392 high) at (0, 0), Fabrikam 24
// 1920 x 1080 (work area 1040 high) at (2560, 0).
constexpr std::string_view kDesktop = R"("explorerDesktop": {"items": [
    {"parsingName": "C:\\Users\\user\\Desktop\\notes.txt", "displayName": "notes", "x": 10, "y": 10},
    {"parsingName": "C:\\Users\\user\\Desktop\\photo.jpg", "displayName": "photo", "x": 2600, "y": 300},
    {"parsingName": "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", "displayName": "This PC", "x": 10, "y": 110}
  ]})";

class IconLayouts : public test::IconsWorld {
protected:
    void SetUp() override {
        // Tests in this fixture write a real store file, which stored() reads back.
        load("two_monitors.json", std::string(kDesktop));
        use_store_file();
    }
    // Moves a simulated item to an absolute screen position, as a user drag would.
    static void drag(const std::string& key, std::int32_t x, std::int32_t y) {
        on_explorer([&](platform::sim::DeskExplorer& e) {
            for (auto& item : e.items)
                if (item.parsingName == key) item.position = platform::PointL{x, y};
        });
    }
    // Parses the file without normalising it, so the assertions see exactly what was written.
    Store stored() {
        auto s = read_icon_store_text(file_or_empty(test::kIconsFile));
        EXPECT_TRUE(s) << s.error();
        return s ? *s : Store{};
    }
    std::string fingerprint() {
        auto m = monitors();
        return topology_fingerprint(std::span<const display::MonitorInfo>(m));
    }
};

TEST_F(IconLayouts, SaveThenRestoreMovesEverythingBackInOneBatch) {
    // The name is trimmed before it is saved, and thisSetup is true because the saved topology is
    // the current one.
    auto saved = save_icon_layout(*icons, "  Work  ");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->name, "Work");
    EXPECT_EQ(saved->icons, 3u);
    EXPECT_TRUE(saved->thisSetup);
    const Store s = stored();
    ASSERT_EQ(s.layouts.size(), 1u);
    EXPECT_EQ(s.layouts[0].topology, fingerprint());
    // photo.jpg at screen x 2600 sits on the monitor whose work area starts at x 2560, so dx =
    // 2600 - 2560 = 40.
    EXPECT_EQ(s.layouts[0].icons[1].dx, 40) << "relative to the second monitor's work area";
    EXPECT_NE(log_text().find("desktop icons: saved a layout of 3 icon(s)"), std::string::npos);

    drag("C:\\Users\\user\\Desktop\\notes.txt", 500, 500);
    drag("C:\\Users\\user\\Desktop\\photo.jpg", 3000, 600);
    drag("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", 14, 114);  // nudged by 4 px: stays
    // The lookup trims the name and ignores case. Only the two icons dragged far away move, all in
    // a single batch.
    auto restored = restore_named_icon_layout(*icons, " work ");
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, (IconArrangeResult{2, 0, false}));
    EXPECT_EQ(explorer().moves.size(), 1u);
    EXPECT_EQ(item_at("C:\\Users\\user\\Desktop\\notes.txt"), (platform::PointL{10, 10}));
    EXPECT_EQ(item_at("C:\\Users\\user\\Desktop\\photo.jpg"), (platform::PointL{2600, 300}));
    EXPECT_NE(log_text().find("desktop icons: restored a layout (2 moved, 0 missing)"), std::string::npos);
}

TEST_F(IconLayouts, SaveRefusals) {
    // A name made only of whitespace and control characters counts as empty.
    EXPECT_EQ(save_icon_layout(*icons, " \t\u0001 ").error(), "Enter a name for the layout");
    load("two_monitors.json", R"("explorerDesktop": {"items": []})");
    EXPECT_EQ(save_icon_layout(*icons, "x").error(), "There are no icons on the desktop");
    load("two_monitors.json", R"("explorerDesktop": {"running": false})");
    EXPECT_EQ(save_icon_layout(*icons, "x").error(), "The desktop was not found: Unspecified error");
}

TEST_F(IconLayouts, QuickSaveIsNamedAfterUtcTime) {
    // The wall clock is fixed so that the quick-save name can be predicted.
    platform::sim::set_wall_clock(*platform::sim::parse_wall_text("2025-03-04T17:30:05Z"));
    auto first = save_desktop_icons_now(*icons);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->name, "Quick 2025-03-04 17:30:05");
    ASSERT_TRUE(save_desktop_icons_now(*icons));
    // Both saves get the same one-second name, so the second replaces the first under the name
    // rules.
    EXPECT_EQ(stored().layouts.size(), 1u) << "two quick saves in one second replace each other";
}

TEST_F(IconLayouts, RestoreChoosesItsLayout) {
    const std::string here = fingerprint();
    auto layout = [](std::string name, std::string topology, std::int32_t dx) {
        return IconLayout{std::move(name), "", std::move(topology), {},
                          {SavedIcon{"C:\\Users\\user\\Desktop\\notes.txt", "", "", dx, 10}}};
    };
    struct Row {
        const char* what;
        Store store;
        std::optional<std::int32_t> x;  // where notes.txt goes; none: the restore fails
    };
    // The worlds below set the order of choice: a lock, then a named layout with this topology,
    // then a remembered (automatic) one with this topology, then the newest named layout.
    // Remembered layouts of other monitors are never used.
    Store locked;
    locked.layouts = {layout("Here", here, 100), layout("Elsewhere", "other", 200)};
    locked.lock = true;
    locked.lockLayout = "Elsewhere";
    Store by_topology;
    by_topology.layouts = {layout("Newest", "other", 300), layout("Here", here, 400)};
    by_topology.automatic = {layout("", here, 450)};
    Store auto_only;
    auto_only.automatic = {layout("", "other", 500), layout("", here, 600)};
    Store other_auto;
    other_auto.automatic = {layout("", "other", 700)};
    Store newest;
    newest.layouts = {layout("A", "x", 800), layout("B", "y", 900)};
    const Row rows[] = {
        {"the lock wins", locked, 200},
        {"a named layout of these monitors", by_topology, 400},
        {"a remembered layout of these monitors", auto_only, 600},
        {"remembered layouts of other monitors only", other_auto, std::nullopt},
        {"the newest named layout", newest, 800},
        {"nothing saved", Store{}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            // The store lock is held only inside this block; restore_desktop_icons is called after
            // it is released.
            IconStoreLock lock = lock_icon_store(*icons);
            ensure_icon_store(lock) = row.store;
        }
        auto r = restore_desktop_icons(*icons);
        if (!row.x) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), "No desktop icon layout saved yet");
            continue;
        }
        ASSERT_TRUE(r) << r.error();
        // The saved monitor id is empty, so the offset is applied to the primary monitor, whose
        // work area starts at 0; x therefore equals dx.
        EXPECT_EQ(item_at("C:\\Users\\user\\Desktop\\notes.txt")->x, *row.x);
    }
}

TEST_F(IconLayouts, MissingIconsAndAutoArrange) {
    IconLayout l{"L", "", "", {}, {{"C:\\Users\\user\\Desktop\\deleted.txt", "", "", 1, 1}, {"C:\\Users\\user\\Desktop\\notes.txt", "", "", 300, 300}}};
    {
        IconStoreLock lock = lock_icon_store(*icons);
        ensure_icon_store(lock).layouts.push_back(l);
    }
    // "l" finds "L" ignoring case; notes.txt moves, and deleted.txt counts as missing.
    EXPECT_EQ(restore_named_icon_layout(*icons, "l"), (IconArrangeResult{1, 1, false}));
    on_explorer([](platform::sim::DeskExplorer& e) { e.autoArrange = true; });
    drag("C:\\Users\\user\\Desktop\\notes.txt", 0, 900);
    // With auto arrange on, nothing is planned: no move and no missing count, and the result only
    // reports the flag.
    EXPECT_EQ(restore_named_icon_layout(*icons, "L"), (IconArrangeResult{0, 0, true}));
    EXPECT_EQ(item_at("C:\\Users\\user\\Desktop\\notes.txt"), (platform::PointL{0, 900}));
    EXPECT_NE(log_text().find("desktop icons: restored a layout (0 moved, 0 missing)"), std::string::npos);
    EXPECT_EQ(restore_named_icon_layout(*icons, "nope").error(), "Icon layout not found");
    // The action form refuses outright while auto arrange is on, where the restore above returned
    // a result.
    auto action = restore_icons_action(*icons);
    ASSERT_FALSE(action);
    EXPECT_EQ(action.error(), "Turn off \"Auto arrange icons\" on the desktop first");
    on_explorer([](platform::sim::DeskExplorer& e) { e.autoArrange = false; });
    EXPECT_TRUE(restore_icons_action(*icons));
    EXPECT_EQ(item_at("C:\\Users\\user\\Desktop\\notes.txt"), (platform::PointL{300, 300}));
}

TEST_F(IconLayouts, ArrangeSortsOneMonitorsIcons) {
    load("two_monitors.json", R"("explorerDesktop": {"items": [
        {"parsingName": "C:\\D\\b.txt", "displayName": "b", "x": 700, "y": 700},
        {"parsingName": "C:\\D\\a.doc", "displayName": "a", "x": 300, "y": 300},
        {"parsingName": "C:\\D\\z.txt", "displayName": "z", "x": 3000, "y": 300}]})");
    // An unknown monitor id falls back to the primary monitor. "Type" and "RIGHT" are not taken as
    // type order or right edge, since the result is by name from the left.
    auto r = arrange_icons(*icons, "no such monitor", "Type", "RIGHT");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, (IconArrangeResult{2, 0, false}));
    // Only icons on the chosen monitor are arranged, so z.txt on the second monitor is left in
    // place and 2 are moved.
    EXPECT_EQ(item_at("C:\\D\\a.doc"), (platform::PointL{8, 8})) << "by name, from the left, on the primary monitor";
    EXPECT_EQ(item_at("C:\\D\\b.txt"), (platform::PointL{8, 108}));
    EXPECT_EQ(item_at("C:\\D\\z.txt"), (platform::PointL{3000, 300}));
    const auto second = monitors()[1];
    r = arrange_icons(*icons, second.stableId, "type", "right");
    ASSERT_TRUE(r);
    // The second monitor's right edge is 2560 + 1920, and the column sits one 8 px margin and one
    // 76 px cell inside it.
    EXPECT_EQ(item_at("C:\\D\\z.txt"), (platform::PointL{2560 + 1920 - 8 - 76, 8}));
    // With no monitors detected the arrange fails, whatever the arguments are.
    icons->monitors = [] { return std::vector<display::MonitorInfo>{}; };
    EXPECT_EQ(arrange_icons(*icons, "", "name", "left").error(), "No monitors detected");
}

TEST_F(IconLayouts, StatusDeleteAndOptionsOnTheStore) {
    ASSERT_TRUE(save_icon_layout(*icons, "Work"));
    // Sets keep and lock and passes no lockLayout, so the lock takes the newest layout, "Work".
    ASSERT_TRUE(icons_set_options(*icons, true, true, std::nullopt));
    auto status = json::parse(icons_status(*icons));
    ASSERT_TRUE(status);
    EXPECT_EQ(json::to_compact(*status),
              fmt::format(R"({{"available":true,"error":null,"icons":3,"autoArrange":false,"snapToGrid":false,"keep":true,"lock":true,"lockLayout":"Work","layouts":[{{"name":"Work","createdAt":"{}","icons":3,"thisSetup":true}}],"remembered":0}})",
                          stored().layouts[0].createdAt));
    // Deleting trims the name and ignores case. Removing the locked layout also turns the lock off
    // and clears its name.
    EXPECT_EQ(icons_delete(*icons, "  WORK ").has_value(), true);
    EXPECT_FALSE(stored().lock) << "deleting the locked layout turns the lock off";
    EXPECT_EQ(stored().lockLayout, "");
    EXPECT_EQ(icons_delete(*icons, "").error(), "Icon layout not found");

    // Status still returns JSON when the desktop cannot be read: not available, the error text,
    // and a zero icon count.
    load("two_monitors.json", R"("explorerDesktop": {"running": false})");
    status = json::parse(icons_status(*icons));
    EXPECT_FALSE(status->find("available")->as_bool());
    EXPECT_EQ(status->find("error")->as_string(), "The desktop was not found: Unspecified error");
    EXPECT_EQ(status->find("icons")->as_double(), 0.0);
}

}  // namespace
}  // namespace corvane::desktop
