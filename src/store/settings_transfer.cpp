/*
 * Checks settings file paths the user chooses and moves the settings tree between such a file and
 * the store. Export streams a snapshot into the file under a size cap. Import reads and repairs
 * the file, strips launch approvals, backs up and hands the tree to replace_settings.
 */
#include "store/settings_transfer.h"

#include "platform/fs.h"
#include "store/backup.h"
#include "store/settings_file.h"
#include "store/settings_replace.h"
#include "store/state.h"
#include "text/unicode.h"
#include "text/util.h"

namespace corvane::store {

namespace {

bool is_folder(std::string_view path) {
    // An empty path is no folder, so a bare file name without a separator fails export's
    // target-folder check.
    if (path.empty()) return false;
    auto meta = platform::file_metadata(path);
    return meta && meta->kind == platform::FileKind::folder;
}

}  // namespace

Result<std::string> settings_json_path(std::string_view path) {
    auto checked = validate_path(path);
    if (!checked) return fail(checked.error());
    const std::string_view name = file_name_of(*checked);
    const auto dot = name.rfind('.');
    // The dot must exist and must not lead the name: "a.JSON" passes, while ".json" and
    // "a.json.txt" fail.
    if (dot != std::string_view::npos && dot != 0 && equals_ignore_ascii_case(name.substr(dot + 1), "json"))
        return checked;
    return fail("Settings file must have a .json extension");
}

Status export_settings(AppState& state, std::string_view path) {
    auto checked = settings_json_path(path);
    if (!checked) return fail(checked.error());
    if (!is_folder(parent_of(*checked))) return fail("The target folder does not exist");
    if (is_folder(*checked)) return fail("Path is a folder");

    // The text of settings.json, made as the save makes it: streamed into the file, never held whole.
    auto written = write_settings_file_within(*checked, settings_snapshot(state), kSettingsTransferCap);
    if (!written) return fail(std::move(written.error()));
    // False means the text passed the cap; the target file was left as it was.
    if (!*written) return fail("Settings are too large to export");
    return {};
}

Result<settings::Settings> import_settings(AppState& state, std::string_view path) {
    auto checked = settings_json_path(path);
    if (!checked) return fail(checked.error());
    auto read = read_settings_file(*checked, kSettingsTransferCap);
    if (!read) return fail(read.error());
    strip_launch_approvals(*read);

    // The backup comes only after a successful read and before anything changes, so an unreadable
    // file triggers none; replace_settings may still make its own.
    create_automatic_backup(state, "import");
    for (const auto& profile : read->windowProfiles)
        forget_approvals_of(state, profile.name);
    return replace_settings(state, std::move(*read));
}

}  // namespace corvane::store
