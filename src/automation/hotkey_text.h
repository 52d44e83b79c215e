// The grammar of hotkey texts ("Ctrl+Alt+K"): splitting, validation with the tidy form, and the key under
// which two texts naming the same key combination compare equal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

constexpr std::size_t kMaxHotkeyParts = 5;
constexpr std::size_t kMaxHotkeyPartBytes = 20;

// The parts between "+" signs, each trimmed of White_Space, empty parts kept; at least one element.
std::vector<std::string> split_hotkey_parts(std::string_view text);

// The trimmed parts joined by "+" (case and order as written), or the empty text when the text is not a
// valid hotkey: 1 to 5 parts of 1 to 20 bytes, modifiers before a non-modifier key, and a key standing
// alone only for F1 to F24.
std::string normalize_hotkey_text(std::string_view text);

// Lower-case modifiers in their canonical names, sorted and without repeats, then the key, joined by "+".
// Defined for every text, valid or not.
std::string hotkey_match_key(std::string_view text);

}  // namespace corvane
