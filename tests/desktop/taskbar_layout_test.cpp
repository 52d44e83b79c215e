/*
 * Tests the pure taskbar geometry and text helpers. DPI scaling is done with saturating rounding,
 * and bar thickness is capped by the monitor size. Button cells, an overflow cell and a clock cell
 * are laid out from left to right, and a hit test maps an x coordinate back to what sits there.
 * Helpers choose button labels and menu text, keep a stable button order across refreshes, and
 * decide whether a monitor is covered by a full-screen window. Every helper takes plain values, so
 * no simulated world is needed.
 */
#include "desktop/taskbar_layout.h"

#include <gtest/gtest.h>

#include <limits>

#include "window_profiles/window_list.h"

namespace corvane::desktop {
namespace {

TEST(TaskbarMetrics, ScaleRoundsHalfAwayFromZeroAndBadScalesCountAsOne) {
    struct Row {
        double k, scale;
        std::int32_t want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Halves round away from zero: 2 x 1.25 = 2.5 gives 3, and 4 x 1.25 = 5 stays 5. A scale of
    // zero, a negative scale, NaN or infinity counts as 1, and 64 x 1e300 saturates at INT32_MAX.
    for (const Row& r : {Row{2, 1.25, 3}, Row{4, 1.25, 5}, Row{48, 1.25, 60}, Row{44, 1.25, 55}, Row{88, 1.25, 110},
                         Row{200, 1.25, 250}, Row{40, 1.5, 60}, Row{40, 0.0, 40}, Row{40, -2.0, 40}, Row{40, nan, 40},
                         Row{40, inf, 40}, Row{64, 1e300, std::numeric_limits<std::int32_t>::max()}})
        EXPECT_EQ(scaled_px(r.k, r.scale), r.want) << r.k << " x " << r.scale;
}

TEST(TaskbarMetrics, ThicknessIsLimitedToAThirdOfTheMonitor) {
    struct Row {
        std::uint32_t height;
        double scale;
        std::int32_t monitor, want;
    };
    // Thickness is the scaled height limited to a third of the monitor, and it is at least 1. For
    // example, 64 on a 150-pixel monitor gives 150 / 3 = 50, and 40 x 1.5 = 60 stays under 1080 /
    // 3 = 360. The raw height is not clamped to 64 here, so 4e9 only gives 360.
    for (const Row& r : {Row{64, 1.0, 150, 50}, Row{40, 1.5, 1080, 60}, Row{40, 1.0, 0, 1}, Row{40, 1.0, -5, 1},
                         Row{4000000000u, 1.0, 1080, 360}})
        EXPECT_EQ(taskbar_thickness(r.height, r.scale, r.monitor), r.want) << r.height << " on " << r.monitor;
}

struct LayoutRow {
    const char* name;
    std::size_t count;
    std::int32_t width;
    double scale;
    bool clock;
    // Expected cells are evenly spaced: cell i starts at first_x + i * step and is cell_width
    // wide.
    std::size_t cells;
    std::int32_t first_x, cell_width, step;
    std::size_t hidden;
    std::optional<TaskbarCell> overflow;
    std::optional<TaskbarCell> clock_cell;
};

TEST(TaskbarLayout, CellsOverflowAndClock) {
    const LayoutRow rows[] = {
        {"five fit at the widest", 5, 1920, 1.0, true, 5, 4, 200, 202, 0, std::nullopt, TaskbarCell{1828, 88}},
        {"forty overflow", 40, 1920, 1.0, true, 35, 4, 48, 50, 5, TaskbarCell{1754, 44}, TaskbarCell{1828, 88}},
        {"forty without clock", 40, 1920, 1.0, false, 37, 4, 48, 50, 3, TaskbarCell{1854, 44}, std::nullopt},
        {"hundred at 150 %", 100, 1280, 1.5, true, 14, 6, 73, 76, 86, TaskbarCell{1070, 66}, TaskbarCell{1142, 132}},
        {"no buttons", 0, 1920, 1.0, true, 0, 0, 0, 0, 0, std::nullopt, TaskbarCell{1828, 88}},
        {"no room", 3, 100, 1.0, true, 0, 0, 0, 0, 3, std::nullopt, TaskbarCell{8, 88}},
        {"one button between narrowest and widest", 1, 60, 1.0, false, 1, 4, 52, 54, 0, std::nullopt, std::nullopt},
        {"room for the overflow only", 3, 60, 1.0, false, 0, 0, 0, 0, 3, TaskbarCell{4, 44}, std::nullopt},
        {"a button narrower than the narrowest goes to the overflow", 1, 50, 1.0, false, 0, 0, 0, 0, 1,
         TaskbarCell{4, 44}, std::nullopt},
    };
    for (const LayoutRow& r : rows) {
        SCOPED_TRACE(r.name);
        TaskbarLayout l = layout_taskbar_buttons(r.count, r.width, r.scale, r.clock);
        ASSERT_EQ(l.cells.size(), r.cells);
        for (std::size_t i = 0; i < l.cells.size(); ++i)
            EXPECT_EQ(l.cells[i], (TaskbarCell{r.first_x + static_cast<std::int32_t>(i) * r.step, r.cell_width}));
        EXPECT_EQ(l.hidden_count, r.hidden);
        EXPECT_EQ(l.overflow, r.overflow);
        EXPECT_EQ(l.clock_cell, r.clock_cell);
    }
}

TEST(TaskbarLayout, HugeCountsAndWidthsSaturateInsteadOfOverflowing) {
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    TaskbarLayout l = layout_taskbar_buttons(huge, 100000, 1.0, true);
    // Even at SIZE_MAX buttons, the shown and hidden counts add up exactly without wrapping.
    EXPECT_EQ(l.cells.size() + l.hidden_count, huge);
    ASSERT_TRUE(l.overflow);
    EXPECT_GT(l.overflow->x, 0);
    l = layout_taskbar_buttons(5, std::numeric_limits<std::int32_t>::min(), 1.0, true);
    EXPECT_TRUE(l.cells.empty());
    EXPECT_EQ(l.hidden_count, 5u);
    l = layout_taskbar_buttons(2, 1000, 1e12, true);  // every metric saturated
    EXPECT_TRUE(l.cells.empty());
}

TEST(TaskbarHitTest, EdgesBelongToWhatFollows) {
    // Cells are half-open ranges [x, x + width). Pixel 51 is the last one of button 0, and 52 to
    // 53 are the gap before button 1 at 54. The margins and gaps hit nothing.
    const TaskbarLayout l = layout_taskbar_buttons(40, 1920, 1.0, true);
    struct Row {
        std::int32_t x;
        TaskbarHit want;
    };
    for (const Row& r : {Row{3, {}}, Row{4, {TaskbarHitKind::button, 0}}, Row{51, {TaskbarHitKind::button, 0}},
                         Row{52, {}}, Row{54, {TaskbarHitKind::button, 1}}, Row{1753, {}},
                         Row{1754, {TaskbarHitKind::overflow, 0}}, Row{1797, {TaskbarHitKind::overflow, 0}},
                         Row{1798, {}}, Row{1828, {TaskbarHitKind::clock, 0}}, Row{1915, {TaskbarHitKind::clock, 0}},
                         Row{1916, {}}, Row{-5, {}}})
        EXPECT_EQ(taskbar_hit_test(l, r.x), r.want) << r.x;
}

TEST(TaskbarButtonLabel, TitleElseProgramName) {
    struct Row {
        std::string title, exe, want;
    };
    // The title is trimmed, with tab and no-break space counted as blank. An empty result falls
    // back to the program name with ".exe" removed, matched case-sensitively, so "TOOL.EXE" stays
    // as it is and ".exe" alone leaves "".
    for (const Row& r : {Row{"  Report.docx - Writer \t", "writer.exe", "Report.docx - Writer"},
                         Row{" \u00a0", "notepad.exe", "notepad"}, Row{"", "setup.exe.exe", "setup"},
                         Row{"", "TOOL.EXE", "TOOL.EXE"}, Row{"", ".exe", ""}, Row{"", "", ""}})
        EXPECT_EQ(taskbar_button_label(TaskbarButton{r.exe, r.title, 1, false, false}), r.want) << r.title;
}

TEST(TaskbarMenuText, ControlsGoAmpersandsDoubleAndEightyCharactersStay) {
    // Ampersands are doubled so a Windows menu shows them literally instead of taking them as
    // mnemonic markers.
    EXPECT_EQ(taskbar_menu_text("Save & Quit"), "Save && Quit");
    EXPECT_EQ(taskbar_menu_text("A\x07" "B\xc2\x85" "C"), "ABC");
    EXPECT_EQ(taskbar_menu_text(std::string(100, 'x')), std::string(80, 'x'));
    // The text is cut to 80 characters before ampersands are doubled: the 81-character input keeps
    // 79 x's and one '&', which is then doubled back to "&&".
    EXPECT_EQ(taskbar_menu_text(std::string(79, 'x') + "&&"), std::string(79, 'x') + "&&");
}

// Builds buttons that differ only in their handle, listed in the given order.
std::vector<TaskbarButton> buttons(std::initializer_list<platform::Hwnd> handles) {
    std::vector<TaskbarButton> out;
    for (platform::Hwnd h : handles)
        out.push_back(TaskbarButton{"a.exe", "t", h, false, false});
    return out;
}

std::vector<platform::Hwnd> handles(const std::vector<TaskbarButton>& list) {
    std::vector<platform::Hwnd> out;
    for (const auto& b : list)
        out.push_back(b.hwnd);
    return out;
}

// Windows already in the previous order keep their relative places, and closed ones drop out. New
// windows are added at the end in the group's z-order. A handle repeated in the previous list
// takes its first position.
TEST(TaskbarButtonOrder, KnownWindowsKeepTheirPlacesNewOnesGoRight) {
    struct Row {
        const char* name;
        std::vector<TaskbarButton> group;  // z-order
        std::vector<platform::Hwnd> previous;
        std::vector<platform::Hwnd> want;
    };
    const Row rows[] = {
        {"focus change reorders nothing", buttons({3, 1, 2}), {1, 2, 3}, {1, 2, 3}},
        {"new windows at the right end, topmost first", buttons({9, 2, 8, 1}), {1, 2}, {1, 2, 9, 8}},
        {"a closed window leaves a gap that closes", buttons({3, 1}), {1, 2, 3}, {1, 3}},
        {"first refresh keeps z-order", buttons({5, 4}), {}, {5, 4}},
        {"a repeated handle counts by its first place", buttons({2, 1}), {1, 2, 1}, {1, 2}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(handles(order_taskbar_buttons(r.group, r.previous)), r.want) << r.name;
}

// Builds window info from a position and size, with the topmost and minimized flags off by
// default.
window_profiles::WindowInfo win(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, bool topmost = false,
                                bool minimized = false) {
    window_profiles::WindowInfo info;
    info.x = x;
    info.y = y;
    info.width = w;
    info.height = h;
    info.topmost = topmost;
    info.minimized = minimized;
    return info;
}

TEST(TaskbarFullScreen, WalkFromTheTop) {
    // The monitor rectangle is given as left, top, right, bottom, and its right edge is exclusive.
    const platform::RectL monitor{1920, 0, 3840, 1080};
    const auto full = win(1920, 0, 1920, 1080);
    struct Row {
        const char* name;
        std::optional<platform::RectL> candidate;
        std::vector<window_profiles::WindowInfo> windows;
        bool covered;
    };
    // A foreground rectangle that contains the monitor settles it at once. Otherwise windows are
    // walked from the top. Minimized windows and windows that do not overlap are skipped, and
    // partial topmost windows are passed over. A partial normal window ends the walk with "not
    // covered". A window reaching only to x = 1920 does not overlap.
    const Row rows[] = {
        {"foreground window contains the monitor", platform::RectL{1910, -10, 3850, 1090}, {}, true},
        {"foreground window is smaller", platform::RectL{1920, 0, 3000, 1080}, {}, false},
        {"full-screen window in the list", std::nullopt, {full}, true},
        {"partial topmost window above is passed over", std::nullopt, {win(2000, 0, 300, 300, true), full}, true},
        {"partial normal window above ends the walk", std::nullopt, {win(2000, 0, 300, 300), full}, false},
        {"minimised windows are skipped", std::nullopt, {win(2000, 0, 300, 300, false, true), full}, true},
        {"windows elsewhere are skipped", std::nullopt, {win(0, 0, 1920, 1080), full}, true},
        {"touching edge is no overlap", std::nullopt, {win(0, 0, 1920, 1080), win(1919, 0, 1, 5), full}, true},
        {"nothing covers", std::nullopt, {win(2000, 0, 300, 300, true)}, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(taskbar_monitor_covered(monitor, r.candidate, r.windows), r.covered) << r.name;
}

}  // namespace
}  // namespace corvane::desktop
