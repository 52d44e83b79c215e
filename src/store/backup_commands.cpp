/*
 * Implements the backup commands: listing local automatic backups, exporting, previewing and
 * importing. A source is either a file path or the name of an automatic backup in the state's
 * folder, never both. Preview and import read the source through read_backup_file, so both see the
 * same parsed settings without launch approvals. The preview counts both sides and compares them
 * section by section, matching items by a trimmed, lower-cased key. Import first makes an
 * automatic "import" backup, then replaces or merges, sanitises and stores the settings; the JSON
 * helpers at the end shape these results for the page.
 */
#include "store/backup_commands.h"

#include <fmt/format.h>

#include <algorithm>

#include "automation/hotkey_text.h"
#include "json/writer.h"
#include "platform/fs.h"
#include "settings/zone_defaults.h"
#include "store/backup.h"
#include "store/backup_merge.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "store/settings_replace.h"
#include "store/state.h"
#include "text/unicode.h"
#include "text/util.h"

namespace corvane::store {

namespace {

constexpr std::string_view kBackupCommandsLog = "corvane_lib::backup";

bool is_blank_text(std::string_view text) {
    return trim_white_space(text).empty();
}

// An empty path gives false before any metadata call. A file or a missing path also gives false.
bool is_folder(std::string_view path) {
    if (path.empty()) return false;
    auto meta = platform::file_metadata(path);
    return meta && meta->kind == platform::FileKind::folder;
}

// Counts above the 32-bit range are clamped to its maximum.
std::uint32_t count32(std::size_t n) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
}

// The ids are sorted and deduplicated so that is_builtin_zone can binary-search them. Counts and
// diffs skip layouts with these ids, so only the user's own layouts are compared.
std::vector<std::string> builtin_zone_ids() {
    std::vector<std::string> ids;
    for (const auto& layout : settings::default_zone_layouts())
        ids.push_back(layout.id);
    std::ranges::sort(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool is_builtin_zone(const std::vector<std::string>& builtin, const std::string& id) {
    return std::ranges::binary_search(builtin, id);
}

std::string item_key(std::string_view field) {
    // Items match across sides case-insensitively and regardless of surrounding white space: "
    // Work " and "work" give the same key.
    return to_lower_full(trim_white_space(field));
}

// One section of the preview. `label_backup` and `label_current` name an item of either side.
template <class T, class Key, class Equal, class LabelB, class LabelC>
SectionDiff diff_section(const std::vector<const T*>& backup, const std::vector<const T*>& current, Key key,
                         Equal equal, LabelB label_backup, LabelC label_current) {
    SectionDiff diff;
    // Each backup item is looked up by key among the current items, and the first current item
    // with that key is the one compared. Found and equal counts as unchanged, found and different
    // lists it as changed, and not found lists it as added. Current keys that no backup item has
    // are listed as only here. Example: backup {A, B} and current {a, C}, with A equal to a, give
    // unchanged 1, added B and onlyHere C.
    std::vector<std::string> current_keys;
    for (const T* item : current)
        current_keys.push_back(item_key(key(*item)));
    std::vector<std::string> backup_keys;
    for (const T* item : backup) {
        std::string k = item_key(key(*item));
        const auto at = std::ranges::find(current_keys, k);
        if (at == current_keys.end()) {
            diff.added.push_back(label_backup(*item));
        } else if (equal(*item, *current[static_cast<std::size_t>(at - current_keys.begin())])) {
            ++diff.unchanged;
        } else {
            diff.changed.push_back(label_backup(*item));
        }
        backup_keys.push_back(std::move(k));
    }
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (std::ranges::find(backup_keys, current_keys[i]) == backup_keys.end())
            diff.onlyHere.push_back(label_current(*current[i]));
    }
    return diff;
}

template <class T>
std::vector<const T*> pointers(const std::vector<T>& items) {
    // The pointers point into `items` and stay valid only while that vector is unchanged.
    std::vector<const T*> out;
    for (const T& item : items)
        out.push_back(&item);
    return out;
}

// The label of the first item with this id, so that items sharing an id share a label.
template <class T, class Label>
auto label_by_id(const std::vector<T>& items, Label label) {
    // `items` is captured by reference, so the returned labeller must not outlive the vector. Two
    // items sharing an id are both labelled from the first one.
    return [&items, label](const T& item) {
        const auto first = std::ranges::find_if(items, [&](const T& other) { return other.id == item.id; });
        return label(first == items.end() ? item : *first);
    };
}

json::Value string_list(const std::vector<std::string>& texts) {
    json::Array out;
    for (const auto& t : texts)
        out.emplace_back(t);
    return out;
}

json::Value section_value(const SectionDiff& d) {
    return json::Object{{"added", string_list(d.added)},
                        {"changed", string_list(d.changed)},
                        {"unchanged", json::Value(std::int64_t{d.unchanged})},
                        {"onlyHere", string_list(d.onlyHere)}};
}

}  // namespace

Result<std::string> require_backup_extension(std::string_view path, bool allow_json) {
    // The extension is the text after the last dot of the file name, compared case-insensitively
    // in ASCII. "Backup.TSBACKUP" passes. A name whose only dot is its first character, such as
    // ".tsbackup", has no extension and fails. On success the validated path is returned, not the
    // input.
    auto checked = validate_path(path);
    if (!checked) return fail(checked.error());
    const std::string_view name = file_name_of(*checked);
    const auto dot = name.rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos || dot == 0 ? std::string_view{} : name.substr(dot + 1);
    if (valid_utf8(extension)) {
        const std::string lower = to_ascii_lower(extension);
        if (lower == "tsbackup" || (allow_json && lower == "json")) return checked;
    }
    return fail("A backup file must have the .tsbackup extension");
}

Result<BackupSource> resolve_backup_source(const AppState& state, const std::optional<std::string>& path,
                                           const std::optional<std::string>& id) {
    // Exactly one of the two must be given; both or neither fail.
    if (path.has_value() == id.has_value()) return fail("Give either a file or a local backup");
    if (path) {
        auto checked = require_backup_extension(*path, true);
        if (!checked) return fail(checked.error());
        const std::string_view name = file_name_of(*checked);
        // A file name that is not valid UTF-8 is passed on as empty text.
        return BackupSource{*checked, "file", valid_utf8(name) ? std::string(name) : std::string()};
    }
    // An accepted automatic-backup name holds only "auto", digits, dashes, a reason word and the
    // extension, so it carries no path separators and stays inside the backup folder.
    if (!parse_auto_backup_name(*id)) return fail("Unknown backup");
    const auto& folder = state.backup_folder;
    if (!folder) return fail("The backup folder is not available");
    std::string full = join_path(*folder, *id);
    auto meta = platform::link_metadata(full);
    if (!meta || meta->kind != platform::FileKind::file) return fail("This backup no longer exists");
    return BackupSource{std::move(full), "local", *id};
}

BackupCounts backup_counts(const settings::Settings& tree) {
    BackupCounts counts;
    counts.windowProfiles = count32(tree.windowProfiles.size());
    counts.displayProfiles = count32(tree.displayProfiles.size());
    std::size_t hotkeys = 0;
    // The hotkey count covers the non-blank global accelerators plus the non-blank window-profile
    // hotkeys.
    for (const auto& [action, accelerator] : tree.hotkeys)
        hotkeys += is_blank_text(accelerator) ? 0 : 1;
    for (const auto& profile : tree.windowProfiles)
        hotkeys += is_blank_text(profile.hotkey) ? 0 : 1;
    counts.hotkeys = count32(hotkeys);
    counts.rules = count32(tree.rules.size());
    const auto builtin = builtin_zone_ids();
    // Zone layouts count only those whose id is not built in.
    counts.zoneLayouts = count32(static_cast<std::size_t>(std::ranges::count_if(
        tree.zoneLayouts, [&](const auto& z) { return !is_builtin_zone(builtin, z.id); })));
    counts.conditionRules = count32(tree.conditionRules.size());
    return counts;
}

// Example: trigger "t", exe "a.exe", action "focus" and no arg give "t a.exe → focus".
std::string rule_label(const settings::Rule& rule) {
    std::string label = rule.trigger;
    if (rule.exe) label += " " + *rule.exe;
    label += " → " + rule.action;
    if (rule.arg) label += " (" + *rule.arg + ")";
    return label;
}

BackupDiff diff_backup(const settings::Settings& backup, const settings::Settings& current) {
    BackupDiff diff;
    auto name = [](const auto& item) -> const std::string& { return item.name; };
    auto id = [](const auto& item) -> const std::string& { return item.id; };
    auto same = [](const auto& a, const auto& b) { return a == b; };
    auto name_label = [](const auto& item) { return item.name; };

    // Window profiles, display profiles and zone layouts match by name; rules and condition rules
    // match by id. Two matched items are unchanged only when their whole values compare equal.
    diff.windowProfiles = diff_section(pointers(backup.windowProfiles), pointers(current.windowProfiles),
                                       name, same, name_label, name_label);
    diff.displayProfiles = diff_section(pointers(backup.displayProfiles), pointers(current.displayProfiles),
                                        name, same, name_label, name_label);
    auto rule_text = [](const settings::Rule& r) { return rule_label(r); };
    diff.rules = diff_section(pointers(backup.rules), pointers(current.rules), id, same,
                              label_by_id(backup.rules, rule_text), label_by_id(current.rules, rule_text));

    const auto builtin = builtin_zone_ids();
    auto own_layouts = [&](const std::vector<settings::ZoneLayout>& layouts) {
        std::vector<const settings::ZoneLayout*> out;
        for (const auto& z : layouts) {
            if (!is_builtin_zone(builtin, z.id)) out.push_back(&z);
        }
        return out;
    };
    diff.zoneLayouts = diff_section(own_layouts(backup.zoneLayouts), own_layouts(current.zoneLayouts), name,
                                    same, name_label, name_label);

    // A condition rule without a name is shown by its id.
    auto condition_text = [](const settings::ConditionRule& r) { return r.name.empty() ? r.id : r.name; };
    diff.conditionRules = diff_section(pointers(backup.conditionRules), pointers(current.conditionRules), id,
                                       same, label_by_id(backup.conditionRules, condition_text),
                                       label_by_id(current.conditionRules, condition_text));

    // Only non-blank backup hotkeys are checked. One is listed when its action is missing now or
    // the match keys of the two accelerators differ, so spellings with the same match key count as
    // equal. Hotkeys set only in the current settings are not listed.
    for (const auto& [action, accelerator] : backup.hotkeys) {
        if (is_blank_text(accelerator)) continue;
        const auto now = current.hotkeys.find(action);
        if (now == current.hotkeys.end() || hotkey_match_key(now->second) != hotkey_match_key(accelerator))
            diff.hotkeysChanged.push_back(action);
    }
    return diff;
}

std::vector<BackupSummary> backup_list(const AppState& state) {
    std::vector<BackupSummary> list;
    const auto& folder = state.backup_folder;
    if (!folder) return list;
    // Each backup file is read whole so that its settings can be counted. Files that fail to read
    // are left out, while a failed size lookup only shows 0.
    for (const auto& name : list_backups(*folder)) {
        const std::string path = join_path(*folder, name);
        auto meta = platform::link_metadata(path);
        auto file = read_backup_file(path);
        if (!file) continue;
        list.push_back(BackupSummary{name, file->createdAt, file->reason, file->appVersion,
                                     meta ? meta->size : 0, backup_counts(file->settings)});
    }
    return list;
}

Status backup_export(AppState& state, std::string_view path) {
    // Export allows only the .tsbackup extension, while reading also accepts .json.
    auto checked = require_backup_extension(path, false);
    if (!checked) return fail(checked.error());
    const std::string_view parent = parent_of(*checked);
    if (!is_folder(parent)) return fail("The target folder does not exist");
    // An existing folder at the target path is refused.
    if (auto meta = platform::file_metadata(*checked); meta && meta->kind == platform::FileKind::folder)
        return fail("Path is a folder");

    // The export is always marked "manual" and goes through the same envelope as automatic
    // backups, so launch approvals are left out.
    const auto envelope =
        backup_envelope(settings_snapshot(state), app_version_text(), utc_now_iso(), "manual");
    auto bytes = write_backup_envelope(envelope);
    if (!bytes) return fail(bytes.error());
    if (auto written = write_file_atomic(*checked, *bytes); !written) return fail(written.error());
    CV_INFO(kBackupCommandsLog, "settings backup exported");
    return {};
}

Result<BackupPreview> backup_preview(AppState& state, const std::optional<std::string>& path,
                                     const std::optional<std::string>& id) {
    auto source = resolve_backup_source(state, path, id);
    if (!source) return fail(source.error());
    auto file = read_backup_file(source->path);
    if (!file) return fail(file.error());

    settings::Settings current = settings_snapshot(state);
    // When the hook is installed, each current profile's launch approvals are refreshed before
    // comparing. The backup's profiles carry none.
    if (state.hooks.refresh_launch_approved) {
        for (auto& profile : current.windowProfiles)
            state.hooks.refresh_launch_approved(profile);
    }
    BackupPreview preview;
    preview.source = source->source;
    // The file name is cut to 120 characters, with control characters dropped.
    preview.fileName = cut_text(source->fileName, 120);
    preview.formatVersion = file->formatVersion;
    preview.createdAt = file->createdAt;
    preview.appVersion = file->appVersion;
    preview.reason = file->reason;
    preview.counts = backup_counts(file->settings);
    preview.current = backup_counts(current);
    preview.diff = diff_backup(file->settings, current);
    return preview;
}

Result<settings::Settings> backup_import(AppState& state, const std::optional<std::string>& path,
                                         const std::optional<std::string>& id, std::string_view mode) {
    // The mode and the source are checked and read before the safety backup, so a bad request
    // changes nothing.
    if (mode != "merge" && mode != "replace") return fail("Mode must be merge or replace");
    auto source = resolve_backup_source(state, path, id);
    if (!source) return fail(source.error());
    auto file = read_backup_file(source->path);
    if (!file) return fail(file.error());

    // The "import" backup is made before the settings change. A failure there is only logged and
    // does not stop the import.
    create_automatic_backup(state, "import");
    settings::Settings current = settings_snapshot(state);
    settings::Settings tree;
    if (mode == "replace") {
        // Replace takes the backup's settings whole, but keeps onboarding done when either side
        // has it and always keeps the current mcp section.
        tree = file->settings;
        tree.onboardingDone = current.onboardingDone || file->settings.onboardingDone;
        tree.mcp = current.mcp;
    } else {
        tree = merge_backup(std::move(current), file->settings);
    }
    // The result is sanitised before it is stored. Approvals kept under each imported profile's
    // name are then forgotten, because the imported profiles carry none.
    run_sanitizer(state, tree);
    for (const auto& profile : file->settings.windowProfiles)
        forget_approvals_of(state, profile.name);

    auto stored = replace_settings(state, std::move(tree));
    if (!stored) return fail(stored.error());
    CV_INFO(kBackupCommandsLog, "backup imported ({}, {}): {} window profile(s), {} display profile(s)", source->source,
            mode, file->settings.windowProfiles.size(), file->settings.displayProfiles.size());
    return stored;
}

json::Value counts_value(const BackupCounts& c) {
    return json::Object{{"windowProfiles", json::Value(std::int64_t{c.windowProfiles})},
                        {"displayProfiles", json::Value(std::int64_t{c.displayProfiles})},
                        {"hotkeys", json::Value(std::int64_t{c.hotkeys})},
                        {"rules", json::Value(std::int64_t{c.rules})},
                        {"zoneLayouts", json::Value(std::int64_t{c.zoneLayouts})},
                        {"conditionRules", json::Value(std::int64_t{c.conditionRules})}};
}

std::string backup_list_json(const std::vector<BackupSummary>& list) {
    json::Array out;
    for (const auto& s : list) {
        out.emplace_back(json::Object{{"id", s.id},
                                      {"createdAt", s.createdAt},
                                      {"reason", s.reason},
                                      {"appVersion", s.appVersion},
                                      {"size", json::Value(s.size)},
                                      {"counts", counts_value(s.counts)}});
    }
    // A compact JSON array with one object per backup, in the order of the list.
    return json::to_compact(json::Value(std::move(out)));
}

std::string backup_preview_json(const BackupPreview& p) {
    const BackupDiff& d = p.diff;
    json::Value diff = json::Object{{"windowProfiles", section_value(d.windowProfiles)},
                                    {"displayProfiles", section_value(d.displayProfiles)},
                                    {"rules", section_value(d.rules)},
                                    {"zoneLayouts", section_value(d.zoneLayouts)},
                                    {"conditionRules", section_value(d.conditionRules)},
                                    {"hotkeysChanged", string_list(d.hotkeysChanged)}};
    // The backup's counts sit under "counts" and the live settings' counts under "current", beside
    // the section diff.
    return json::to_compact(json::Object{{"source", p.source},
                                         {"fileName", p.fileName},
                                         {"formatVersion", json::Value(std::int64_t{p.formatVersion})},
                                         {"createdAt", p.createdAt},
                                         {"appVersion", p.appVersion},
                                         {"reason", p.reason},
                                         {"counts", counts_value(p.counts)},
                                         {"current", counts_value(p.current)},
                                         {"diff", std::move(diff)}});
}

}  // namespace corvane::store
