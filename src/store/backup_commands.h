// The backup page's commands: the list of automatic backups with their counts, the export of a backup
// file, the preview of what a backup would change, and its import by merging or replacing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "result.h"
#include "settings/settings.h"

namespace corvane::store {

struct AppState;

// Section sizes of a settings tree; zone layouts count only the user's own.
struct BackupCounts {
    std::uint32_t windowProfiles = 0;
    std::uint32_t displayProfiles = 0;
    std::uint32_t hotkeys = 0;
    std::uint32_t rules = 0;
    std::uint32_t zoneLayouts = 0;
    std::uint32_t conditionRules = 0;
    bool operator==(const BackupCounts&) const = default;
};

struct BackupSummary {
    std::string id;
    std::string createdAt;
    std::string reason;
    std::string appVersion;
    std::uint64_t size = 0;
    BackupCounts counts;
};

struct BackupSource {
    std::string path;
    std::string source;  // "file" or "local"
    std::string fileName;
};

struct SectionDiff {
    std::vector<std::string> added;
    std::vector<std::string> changed;
    std::uint32_t unchanged = 0;
    std::vector<std::string> onlyHere;
    bool operator==(const SectionDiff&) const = default;
};

struct BackupDiff {
    SectionDiff windowProfiles;
    SectionDiff displayProfiles;
    SectionDiff rules;
    SectionDiff zoneLayouts;
    SectionDiff conditionRules;
    std::vector<std::string> hotkeysChanged;
};

struct BackupPreview {
    std::string source;
    std::string fileName;
    std::uint32_t formatVersion = 0;
    std::string createdAt;
    std::string appVersion;
    std::string reason;
    BackupCounts counts;
    BackupCounts current;
    BackupDiff diff;
};

// The path as validate_path accepts it with the extension "tsbackup" (or "json" when allowed) in any
// ASCII case; else the path's error or "A backup file must have the .tsbackup extension".
[[nodiscard]] Result<std::string> require_backup_extension(std::string_view path, bool allow_json);

// A file path ("file") or an automatic backup id ("local"), exactly one of them.
[[nodiscard]] Result<BackupSource> resolve_backup_source(const AppState& state, const std::optional<std::string>& path,
                                                         const std::optional<std::string>& id);

BackupCounts backup_counts(const settings::Settings& tree);

// The label of a rule: trigger, " exe" when present, " → " and the action, " (arg)" when present.
std::string rule_label(const settings::Rule& rule);

// The preview's comparison of a backup tree with the current one.
BackupDiff diff_backup(const settings::Settings& backup, const settings::Settings& current);

// Command bodies.
std::vector<BackupSummary> backup_list(const AppState& state);
[[nodiscard]] Status backup_export(AppState& state, std::string_view path);
[[nodiscard]] Result<BackupPreview> backup_preview(AppState& state, const std::optional<std::string>& path,
                                                   const std::optional<std::string>& id);
// Gives the stored settings, launch approvals filled in.
[[nodiscard]] Result<settings::Settings> backup_import(AppState& state,
                                                       const std::optional<std::string>& path,
                                                       const std::optional<std::string>& id,
                                                       std::string_view mode);

// The answers as the page receives them.
json::Value counts_value(const BackupCounts& counts);
std::string backup_list_json(const std::vector<BackupSummary>& list);
std::string backup_preview_json(const BackupPreview& preview);

}  // namespace corvane::store
