/*
 * Checks and tidies hotkey texts and derives the key they are compared by. Both public functions
 * start from split_hotkey_parts. The modifier table maps every accepted alias to one canonical
 * name. Validation uses it only to tell modifiers from keys, while the match key uses it to fold
 * aliases together, so "Cmd+K" and "meta+k" both become "super+k".
 */
#include "automation/hotkey_text.h"

#include <algorithm>
#include <array>
#include <optional>

#include "text/unicode.h"

namespace corvane {

namespace {

struct Modifier {
    std::string_view name;
    std::string_view match_form;
};

// Lookups compare against lower-cased text, so every name here must be lower case; several aliases
// share one match form.
constexpr std::array<Modifier, 13> kModifiers = {{
    {"ctrl", "ctrl"},
    {"control", "ctrl"},
    {"alt", "alt"},
    {"option", "alt"},
    {"shift", "shift"},
    {"super", "super"},
    {"cmd", "super"},
    {"command", "super"},
    {"meta", "super"},
    {"cmdorctrl", "ctrl"},
    {"commandorcontrol", "ctrl"},
    {"cmdorcontrol", "ctrl"},
    {"commandorctrl", "ctrl"},
}};

// The match-key form of a lower-cased modifier name, or nothing when it is not one.
std::optional<std::string_view> modifier_form(std::string_view lowered) {
    for (const Modifier& m : kModifiers) {
        if (m.name == lowered) return m.match_form;
    }
    return std::nullopt;
}

// Accepts F or f followed only by digits whose value is 1 to 24, so "F05" passes and "F", "F0",
// "F25" and "F1a" fail.
bool is_function_key(std::string_view part) {
    if (part.size() < 2 || (part[0] != 'F' && part[0] != 'f')) return false;
    // The cap at 1000 keeps value * 10 from overflowing on long digit runs; any capped value is
    // above 24 and so is rejected.
    unsigned value = 0;
    for (char c : part.substr(1)) {
        if (!is_ascii_digit(static_cast<unsigned char>(c))) return false;
        // Leading zeros are allowed, so only the value is capped, not the digit count.
        value = std::min(value * 10 + static_cast<unsigned>(c - '0'), 1000u);
    }
    return value >= 1 && value <= 24;
}

std::string join_parts(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '+';
        out += parts[i];
    }
    return out;
}

}  // namespace

// An empty text gives one empty part, and "Ctrl++K" gives "Ctrl", "", "K"; the part after the last
// plus is always added, so a trailing plus leaves an empty last part.
std::vector<std::string> split_hotkey_parts(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = text.find('+', start);
        const std::size_t end = plus == std::string_view::npos ? text.size() : plus;
        parts.emplace_back(trim_white_space(text.substr(start, end - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    return parts;
}

std::string normalize_hotkey_text(std::string_view text) {
    const std::vector<std::string> parts = split_hotkey_parts(text);
    if (parts.empty() || parts.size() > kMaxHotkeyParts) return {};
    for (const std::string& part : parts) {
        if (part.empty() || part.size() > kMaxHotkeyPartBytes) return {};
    }
    // The last part must not be a modifier and every earlier one must be, compared without case;
    // e.g. "Shift + ctrl + K" passes and becomes "Shift+ctrl+K".
    if (modifier_form(to_ascii_lower(parts.back()))) return {};
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (!modifier_form(to_ascii_lower(parts[i]))) return {};
    }
    if (parts.size() == 1 && !is_function_key(parts[0])) return {};
    return join_parts(parts);
}

std::string hotkey_match_key(std::string_view text) {
    std::vector<std::string> parts = split_hotkey_parts(text);
    for (std::string& part : parts)
        part = to_ascii_lower(part);
    // back() needs a nonempty list, which split_hotkey_parts always gives; the key keeps its
    // lowered text and is not mapped even when it is a modifier word.
    std::string key = std::move(parts.back());
    parts.pop_back();
    for (std::string& part : parts) {
        if (auto form = modifier_form(part)) part = std::string(*form);
    }
    std::sort(parts.begin(), parts.end());
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    parts.push_back(std::move(key));
    return join_parts(parts);
}

}  // namespace corvane
