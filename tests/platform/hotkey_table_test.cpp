// RegisterHotKey and UnregisterHotKey on the simulated session: who holds a combination, the errors
// Windows gives, injected failures counted down, the world file's part read back and changed live, and
// the key presses that reach this program, another one or nobody.
#include <gtest/gtest.h>

#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/hotkeys.h"
#include "platform/sim/hotkey_table.h"
#include "platform/sim/world.h"

namespace corvane::platform {
namespace {

// Control and Alt together, the modifiers of both the held combination and the test's own
// registrations.
constexpr std::uint32_t kCtrlAlt = mod_control | mod_alt;

// Before each test, the world gives one Ctrl+Alt combination to other.exe and injects two failures
// with code 5 on the 'F' key. Each message the hotkey window gets is appended to messages.
class HotkeyTable : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = sim::reset_world(R"({"hotkeys": {"held": [{"modifiers": "alt+ctrl", "vk": 72, "program": "C:\\Apps\\other.exe"}],
                                                  "faults": [{"op": "registerHotKey", "vk": 70, "code": 5, "times": 2}]}})");
        ASSERT_TRUE(s.has_value()) << s.error();
        window = create_hotkey_window([this](const HotkeyMessage& m) { messages.push_back(m); });
        ASSERT_NE(window, 0);
    }
    // PressesReachTheHolder replaces the window, so this destroys whichever window is current.
    void TearDown() override { destroy_hotkey_window(window); }

    Hwnd window = 0;
    std::vector<HotkeyMessage> messages;
};

TEST_F(HotkeyTable, RegisterGivesTheErrorsOfWindows) {
    // 'K' is registered first, so the cases below can collide with it by key or by id.
    ASSERT_TRUE(register_hot_key(window, 1, kCtrlAlt | mod_norepeat, 'K'));
    struct Case {
        const char* what;
        Hwnd window;
        int id;
        std::uint32_t modifiers;
        std::uint32_t vk;
        std::uint32_t error;
    };
    const Case cases[] = {
        {"held by another program", window, 2, kCtrlAlt, 'H', 1409},
        {"held by this program under another id", window, 3, kCtrlAlt, 'K', 1409},
        {"an id already in use", window, 1, kCtrlAlt, 'J', 1409},
        {"no key", window, 4, kCtrlAlt, 0, 87},
        {"an unknown modifier bit", window, 5, 0x10, 'J', 87},
        {"a window that does not exist", 12345, 6, kCtrlAlt, 'J', 1400},
        {"an injected failure", window, 7, kCtrlAlt, 'F', 5},
        {"the same failure once more", window, 7, mod_shift, 'F', 5},
    };
    for (const Case& c : cases) {
        WinCall call = register_hot_key(c.window, c.id, c.modifiers, c.vk);
        EXPECT_FALSE(call.ok) << c.what;
        EXPECT_EQ(call.error, c.error) << c.what;
    }
    // The failure was injected twice; the third call goes through.
    EXPECT_TRUE(register_hot_key(window, 8, kCtrlAlt, 'F'));
    // Unregistering an id that was never registered fails with 1419. So does a second unregister
    // of an id already freed.
    EXPECT_EQ(unregister_hot_key(window, 99).error, 1419u);
    EXPECT_TRUE(unregister_hot_key(window, 1));
    EXPECT_EQ(unregister_hot_key(window, 1).error, 1419u);
}

