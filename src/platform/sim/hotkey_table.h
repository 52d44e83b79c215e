// The session's table of system-wide hotkeys on the simulated desk: the combinations other programs hold
// (the world file's "hotkeys" part, changeable while the world runs), this program's registrations by
// window and id, and failures injected per operation. Combinations are modifiers (MOD_ALT, MOD_CONTROL,
// MOD_SHIFT, MOD_WIN; MOD_NOREPEAT does not count) and a virtual key.
//
//   "hotkeys": {"held": [{"modifiers": "ctrl+alt", "vk": 75, "program": "C:\\Apps\\Other.exe"}],
//               "faults": [{"op": "registerHotKey", "modifiers": "ctrl+alt", "vk": 75, "code": 5,
//                           "times": 1}]}
// Fault ops: "registerHotKey", "unregisterHotKey"; a fault without modifiers and vk hits every call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "platform/hotkeys.h"
#include "result.h"

namespace corvane::platform::sim {

struct HeldHotkey {
    std::uint32_t modifiers = 0;
    std::uint32_t vk = 0;
    std::string program;
    bool operator==(const HeldHotkey&) const = default;
};

struct HotkeyFault {
    std::string op;
    std::optional<std::uint32_t> modifiers;
    std::uint32_t vk = 0;  // 0: any key
    std::uint32_t code = 5;
    std::int32_t times = -1;
    bool operator==(const HotkeyFault&) const = default;
};

// One registration of this program.
struct OwnHotkey {
    Hwnd window = 0;
    int id = 0;
    std::uint32_t modifiers = 0;
    std::uint32_t vk = 0;
    bool operator==(const OwnHotkey&) const = default;
};

struct HotkeyTable {
    std::vector<HeldHotkey> held;  // other programs'
    std::vector<HotkeyFault> faults;
    // Run-time state of this process, not in the world file.
    std::vector<OwnHotkey> own;
    std::map<Hwnd, HotkeyWindowProc> windows;  // live hotkey windows and their procedures
    Hwnd nextWindow = 0x70000;
};

// Reads the world file's "hotkeys" part into `table`, keeping its run-time state.
[[nodiscard]] Status read_hotkey_part(HotkeyTable& table, const json::Value& part);
json::Value hotkey_part_json(const HotkeyTable& table);

// "ctrl+alt" style text of a modifier set (alt, ctrl, shift, win in that order); "" for none.
std::string modifier_words(std::uint32_t modifiers);
// The modifier set of such a text; words in any order and case; none for an unknown word.
std::optional<std::uint32_t> modifiers_from_words(std::string_view words);

// What a key press on the desk reached.
enum class PressTarget { program, other, nobody };
struct PressResult {
    PressTarget target = PressTarget::nobody;
    std::string program;  // the other program, when it holds the combination
};
// Presses (or releases) a combination as the user would: a combination this program holds sends its
// window WM_HOTKEY (or the key-up) on the calling thread; one another program holds goes there.
PressResult press_hotkey(std::uint32_t modifiers, std::uint32_t vk, bool release);

// Another program takes a combination (fails with "Hot key is already registered." when anyone holds
// it) or lets it go (false when no other program held it).
[[nodiscard]] Status hold_hotkey_as_other(std::uint32_t modifiers, std::uint32_t vk, std::string program);
bool free_hotkey_of_other(std::uint32_t modifiers, std::uint32_t vk);

// The table as JSON: {"held": [...], "faults": [...], "own": [{"modifiers", "vk", "id"}]}.
json::Value hotkey_table_json();

// Control routes: GET /hotkeys (the table); POST /hotkeys/press {"modifiers": "ctrl+alt", "vk": 75,
// "release": false} (answers {"reached": "program"|"other"|"nobody", "program"}); POST /hotkeys/hold
// {"modifiers", "vk", "program"} and POST /hotkeys/free {"modifiers", "vk"} as another program.
void register_hotkey_control_routes();

}  // namespace corvane::platform::sim
