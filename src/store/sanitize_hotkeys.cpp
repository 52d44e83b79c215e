// Hotkey texts of the settings repair: the completed action table and the one-owner rule.
#include "automation/hotkey_text.h"
#include "store/sanitize_steps.h"
#include "store/sanitize_text.h"
#include "text/unicode.h"

namespace corvane::store {

std::string normalized_hotkey(std::string_view text) {
    return normalize_hotkey_text(clean_text(text, 64));
}

void HotkeyClaims::claim_or_clear(std::string& hotkey) {
    if (hotkey.empty()) return;
    if (!claimed.insert(hotkey_match_key(hotkey)).second) hotkey.clear();
}

void complete_hotkeys(settings::Settings& s) {
    const settings::StringMap defaults = settings::default_hotkeys();

    // Combinations the incoming document already uses; a default that collides stays unset. The set is
    // not extended while defaults are filled in.
    std::set<std::string> in_use;
    auto note = [&](std::string_view text) {
        const std::string canonical = normalize_hotkey_text(trim_white_space(text));
        if (!canonical.empty()) in_use.insert(hotkey_match_key(canonical));
    };
    for (const auto& [id, text] : s.hotkeys)
        if (defaults.contains(id)) note(text);
    for (const settings::WindowProfile& profile : s.windowProfiles)
        note(profile.hotkey);

    settings::StringMap table;
    for (const auto& [id, fallback] : defaults) {
        if (auto given = s.hotkeys.find(id); given != s.hotkeys.end()) {
            table.emplace(id, normalized_hotkey(given->second));
        } else if (!fallback.empty() && !in_use.contains(hotkey_match_key(fallback))) {
            table.emplace(id, fallback);
        } else {
            table.emplace(id, std::string());
        }
    }
    s.hotkeys = std::move(table);
}

HotkeyClaims action_claims(const settings::StringMap& hotkeys) {
    HotkeyClaims claims;
    for (const auto& [id, text] : hotkeys)
        if (!text.empty()) claims.claimed.insert(hotkey_match_key(text));
    return claims;
}

}  // namespace corvane::store
