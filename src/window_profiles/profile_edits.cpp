/*
 * Checks and applies edits to stored window profiles: renaming, replacing a profile with an edited
 * copy, duplicating and deleting. Each operation first takes a snapshot of the settings and runs
 * the checks that need no lock. It then hands store_profile_change a function that reads and
 * changes the current settings, and that function does the checks against other profiles. After a
 * successful store, the approval store is told of renamed or deleted names, the result is read
 * back with its approvals, and apply_profile_change_effects runs against the snapshot.
 */
#include "window_profiles/profile_edits.h"

#include <fmt/format.h>

#include <algorithm>

#include "automation/hotkey_text.h"
#include "store/sanitize.h"
#include "store/sanitize_text.h"
#include "store/settings_file.h"
#include "store/state.h"
#include "text/unicode.h"
#include "text/util.h"
#include "window_profiles/exe_path.h"
#include "window_profiles/profile_lookup.h"
#include "window_profiles/window_matching.h"

namespace corvane::window_profiles {

namespace {

using settings::ProfileEntry;
using settings::WindowProfile;

// The first `max` characters of a text without its control characters, for messages.
std::string shown(std::string_view text, std::size_t max) {
    // Control characters are removed before the cut, so the limit counts only the scalars that are
    // shown.
    return std::string(take_scalars(remove_control_chars(text), max));
}

// Accepts the words "nearest" and "primary", or any other text of 1 to 128 bytes with no control
// character.
bool is_fallback(std::string_view fallback) {
    return fallback == "nearest" || fallback == "primary" ||
           (!fallback.empty() && fallback.size() <= 128 && !has_control_chars(fallback));
}

// Needs exactly 16 characters, each a digit or a lowercase letter from a to f.
bool is_fingerprint(std::string_view text) {
    return text.size() == 16 &&
           std::all_of(text.begin(), text.end(), [](char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f'); });
}

bool is_title_match(std::string_view word) {
    return word == "smart" || word == "exact" || word == "contains" || word == "regex" || word == "ignore";
}

// Returns the first check that fails, in field order. The executable name must not normalise to
// the empty text.
Status check_entry(const ProfileEntry& e) {
    if (store::normalize_exe_name(e.exe).empty()) return fail("Every window needs an executable name");
    const std::pair<std::string_view, const std::string*> fields[] = {
        {"Executable", &e.exe},
        {"Title", &e.title},
        {"Title pattern", &e.titlePattern.str()},
        {"Window class", &e.className.str()},
        {"Launch arguments", &e.launchArgs.str()},
        {"Program path", &e.exePath.str()},
        {"Working folder", &e.workingDir.str()},
        {"Monitor id", &e.monitor.str()}};
    for (const auto& [label, text] : fields)
        if (Status s = check_profile_text_field(label, *text); !s) return s;
    if (!is_title_match(e.titleMatch))
        return fail(fmt::format("Unknown title match mode \"{}\"", shown(e.titleMatch, 32)));
    // In regex mode the title itself is the pattern when the pattern field is blank or white space
    // only. Either text must compile here, so a bad expression is refused at save time.
    if (e.titleMatch == "regex") {
        const std::string& pattern = trim_white_space(e.titlePattern).empty() ? e.title : e.titlePattern.str();
        if (auto compiled = compile_title_pattern(pattern); !compiled) return fail(compiled.error());
    }
    if (!e.exePath.empty())
        if (auto path = check_exe_path(e.exePath); !path) return fail(path.error());
    if (!e.workingDir.empty())
        if (auto dir = validate_path(e.workingDir); !dir) return fail(dir.error());
    if (e.launchIfMissing && e.exePath.empty())
        return fail(fmt::format("{}: launching needs the program path", shown(e.exe, 64)));
    return {};
}

// The checks that need no lock, in the order the editor's user meets them.
Status check_edited_profile(WindowProfile& p) {
    // The checked name replaces the given one in the profile.
    auto name = validate_name(p.name);
    if (!name) return fail(name.error());
    p.name = *name;
    if (p.entries.size() > kMaxProfileEntries)
        return fail(fmt::format("A profile can hold at most {} windows", kMaxProfileEntries));
    if (p.monitors.size() > kMaxProfileMonitors)
        return fail(fmt::format("A profile can hold at most {} monitors", kMaxProfileMonitors));
    if (!is_fallback(p.fallback)) return fail("Invalid fallback monitor");
    // A topology binding is optional, but when set it must be a fingerprint.
    if (p.bindToTopology && !is_fingerprint(*p.bindToTopology)) return fail("Invalid topology fingerprint");
    const std::string_view hotkey = trim_white_space(p.hotkey);
    // A hotkey that is not blank must normalise to a non-empty text.
    if (!hotkey.empty() && normalize_hotkey_text(hotkey).empty())
        return fail("Hotkey needs at least one modifier and one key");
    for (const settings::SavedMonitor& m : p.monitors) {
        for (const auto& [label, text] : {std::pair<std::string_view, const std::string*>{"Monitor id", &m.stableId},
                                          {"Monitor path", &m.devicePath},
                                          {"Monitor name", &m.edidName}})
            if (Status s = check_profile_text_field(label, *text); !s) return s;
    }
    for (const ProfileEntry& e : p.entries)
        if (Status s = check_entry(e); !s) return s;
    // The normalised hotkey is written back only after every check has passed, so a profile that
    // fails keeps its hotkey text as given.
    p.hotkey = hotkey.empty() ? std::string() : normalize_hotkey_text(hotkey);
    return {};
}

// Runs inside the change, against the current settings. The hotkey may not share a match key with
// any global hotkey or with another profile's hotkey. The profile with the same name, ignoring
// ASCII case, is skipped because it is the one being replaced.
Status check_hotkey_free(const settings::Settings& s, const WindowProfile& p) {
    if (p.hotkey.empty()) return {};
    const std::string key = hotkey_match_key(p.hotkey);
    for (const auto& [action, accelerator] : s.hotkeys)
        if (!accelerator.empty() && hotkey_match_key(accelerator) == key)
            return fail(fmt::format("Hotkey {} is already used by {}", p.hotkey, action));
    for (const WindowProfile& other : s.windowProfiles) {
        if (equals_ignore_ascii_case(other.name, p.name) || other.hotkey.empty()) continue;
        if (hotkey_match_key(other.hotkey) == key)
            return fail(fmt::format("Hotkey {} is already used by window profile \"{}\"", p.hotkey, other.name));
    }
    return {};
}

}  // namespace

// Counts Unicode scalars, not bytes, against kMaxProfileTextChars, then refuses control
// characters.
Status check_profile_text_field(std::string_view label, std::string_view text) {
    if (count_scalars(text) > kMaxProfileTextChars)
        return fail(fmt::format("{} must be at most {} characters", label, kMaxProfileTextChars));
    if (has_control_chars(text)) return fail(fmt::format("{} must not contain control characters", label));
    return {};
}

Result<WindowProfile> rename_window_profile(store::AppState& state, const ApprovalOps& approvals, std::string_view name,
                                            std::string_view new_name_text) {
    const settings::Settings before = store::settings_snapshot(state);
    // The old name is taken as stored, so the lookups inside the change and the approval move use
    // the stored spelling.
    auto found = find_window_profile_clone(state, name);
    if (!found) return fail(found.error());
    const std::string old_name = found->name;
    auto new_name = validate_name(new_name_text);
    if (!new_name) return fail(new_name.error());

    Status stored = store_profile_change(state, before, [&](settings::Settings& s) -> Status {
        // A change of case only is allowed; any other name that already exists is refused.
        if (!equals_ignore_ascii_case(*new_name, old_name) && find_window_profile(s.windowProfiles, *new_name))
            return fail(profile_exists_text(*new_name));
        auto profile = std::find_if(s.windowProfiles.begin(), s.windowProfiles.end(),
                                    [&](const WindowProfile& p) { return equals_ignore_ascii_case(p.name, old_name); });
        if (profile == s.windowProfiles.end()) return fail("Window profile not found");
        // Rules that restore this layout, and scenes that name it, are pointed at the new name in
        // the same change, so no reference to the old name is left.
        for (settings::Rule& rule : s.rules)
            if (rule.action == "restoreWindowLayout" && rule.arg && equals_ignore_ascii_case(*rule.arg, old_name))
                rule.arg = *new_name;
        for (settings::Scene& scene : s.scenes)
            if (equals_ignore_ascii_case(scene.windowProfile, old_name)) scene.windowProfile = *new_name;
        profile->name = *new_name;
        profile->updatedAt = store::utc_now_iso();
        return {};
    });
    if (!stored) return fail(stored.error());
    // Approvals are moved only after the rename is stored.
    if (approvals.move) approvals.move(old_name, *new_name);
    auto answer = find_profile_with_approvals(state, approvals, *new_name);
    if (answer) apply_profile_change_effects(state, before);
    return answer;
}

Result<WindowProfile> update_window_profile(store::AppState& state, const ApprovalOps& approvals, WindowProfile profile) {
    const settings::Settings before = store::settings_snapshot(state);
    if (Status checked = check_edited_profile(profile); !checked) return fail(checked.error());
    // Approvals sent in with the profile are dropped; the answer gets them from the approval store
    // instead.
    for (ProfileEntry& e : profile.entries) e.launchApproved.reset();

    Status stored = store_profile_change(state, before, [&](settings::Settings& s) -> Status {
        if (Status free = check_hotkey_free(s, profile); !free) return free;
        const std::string now = store::utc_now_iso();
        // Replacing a profile keeps its stored creation time. A new profile keeps the time it was
        // given, or takes the current time when it has none.
        if (const WindowProfile* old = find_window_profile(s.windowProfiles, profile.name))
            profile.createdAt = old->createdAt;
        else if (profile.createdAt.empty())
            profile.createdAt = now;
        profile.updatedAt = now;
        store::normalize_window_profile(profile);
        return replace_profile_by_name(s, profile);
    });
    if (!stored) return fail(stored.error());
    auto answer = find_profile_with_approvals(state, approvals, profile.name);
    if (!answer) return answer;
    // After the edit, approvals that no entry still matches are dropped.
    if (approvals.keep_matching) approvals.keep_matching(*answer);
    apply_profile_change_effects(state, before);
    return answer;
}

Result<WindowProfile> duplicate_window_profile(store::AppState& state, const ApprovalOps& approvals,
                                               std::string_view name, std::string_view new_name_text) {
    const settings::Settings before = store::settings_snapshot(state);
    auto source = find_window_profile_clone(state, name);
    if (!source) return fail(source.error());
    auto new_name = validate_name(new_name_text);
    if (!new_name) return fail(new_name.error());

    Status stored = store_profile_change(state, before, [&](settings::Settings& s) -> Status {
        // Unlike rename, this refuses any existing name, whatever its case.
        if (find_window_profile(s.windowProfiles, *new_name)) return fail(profile_exists_text(*new_name));
        WindowProfile copy = *source;
        copy.name = *new_name;
        copy.createdAt = copy.updatedAt = store::utc_now_iso();
        // The copy gets no hotkey, which its source still holds, and does not apply itself
        // automatically on a topology change.
        copy.hotkey.clear();
        copy.autoApplyOnTopology = false;
        return replace_profile_by_name(s, std::move(copy));
    });
    if (!stored) return fail(stored.error());
    auto answer = find_profile_with_approvals(state, approvals, *new_name);
    if (answer) apply_profile_change_effects(state, before);
    return answer;
}

Status delete_window_profile(store::AppState& state, const ApprovalOps& approvals, std::string_view name) {
    const settings::Settings before = store::settings_snapshot(state);
    auto valid = validate_name(name);
    if (!valid) return fail(valid.error());
    std::vector<std::string> removed;
    Status stored = store_profile_change(state, before, [&](settings::Settings& s) -> Status {
        // Cleared at the start, so the list holds only the names this run of the change removed.
        removed.clear();
        // Removes every profile whose name equals the given one, ignoring ASCII case.
        std::erase_if(s.windowProfiles, [&](const WindowProfile& p) {
            if (!equals_ignore_ascii_case(p.name, *valid)) return false;
            removed.push_back(p.name);
            return true;
        });
        if (removed.empty()) return fail(fmt::format("Window profile \"{}\" not found", *valid));
        return {};
    });
    // A failed delete returns before any approval is forgotten or any effect runs.
    if (!stored) return stored;
    // The approvals follow the names as they were stored, which is what the store keys them by.
    if (approvals.forget)
        for (const std::string& stored_name : removed) approvals.forget(stored_name);
    apply_profile_change_effects(state, before);
    return {};
}

}  // namespace corvane::window_profiles