TEST_F(HotkeyTable, PressesReachTheHolder) {
    ASSERT_TRUE(register_hot_key(window, 7, kCtrlAlt | mod_norepeat, 'K'));
    EXPECT_EQ(sim::press_hotkey(kCtrlAlt, 'K', false).target, sim::PressTarget::program);
    // Both the press and the release go to this program's window.
    EXPECT_EQ(sim::press_hotkey(kCtrlAlt, 'K', true).target, sim::PressTarget::program);
    auto other = sim::press_hotkey(kCtrlAlt, 'H', false);
    EXPECT_EQ(other.target, sim::PressTarget::other);
    EXPECT_EQ(other.program, "C:\\Apps\\other.exe");
    // Shift+K matches nobody, because a registration matches only its exact modifiers.
    EXPECT_EQ(sim::press_hotkey(mod_shift, 'K', false).target, sim::PressTarget::nobody);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, wm_hotkey);
    EXPECT_EQ(messages[0].wParam, 7u);
    // The high 16 bits of lParam hold the key and the low bits hold the modifiers. mod_norepeat,
    // though registered, is not reported.
    EXPECT_EQ(messages[0].lParam, static_cast<std::int64_t>(('K' << 16) | kCtrlAlt));
    EXPECT_EQ(messages[1].message, wm_hotkey_up);
    // A destroyed window lets its hotkeys go.
    destroy_hotkey_window(window);
    EXPECT_EQ(sim::press_hotkey(kCtrlAlt, 'K', false).target, sim::PressTarget::nobody);
    // The new window has an empty callback, but it can still take the combination the destroyed
    // one freed.
    window = create_hotkey_window({});
    EXPECT_TRUE(register_hot_key(window, 1, kCtrlAlt, 'K'));
}

TEST_F(HotkeyTable, OtherProgramsTakeAndFreeCombinationsLive) {
    // The combination is already held by other.exe from SetUp, so holding it as b.exe again fails.
    EXPECT_FALSE(sim::hold_hotkey_as_other(kCtrlAlt, 'H', "b.exe").has_value());
    ASSERT_TRUE(register_hot_key(window, 1, kCtrlAlt, 'K'));
    EXPECT_EQ(sim::hold_hotkey_as_other(kCtrlAlt, 'K', "b.exe").error(), "Hot key is already registered.");
    // Freeing works once. After that, this program can register the freed combination.
    EXPECT_TRUE(sim::free_hotkey_of_other(kCtrlAlt, 'H'));
    EXPECT_FALSE(sim::free_hotkey_of_other(kCtrlAlt, 'H'));
    EXPECT_TRUE(register_hot_key(window, 2, kCtrlAlt, 'H'));

    // The patch replaces the held list, so the SetUp entry for other.exe goes and only the win+L
    // holder remains.
    ASSERT_TRUE(sim::patch_world(*json::parse(R"({"hotkeys": {"held": [{"modifiers": "win", "vk": 76, "program": "lock"}]}})")).has_value());
    EXPECT_EQ(register_hot_key(window, 3, mod_win, 'L').error, 1409u);
    // Own registrations are no part of the world file and survive the patch.
    EXPECT_EQ(json::to_compact(sim::hotkey_table_json()),
              R"({"held":[{"modifiers":"win","vk":76,"program":"lock"}],"faults":[{"op":"registerHotKey","vk":70,"code":5,"times":2}],)"
              R"("own":[{"modifiers":"alt+ctrl","vk":75,"id":1},{"modifiers":"alt+ctrl","vk":72,"id":2}]})");
}

TEST(HotkeyWorldPart, MistakesAreRefused) {
    // The rows give, in order: an unknown modifier name, a missing key, a negative key, an op name
    // whose case differs, a count of zero, and an unknown member of hotkeys.
    const char* bad[] = {
        R"({"hotkeys": {"held": [{"modifiers": "hyper", "vk": 75}]}})",
        R"({"hotkeys": {"held": [{"modifiers": "ctrl"}]}})",
        R"({"hotkeys": {"held": [{"vk": -1}]}})",
        R"({"hotkeys": {"faults": [{"op": "registerHotkey"}]}})",
        R"({"hotkeys": {"faults": [{"op": "registerHotKey", "times": 0}]}})",
        R"({"hotkeys": {"pressed": []}})",
    };
    for (const char* world : bad)
        EXPECT_FALSE(sim::reset_world(world).has_value()) << world;
    // A plain reset still succeeds after all the refusals.
    ASSERT_TRUE(sim::reset_world().has_value());
}

}  // namespace
}  // namespace corvane::platform
