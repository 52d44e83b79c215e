/*
 * Decides once per process whether this copy runs portable, from marker files beside the
 * executable and from the registry's install locations. It also removes folders without ever
 * following links inside them. A start-up sweep uses that removal to delete day-old download
 * folders, recognised by the name create_update_folder gives them.
 */
#include "updates/install_kind.h"

#include <fmt/format.h>

#include <chrono>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/utf16.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "text/unicode.h"

namespace corvane::updates {

namespace {

constexpr std::string_view kInstallKindLog = "corvane_lib::updater";
constexpr std::size_t kLocationBufferUnits = 1024;
constexpr std::size_t kMaxEntries = 10000;
constexpr auto kLeftoverAge = std::chrono::seconds(86400);

// Trim, strip quotes at both ends and trailing separators, "/" to "\", full lower-casing.
std::string normalise_folder(std::string_view text) {
    std::string_view t = trim_white_space(text);
    while (!t.empty() && t.front() == '"')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == '"')
        t.remove_suffix(1);
    while (!t.empty() && (t.back() == '\\' || t.back() == '/'))
        t.remove_suffix(1);
    std::string s(t);
    for (char& c : s)
        if (c == '/') c = '\\';
    // For example, ' "C:/Apps/Tool/" ' becomes 'c:\apps\tool', so the comparison below ignores
    // quoting, separators and case.
    return to_lower_full(s);
}

bool exists(const std::string& path) { return platform::file_metadata(path).has_value(); }

}  // namespace

std::optional<std::string> install_location(platform::RegRoot root) {
    auto value = platform::reg_get_value(root, kUninstallKey, "InstallLocation");
    if (!value || value->type != platform::RegType::sz) return std::nullopt;
    std::string text = value->text;
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    // The length is counted in UTF-16 units plus the NUL: a 1,023-unit path passes, a 1,024-unit
    // one gives none.
    if (platform::utf16_from_utf8(text).size() + 1 > kLocationBufferUnits) return std::nullopt;
    return text;
}

bool portable_by_rule(std::string_view exe_path) {
    const std::string_view folder = store::parent_of(exe_path);
    // With no usable path or parent folder, there is nothing to match, so the copy counts as
    // portable.
    if (exe_path.empty() || folder.empty()) return true;
    const std::string base(folder);
    // A marker named portable or .portable of any kind makes the copy portable, whatever the
    // registry says.
    if (exists(store::join_path(base, "portable")) || exists(store::join_path(base, ".portable"))) return true;
    std::vector<std::string> found;
    for (auto root : {platform::RegRoot::current_user, platform::RegRoot::local_machine}) {
        if (auto location = install_location(root)) found.push_back(*location);
    }
    // No install location under either root means nothing was installed, so the copy is portable.
    if (found.empty()) return true;
    const std::string mine = normalise_folder(folder);
    for (const auto& location : found) {
        const std::string theirs = normalise_folder(location);
        // An empty location never matches. A match under either root makes the copy installed.
        if (!theirs.empty() && theirs == mine) return false;
    }
    return true;
}

bool install_kind() {
    // The function-local static is initialised once, even with concurrent first calls, so the
    // answer cannot change during the run.
    static const bool portable = portable_by_rule(platform::current_exe_path());
    return portable;
}

bool is_download_folder_name(std::string_view name) {
    if (!name.starts_with(kDownloadFolderPrefix)) return false;
    const std::string_view digits = name.substr(kDownloadFolderPrefix.size());
    if (digits.size() != 16) return false;
    for (char c : digits)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool remove_folder_tree(const std::string& folder) {
    auto self = platform::link_metadata(folder);
    // A folder that is already gone counts as removed; any other metadata error reports failure.
    if (!self) return self.error().not_found();
    if (self->kind != platform::FileKind::folder) {
        // A link (or file) in place of the folder goes itself; what it points to stays.
        if (platform::remove_file(folder)) return true;
        return platform::remove_folder(folder).has_value();
    }
    bool whole = true;
    auto entries = platform::list_folder_entries(folder, SIZE_MAX);
    if (!entries) return false;
    for (const auto& entry : *entries) {
        const std::string path = store::join_path(folder, entry.name);
        auto meta = platform::link_metadata(path);
        if (!meta) {
            whole = false;
            continue;
        }
        switch (meta->kind) {
            case platform::FileKind::folder:
                // The recursive call comes first, so an earlier failure never short-circuits the
                // removal of later subfolders.
                whole = remove_folder_tree(path) && whole;
                break;
            case platform::FileKind::link:
                // A symbolic link or junction: removed as a link, never entered.
                if (!platform::remove_file(path) && !platform::remove_folder(path)) whole = false;
                break;
            default:
                if (!platform::remove_file(path)) whole = false;
                break;
        }
    }
    // The folder's own removal is still tried when something inside was left, and both must
    // succeed for true.
    return platform::remove_folder(folder).has_value() && whole;
}

std::size_t remove_update_leftovers() {
    auto temp = platform::temp_folder_path();
    if (!temp) return 0;
    auto entries = platform::list_folder_entries(*temp, kMaxEntries);
    if (!entries) return 0;
    const platform::WallTime now = platform::wall_now();
    std::size_t removed = 0;
    for (const auto& entry : *entries) {
        if (!is_download_folder_name(entry.name)) continue;
        const std::string path = store::join_path(*temp, entry.name);
        auto meta = platform::link_metadata(path);
        if (!meta || meta->kind != platform::FileKind::folder) continue;
        // Folders whose write time lies in the future, or less than 86,400 seconds back, stay. A
        // folder written 23 hours ago survives this start.
        if (meta->last_write > now || now - meta->last_write < kLeftoverAge) continue;
        // Only folders removed completely are counted.
        if (remove_folder_tree(path)) ++removed;
    }
    if (removed > 0) CV_INFO(kInstallKindLog, "removed {} old update download folder(s)", removed);
    return removed;
}

}  // namespace corvane::updates
