#include "shell/tray.h"

#include <gtest/gtest.h>

#include "shell_world.h"

namespace corvane::shell {
namespace {

using Kind = TrayEntry::Kind;

std::vector<std::string> ids(const std::vector<TrayEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.kind == Kind::separator ? "-" : e.id);
    return out;
}

const TrayEntry& child(const std::vector<TrayEntry>& root, std::string_view id) {
    for (const auto& e : root)
        if (e.id == id) return e;
    static TrayEntry none;
    ADD_FAILURE() << "no entry " << id;
    return none;
}

// A tray with only the English labels.
TrayState& labels() {
    static TrayState tray;
    return tray;
}

settings::WindowProfile profile(std::string name, std::string fingerprint, std::string hotkey = {}) {
    settings::WindowProfile p;
    p.name = std::move(name);
    p.fingerprint = std::move(fingerprint);
    p.hotkey = std::move(hotkey);
    return p;
}

TEST(TrayMenu, EmptySettings) {
    auto root = build_tray_menu_from(labels(), settings::default_settings(), TrayInputs{});
    EXPECT_EQ(ids(root), (std::vector<std::string>{"open", "identify", "-", "monitors", "profiles", "layouts",
                                                   "fade", "dim-reset", "icons", "-", "quit"}));
    for (const char* sub : {"monitors", "profiles", "layouts"}) {
        const auto& s = child(root, sub);
        ASSERT_EQ(s.children.size(), 1u) << sub;
        EXPECT_EQ(s.children[0].id, std::string("noop-") + (sub == std::string("monitors")   ? "monitors"
                                                            : sub == std::string("profiles") ? "profiles"
                                                                                             : "layouts"));
        EXPECT_FALSE(s.children[0].enabled);
        EXPECT_EQ(s.children[0].text, "(none)");
    }
    EXPECT_EQ(child(root, "open").text, "Open Tessaly");
    EXPECT_EQ(ids(child(root, "icons").children), (std::vector<std::string>{"icons-save", "icons-restore"}));
    EXPECT_EQ(child(root, "fade").kind, Kind::check);
    EXPECT_FALSE(child(root, "fade").checked);
}

TEST(TrayMenu, ScenesComeSeventhWithHotkeysInTheShortcutColumn) {
    settings::Settings s = settings::default_settings();
    settings::Scene scene;
    scene.id = "sc-1";
    scene.name = "Evening";
    scene.hotkey = " \u00a0Ctrl+Alt+Space  ";
    s.scenes.push_back(scene);
    s.focusFade.enabled = true;
    auto root = build_tray_menu_from(labels(), s, TrayInputs{});
    ASSERT_EQ(root.size(), 12u);
    EXPECT_EQ(root[6].id, "scenes");
    ASSERT_EQ(root[6].children.size(), 1u);
    EXPECT_EQ(root[6].children[0].id, "scene:sc-1");
    EXPECT_EQ(root[6].children[0].text, "Evening\tCtrl+Alt+Space");
    EXPECT_TRUE(child(root, "fade").checked);
    EXPECT_EQ(tray_menu_text("Work", "   "), "Work");
}

TEST(TrayMenu, ProfilesOfTheCurrentMonitorsComeFirst) {
    settings::Settings s = settings::default_settings();
    for (int i = 0; i < 60; ++i)
        s.windowProfiles.push_back(
            profile("p" + std::to_string(i), i >= 50 ? "00000000000000aa" : "00000000000000bb"));
    s.windowProfiles[3].bindToTopology = "00000000000000aa";  // a binding wins over the stored fingerprint
    TrayInputs inputs;
    inputs.fingerprint = "00000000000000aa";
    const auto layouts_root = build_tray_menu_from(labels(), s, inputs);
    const auto& layouts = child(layouts_root, "layouts").children;
    ASSERT_EQ(layouts.size(), 52u);
    EXPECT_EQ(layouts[0].id, "layout:p3");
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(layouts[1 + i].id, "layout:p" + std::to_string(50 + i));
    EXPECT_EQ(layouts[11].id, "layout:p0");
    EXPECT_EQ(layouts[49].id, "layout:p39");
    EXPECT_EQ(layouts[50].kind, Kind::separator);
    EXPECT_EQ(layouts[51].id, "layout-undo");

    // Without a fingerprint nothing counts as matching, not even profiles with an empty one.
    s.windowProfiles = {profile("a", "00000000000000bb"), profile("b", "")};
    const auto plain_root = build_tray_menu_from(labels(), s, TrayInputs{});
    const auto& plain = child(plain_root, "layouts").children;
    EXPECT_EQ(plain[0].id, "layout:a");
    EXPECT_EQ(plain[1].id, "layout:b");
}

TEST(TrayMenu, MonitorItems) {
    settings::Settings s = settings::default_settings();
    s.monitorNames["KEY-2"] = "Right one";
    s.monitorNames["KEY-3"] = "";
    struct Case {
        std::vector<TrayMonitor> targets;
        std::vector<std::pair<bool, bool>> enabled_checked;
    };
    const Case cases[] = {
        {{{"KEY-1", "DELL", 1, true}, {"KEY-2", "LG", 2, true}}, {{true, true}, {true, true}}},
        {{{"KEY-1", "DELL", 1, true}, {"KEY-2", "LG", 2, false}}, {{false, true}, {true, false}}},
    };
    for (const auto& c : cases) {
        TrayInputs inputs;
        inputs.monitors = c.targets;
        const auto items_root = build_tray_menu_from(labels(), s, inputs);
        const auto& items = child(items_root, "monitors").children;
        ASSERT_EQ(items.size(), c.targets.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].enabled, c.enabled_checked[i].first) << i;
            EXPECT_EQ(items[i].checked, c.enabled_checked[i].second) << i;
        }
        EXPECT_EQ(items[0].text, "1. DELL");
        EXPECT_EQ(items[1].text, "2. Right one");
        EXPECT_EQ(items[1].id, "mon:KEY-2");
    }

    TrayInputs many;
    std::vector<TrayMonitor> targets;
    for (std::uint32_t i = 1; i <= 17; ++i)
        targets.push_back({"KEY-" + std::to_string(i), "M", i, i == 17});
    targets[0].active = true;
    many.monitors = targets;
    const auto items_root = build_tray_menu_from(labels(), s, many);
    const auto& items = child(items_root, "monitors").children;
    ASSERT_EQ(items.size(), 16u);
    EXPECT_TRUE(items[0].enabled);     // the seventeenth, unseen, is active too
    EXPECT_EQ(items[2].text, "3. M");  // an empty user name falls back to the monitor's own
}

