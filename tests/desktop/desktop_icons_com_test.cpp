/*
 * Tests the Explorer access layer against the simulated desk built by test::IconsWorld, where each
 * world is a JSON fragment loaded on top of two_monitors.json. read_desktop_icons turns the
 * desktop view's items, spacing and flags into a DesktopIconView in screen coordinates.
 * position_desktop_icons sends matched moves to the view in one batch in client coordinates.
 * turn_off_auto_arrange clears one folder flag. Each call runs on a worker thread under a
 * deadline, and a failure of any open step becomes a user sentence followed by the COM message
 * text.
 */
#include "desktop/desktop_icons_com.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <future>
#include <thread>

#include "icons_world.h"

namespace corvane::desktop {
namespace {

// The view origin is (0, -40), so the items' client y of 50, 150 and 250 read as screen y 10, 110
// and 210. The last three items are meant to be dropped: one has no position, one has an empty
// parsing name, and one has a name the simulated view cannot parse.
constexpr std::string_view kItems = R"("explorerDesktop": {"originX": 0, "originY": -40, "items": [
    {"parsingName": "C:\\Users\\user\\Desktop\\notes.txt", "displayName": "notes", "x": 10, "y": 50},
    {"parsingName": "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", "displayName": "This PC", "x": 10, "y": 150},
    {"parsingName": "C:\\Users\\user\\Desktop\\nameless.txt", "x": 10, "y": 250},
    {"parsingName": "C:\\Users\\user\\Desktop\\floating.txt", "displayName": "floating"},
    {"parsingName": "", "displayName": "no parsing name", "x": 1, "y": 1},
    {"parsingName": "C:\\Users\\user\\Desktop\\bad", "displayName": "bad", "badName": true, "x": 1, "y": 1}
  ]})";

class ExplorerAccess : public test::IconsWorld {
protected:
    // Every test starts from this desk; tests that need another world call load again, which
    // replaces it.
    void SetUp() override { load("two_monitors.json", std::string(kItems)); }
};

TEST_F(ExplorerAccess, ReadsItemsInScreenCoordinatesAndLeavesOutTheUnusable) {
    auto view = read_desktop_icons(*icons);
    ASSERT_TRUE(view) << view.error();
    // Screen = client + origin: notes at client (10, 50) gives (10, 50 + -40) = (10, 10). The item
    // with no displayName is kept with an empty label.
    const std::vector<DesktopIcon> expected{
        {"C:\\Users\\user\\Desktop\\notes.txt", "notes", 10, 10},
        {"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", "This PC", 10, 110},
        {"C:\\Users\\user\\Desktop\\nameless.txt", "", 10, 210},
    };
    EXPECT_EQ(view->icons, expected);
    // The world sets no spacing, so these are the fallback values that
    // SpacingFlagsAndTheirFallbacks also expects.
    EXPECT_EQ(view->spacingX, 76);
    EXPECT_EQ(view->spacingY, 100);
    EXPECT_FALSE(view->autoArrange);
}

TEST_F(ExplorerAccess, MovesGoInOneBatchInClientCoordinates) {
    // Four requests cover a match, a key not on the desktop, and one key given twice; the later of
    // the two positions for that key is the one sent.
    auto moved = position_desktop_icons(*icons, {{"C:\\Users\\user\\Desktop\\notes.txt", 100, 100},
                                                 {"C:\\Users\\user\\Desktop\\gone.txt", 5, 5},
                                                 {"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", 1, 1},
                                                 {"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", 300, 400}});
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, 2u) << "a key not on the desktop is not counted; a repeated key counts once";
    const auto batches = explorer().moves;
    ASSERT_EQ(batches.size(), 1u);
    // Client = screen - origin: (100, 100) goes out as (100, 100 - -40) = (100, 140), and the
    // repeated key's (300, 400) goes out as (300, 440).
    const std::vector<platform::sim::DeskIconMove> expected{{"C:\\Users\\user\\Desktop\\notes.txt", 100, 140},
                                                            {"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", 300, 440}};
    EXPECT_EQ(batches[0], expected);
    // A call in which no key matches returns 0 and succeeds instead of failing.
    EXPECT_EQ(position_desktop_icons(*icons, {{"C:\\nowhere", 1, 1}}), 0u);
    EXPECT_EQ(explorer().moves.size(), 1u) << "nothing matched: the view is not called";
}

