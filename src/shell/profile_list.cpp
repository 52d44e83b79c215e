/*
 * Turns the saved settings into a profile list and writes it as indented JSON, either as text or
 * to a file. build_profile_list copies names and hotkeys in stored order, serialize_profile_list
 * builds compact JSON by hand and only then prettifies it, and export_profile_list chains both
 * over the current settings snapshot and program version after checking the target path.
 */
#include "shell/profile_list.h"

#include "json/writer.h"
#include "platform/fs.h"
#include "store/backup.h"
#include "store/settings_file.h"
#include "store/state.h"
#include "text/util.h"

namespace corvane::shell {

namespace {

// Writes a JSON array of name and hotkey objects, with a comma before each entry but the first, so
// an empty vector gives "[]".
void write_entries(std::string& out, const std::vector<ProfileListEntry>& entries) {
    out += '[';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ',';
        out += "{\"name\":";
        json::write_string(out, entries[i].name);
        out += ",\"hotkey\":";
        json::write_string(out, entries[i].hotkey);
        out += '}';
    }
    out += ']';
}

}  // namespace

ProfileList build_profile_list(const settings::Settings& settings, std::string version) {
    ProfileList list;
    list.version = std::move(version);
    for (const auto& profile : settings.windowProfiles)
        list.windowProfiles.push_back({profile.name, profile.hotkey});
    for (const auto& profile : settings.displayProfiles)
        list.displayProfiles.push_back({profile.name, ""});
    return list;
}

Result<std::string> serialize_profile_list(const ProfileList& list) {
    std::string compact = "{\"format\":";
    json::write_string(compact, list.format);
    compact += ",\"version\":";
    json::write_string(compact, list.version);
    compact += ",\"windowProfiles\":";
    write_entries(compact, list.windowProfiles);
    compact += ",\"displayProfiles\":";
    write_entries(compact, list.displayProfiles);
    compact += '}';
    // Only prettifying can fail here, and its error becomes the result.
    return json::prettify(compact);
}

Status export_profile_list(store::AppState& state, std::string_view path) {
    auto checked = validate_path(path);
    if (!checked) return fail(checked.error());
    const std::string_view parent = store::parent_of(*checked);
    // A bare file name has an empty parent, which leaves meta empty and counts as a missing
    // folder.
    auto meta = parent.empty() ? std::nullopt : std::optional(platform::file_metadata(parent));
    if (!meta || !*meta || (*meta)->kind != platform::FileKind::folder)
        return fail("The target folder does not exist");
    auto bytes = serialize_profile_list(
        build_profile_list(store::settings_snapshot(state), std::string(store::app_version_text())));
    if (!bytes) return fail(bytes.error());
    // Nothing is written unless the path, the folder and the serialisation have all passed.
    return store::write_file_atomic(*checked, *bytes);
}

}  // namespace corvane::shell
