// Overlay windows: labels, the fragment encodings, the window each kind opens with its looks in the
// window table, an open overlay updated in place, and the closing of one overlay or of one kind.
#include <gtest/gtest.h>

#include "monitor_control/overlay_world.h"
#include "monitor_control/overlays.h"

namespace corvane {
namespace {

using namespace monitor_control;
using test::kLeft;
using test::kRight;

// overlay_label drops backslashes, dots, spaces and colons from the monitor id but keeps letters,
// digits, '-' and '_', so "a b-c_d:e" becomes "ab-c_de" and an id made only of dropped characters
// leaves "overlay-fade-".
TEST(OverlayText, LabelsAndFragments) {
    struct Case {
        std::string got, want;
    };
    // Of these 47 characters only the first 40 are read, which are the 4-character prefix (all
    // dropped) and the 36 'A's, so "BCDEFGH" never reaches the label.
    const std::string long_id = "\\\\.\\" + std::string(36, 'A') + "BCDEFGH";  // 4 + 36 + 7 characters
    // percent_encode keeps letters, digits and "-_.~" and writes every other byte as uppercase
    // %XX, so the two UTF-8 bytes of the umlaut become two escapes and a space becomes %20;
    // dim_fragment prints two decimals and caps the level at 0.90, so 0.95 and 1.0 give the same
    // fragment.
    const std::vector<Case> cases = {
        {overlay_label(OverlayKind::dim, "\\\\.\\DISPLAY1"), "overlay-dim-DISPLAY1"},
        {overlay_label(OverlayKind::black, "\\\\.\\DISPLAY12"), "overlay-black-DISPLAY12"},
        {overlay_label(OverlayKind::identify, "a b-c_d:e"), "overlay-identify-ab-c_de"},
        {overlay_label(OverlayKind::fade, "\\\\.\\:"), "overlay-fade-"},
        // Only the first 40 characters count, multi-byte ones as one.
        {sanitize_label_part(long_id), std::string(36, 'A')},
        {sanitize_label_part(std::string(39, 'x') + "\xC3\xBC" + "yz"), std::string(39, 'x')},
        {percent_encode("B\xC3\xBCro 2"), "B%C3%BCro%202"},
        {percent_encode("Dell-U2720Q_a.b~c"), "Dell-U2720Q_a.b~c"},
        {percent_encode("{\"a\":[1]}#%"), "%7B%22a%22%3A%5B1%5D%7D%23%25"},
        {dim_fragment(0.4), "dim:0.40"},
        {dim_fragment(0.123), "dim:0.12"},
        {dim_fragment(0.95), "dim:0.90"},
        {dim_fragment(1.0), "dim:0.90"},
        {identify_fragment(2, "A:B C"), "identify:2:A%3AB%20C"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);

    // The script an update runs sets the fragment; any other script leaves it.
    struct Script {
        std::string script;
        std::optional<std::string> fragment;
    };
    const std::vector<Script> scripts = {
        {"location.hash=\"dim:0.40\"", "dim:0.40"},
        {"location.hash=\"#black\"", "black"},
        {"location.hash=\"identify:1:A%3AB\\\"\"", "identify:1:A%3AB\""},
        {"location.hash=dim", std::nullopt},
        {"location.hash=\"a\";alert(1)", std::nullopt},
        {"document.title=\"x\"", std::nullopt},
    };
    for (const Script& c : scripts)
        EXPECT_EQ(shell::fragment_of_hash_script(c.script), c.fragment) << c.script;
}

class Overlays : public test::OverlayWorld {};

TEST_F(Overlays, AnOverlayOpensOverTheWholeMonitorAsAClickThroughTopWindow) {
    const auto mons = monitors();
    // The simulated desk has two monitors, and mons[1] is the one whose label ends in DISPLAY2.
    ASSERT_EQ(mons.size(), 2u);
    // On first open the fragment is stored on the window directly, which is why the scripts list
    // is still empty below.
    ASSERT_TRUE(show_overlay(control().windows, OverlayKind::dim, mons[1], "dim:0.40"));
    auto w = window("overlay-dim-DISPLAY2");
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->page, "overlay.html");
    EXPECT_EQ(w->fragment, "dim:0.40");
    EXPECT_EQ(w->title, "Tessaly overlay");
    // The full monitor, taskbar included.
    EXPECT_EQ((std::array{w->x, w->y, w->width, w->height}), (std::array{mons[1].x, mons[1].y, mons[1].width, mons[1].height}));
    EXPECT_TRUE(w->visible && w->onTop && w->transparent && w->clickThrough);
    EXPECT_FALSE(w->decorations || w->taskbarEntry || w->focusable || w->focused);
    EXPECT_TRUE(w->scripts.empty());
    // These are matched as exact substrings, so the field order in the JSON listing is part of
    // what is tested.
    const std::string listed = shell::windows_to_json(shell::list_windows(table));
    EXPECT_NE(listed.find(R"("label":"overlay-dim-DISPLAY2","page":"overlay.html")"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("fragment":"dim:0.40","transparent":true,"decorations":false,"clickThrough":true,"focusable":false,"taskbarEntry":false)"),
              std::string::npos)
        << listed;
}

TEST_F(Overlays, AnOpenOverlayIsUpdatedInPlaceNotRebuilt) {
    auto mons = monitors();
    ASSERT_TRUE(show_overlay(control().windows, OverlayKind::dim, mons[0], "dim:0.40"));
    // Moved and hidden by someone else; the update puts it back and shows it.
    ASSERT_TRUE(shell::update_window(table, "overlay-dim-DISPLAY1", [](shell::WindowRecord& r) {
        r.visible = false;
        r.x = 99;
    }));
    std::size_t opened = 0;
    // Only openings after this point are counted, so the two shows below must reuse the existing
    // window to leave the count at zero.
    shell::add_window_observer(table, [&](shell::WindowChange c, const shell::WindowRecord&) {
        if (c == shell::WindowChange::opened) ++opened;
    });
    // The second show with the same fragment still appends its script, so an update does not
    // compare against the current fragment.
    ASSERT_TRUE(show_overlay(control().windows, OverlayKind::dim, mons[0], "dim:0.65"));
    ASSERT_TRUE(show_overlay(control().windows, OverlayKind::dim, mons[0], "dim:0.65"));
    auto w = window("overlay-dim-DISPLAY1");
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(opened, 0u);
    EXPECT_EQ(w->fragment, "dim:0.65");
    EXPECT_EQ(w->scripts, (std::vector<std::string>{"location.hash=\"dim:0.65\"", "location.hash=\"dim:0.65\""}));
    EXPECT_TRUE(w->visible);
    EXPECT_EQ(w->x, mons[0].x);
}

// A zero width and a negative height are both raised to one pixel.
TEST_F(Overlays, AMonitorWithoutSizeGetsAOnePixelWindow) {
    display::MonitorInfo m = monitors()[0];
    m.width = 0;
    m.height = -5;
    ASSERT_TRUE(show_overlay(control().windows, OverlayKind::identify, m, identify_fragment(1, "x")));
    auto w = window("overlay-identify-DISPLAY1");
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->width, 1);
    EXPECT_EQ(w->height, 1);
}

TEST_F(Overlays, ClosingTakesOneOverlayOrOneKindAndLeavesTheRest) {
    auto mons = monitors();
    // Four kinds on two monitors give eight overlays, all opened with the same fragment.
    for (const auto& m : mons)
        for (OverlayKind k : {OverlayKind::dim, OverlayKind::black, OverlayKind::identify, OverlayKind::fade})
            ASSERT_TRUE(show_overlay(control().windows, k, m, "black"));
    // This window shares the "overlay-" prefix but is not an overlay of any kind, so neither close
    // call may remove it.
    ASSERT_TRUE(shell::open_window(table, shell::WindowRecord{.label = "overlay-brightness", .page = "panel.html"}));

    close_overlay(control().windows, OverlayKind::black, kRight);
    close_overlay(control().windows, OverlayKind::black, kRight);  // nothing left to close: nothing happens
    // After this only black on DISPLAY1, fade and identify on both monitors, and the unrelated
    // window remain.
    close_overlays_of_kind(control().windows, OverlayKind::dim);
    std::vector<std::string> left = overlay_labels();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"overlay-black-DISPLAY1", "overlay-brightness", "overlay-fade-DISPLAY1",
                                              "overlay-fade-DISPLAY2", "overlay-identify-DISPLAY1",
                                              "overlay-identify-DISPLAY2"}));
    EXPECT_TRUE(window("main").has_value());
}

TEST_F(Overlays, ABuildThatFailsIsReported) {
    // With the small-window hook detached, building fails and the table's error text comes back
    // prefixed with "Cannot create overlay: ".
    shell::attach_small_windows(app->small_windows, nullptr);
    auto shown = show_overlay(control().windows, OverlayKind::dim, monitors()[0], "dim:0.40");
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "Cannot create overlay: No window host is running");
}

}  // namespace
}  // namespace corvane