TEST_F(ExplorerAccess, EachOpenStepFailsWithItsSentenceAndTheComText) {
    struct Row {
        std::string world;  // a fault or a state of the desk
        std::string expected;
    };
    // One fault per step, in the order the steps open the view. The text is the step's sentence,
    // then ": ", then the message for the fault's code, or the world's errorInfo text for that
    // step with its trailing spaces and CRLF removed.
    const Row rows[] = {
        {R"("deskFaults": [{"op": "coInitializeEx", "code": -2147417850}])",
         "COM initialisation failed: Cannot change thread mode after it is set."},
        {R"("deskFaults": [{"op": "createShellWindows", "code": -2147221164}])",
         "The Windows shell is not available: Class not registered"},
        {R"("explorerDesktop": {"running": false})", "The desktop was not found: Unspecified error"},
        {R"("deskFaults": [{"op": "findWindowSW", "code": -2147467259}],
            "explorerDesktop": {"errorInfo": {"findWindowSW": "The shell window list is empty.  \r\n"}})",
         "The desktop was not found: The shell window list is empty."},
        {R"("deskFaults": [{"op": "queryServiceProvider", "code": -2147467262}])", "The desktop was not found: No such interface supported"},
        {R"("deskFaults": [{"op": "queryTopLevelBrowser", "code": -2147467259}])",
         "The desktop was not found: Unspecified error"},
        {R"("explorerDesktop": {"iconsShown": false})", "The desktop is not shown: Unspecified error"},
        {R"("explorerDesktop": {"folderView2": false})", "The desktop view is not supported: No such interface supported"},
        {R"("deskFaults": [{"op": "getFolder", "code": -2147467259}])",
         "The desktop folder is not available: Unspecified error"},
        {R"("deskFaults": [{"op": "folderViewItems", "code": -2147467259}])",
         "Cannot list the desktop icons: Unspecified error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.world);
        load("two_monitors.json", row.world);
        auto view = read_desktop_icons(*icons);
        ASSERT_FALSE(view);
        EXPECT_EQ(view.error(), row.expected);
        // Each failed open must leave no Explorer handle counted by the simulator.
        EXPECT_EQ(platform::sim::explorer_handles_in_use(), 0u);
    }
}

TEST_F(ExplorerAccess, SpacingFlagsAndTheirFallbacks) {
    struct Row {
        std::string world;
        std::int32_t sx, sy;
        bool autoArrange, snap;
    };
    // Row 1 reads every value. In row 2 a spacingX of 0 replaces both spacings with 76 x 100, not
    // only X. In row 3 failing spacing and flag reads fall back to 76 x 100 and false flags, and
    // the read still succeeds.
    const Row rows[] = {
        {R"("explorerDesktop": {"spacingX": 90, "spacingY": 110, "autoArrange": true, "snapToGrid": true})", 90, 110, true, true},
        {R"("explorerDesktop": {"spacingX": 0, "spacingY": 110, "snapToGrid": true})", 76, 100, false, true},
        {R"("deskFaults": [{"op": "getSpacing", "code": -2147467259}, {"op": "getCurrentFolderFlags", "code": -2147467259}],
            "explorerDesktop": {"spacingX": 90, "spacingY": 110, "autoArrange": true})", 76, 100, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.world);
        load("two_monitors.json", row.world);
        auto view = read_desktop_icons(*icons);
        ASSERT_TRUE(view) << view.error();
        // These worlds list no items, so only spacing and flags are under test.
        EXPECT_TRUE(view->icons.empty());
        EXPECT_EQ(view->spacingX, row.sx);
        EXPECT_EQ(view->spacingY, row.sy);
        EXPECT_EQ(view->autoArrange, row.autoArrange);
        EXPECT_EQ(view->snapToGrid, row.snap);
    }
}

TEST_F(ExplorerAccess, AutoArrangeOffTouchesOnlyThatFlag) {
    load("two_monitors.json", R"("explorerDesktop": {"autoArrange": true, "snapToGrid": true})");
    // Run twice so that a second call on a desk whose auto arrange is already off also succeeds
    // and still leaves snapToGrid set.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(turn_off_auto_arrange(*icons));
        EXPECT_FALSE(explorer().autoArrange);
        EXPECT_TRUE(explorer().snapToGrid);
    }
    load("two_monitors.json", R"("deskFaults": [{"op": "setCurrentFolderFlags", "code": -2147024891}])");
    auto refused = turn_off_auto_arrange(*icons);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Cannot change auto arrange: Access is denied.");
}