class TrayIconTest : public corvane::test::ShellWorld {
protected:
    void TearDown() override {
        remove_tray_icon(app->tray);
        ShellWorld::TearDown();
    }
};

TEST_F(TrayIconTest, RefreshFollowsTheSettings) {
    refresh_tray_menu(*app);  // no icon yet: nothing happens
    EXPECT_FALSE(tray_icon(app->tray).has_value());
    create_tray_icon(*app);
    ASSERT_TRUE(tray_icon(app->tray).has_value());
    EXPECT_EQ(tray_icon(app->tray)->id, "main-tray");
    EXPECT_EQ(tray_icon(app->tray)->tooltip, "Tessaly");
    app->state->settings.focusFade.enabled = true;
    refresh_tray_menu(*app);
    EXPECT_TRUE(child(tray_icon(app->tray)->menu, "fade").checked);
    EXPECT_NE(tray_icon_json(*tray_icon(app->tray))
                  .find(R"({"kind":"check","id":"fade","text":"Focus fade","enabled":true,"checked":true})"),
              std::string::npos);
}

TEST_F(TrayIconTest, ClicksOnMissingOrDisabledItemsAreIgnored) {
    create_tray_icon(*app);
    EXPECT_FALSE(on_tray_menu_event(*app, "noop-profiles"));
    EXPECT_FALSE(on_tray_menu_event(*app, "nothing"));
    EXPECT_FALSE(on_tray_menu_event(*app, "icons"));
    EXPECT_TRUE(on_tray_menu_event(*app, "dim-reset"));
}

}  // namespace
}  // namespace corvane::shell