TEST_F(ExplorerAccess, AFailedMoveSaysSo) {
    // Dropping the last character of kItems removes the brace that closes explorerDesktop, so
    // errorInfo is added inside that object and deskFaults is added at the top level.
    load("two_monitors.json", std::string(kItems).substr(0, std::string(kItems).size() - 1) +
                                  R"(, "errorInfo": {"selectAndPositionItems": "The view is busy."}}, "deskFaults": [{"op": "selectAndPositionItems", "code": -2147467259}])");
    auto moved = position_desktop_icons(*icons, {{"C:\\Users\\user\\Desktop\\notes.txt", 1, 1}});
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), "Cannot move the desktop icons: The view is busy.");
}

TEST_F(ExplorerAccess, OnlyTheFirst2000ItemsAreReadOrMoved) {
    // The simulator names generated items item0000 to item2499; reads stop after 2000 of them, so
    // item1999 is the last one returned.
    load("two_monitors.json", R"("explorerDesktop": {"generatedItems": 2500})");
    auto view = read_desktop_icons(*icons);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->icons.size(), 2000u);
    EXPECT_EQ(view->icons.back().key, "C:\\Users\\user\\Desktop\\item1999.txt");
    // item2100 is past the 2000-item limit and is not found, so only item0001 counts.
    auto moved = position_desktop_icons(*icons, {{"C:\\Users\\user\\Desktop\\item0001.txt", 5, 5},
                                                 {"C:\\Users\\user\\Desktop\\item2100.txt", 5, 5}});
    EXPECT_EQ(moved, 1u);
}

TEST_F(ExplorerAccess, ARestartedExplorerIsFoundByTheNextRequest) {
    ASSERT_TRUE(read_desktop_icons(*icons));
    // The connection from the first read is no longer valid after the restart; the second read
    // must open the view again.
    platform::sim::restart_explorer();
    auto view = read_desktop_icons(*icons);
    ASSERT_TRUE(view) << view.error();
    EXPECT_EQ(view->icons.size(), 3u);
}

TEST_F(ExplorerAccess, AHungDesktopMeetsTheDeadlineAndTheNextRequestWaitsItsTurn) {
    platform::sim::set_explorer_hung(true);
    // With Explorer hung, the first request's worker blocks, and the request sleeps on the
    // simulated clock until its deadline.
    auto first = std::async(std::launch::async, [&] { return read_desktop_icons(*icons); });
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    std::atomic<bool> second_done{false};
    // The second request is started while the first one holds its turn, so it must queue behind
    // it.
    auto second = std::async(std::launch::async, [&] {
        auto r = read_desktop_icons(*icons);
        second_done = true;
        return r;
    });
    // At 14 s the 15 s deadline has not passed, so the first request must still be sleeping.
    platform::sim::advance_clock(std::chrono::seconds(14));
    // Its wait is not over: it still sleeps, and so has not answered.
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "waits the whole 15 s";
    platform::sim::advance_clock(std::chrono::seconds(1));
    // The last second reaches the deadline, and the first request returns the not-responding error
    // and writes the log line.
    auto timed_out = first.get();
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error(), "The desktop is not responding. Try again in a moment.");
    EXPECT_NE(log_text().find("desktop icons: Explorer did not answer within 15s"), std::string::npos);
    // The second request started its own worker only now; it too waits for the hung desktop.
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    EXPECT_FALSE(second_done);
    platform::sim::set_explorer_hung(false);
    auto answered = second.get();
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ(answered->icons.size(), 3u);
}

TEST_F(ExplorerAccess, AWorkerThatDiesWithoutAnAnswer) {
    // A worker body that throws yields this generic message instead of passing the exception to
    // the caller.
    auto r = call_desktop_worker<std::uint32_t>(*icons, []() -> Result<std::uint32_t> { throw std::runtime_error("boom"); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The desktop could not be read");
    // Replacing spawn_thread makes thread creation fail; its message is returned after the "Cannot
    // start a thread: " prefix.
    icons->spawn_thread = [](std::string, std::function<void()>) -> Status { return fail("Resource temporarily unavailable"); };
    auto refused = read_desktop_icons(*icons);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Cannot start a thread: Resource temporarily unavailable");
}

}  // namespace
}  // namespace corvane::desktop
