// Moving the whole settings tree to and from a plain settings file the user chooses: the export writes
// it in the layout of settings.json, the import reads such a file and stores it after an automatic
// backup of what it replaces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "result.h"
#include "settings/settings.h"

namespace corvane::store {

struct AppState;

inline constexpr std::size_t kSettingsTransferCap = 1'048'576;

// The path as validate_path accepts it with the extension "json" in any ASCII case; else the path's
// error or "Settings file must have a .json extension".
[[nodiscard]] Result<std::string> settings_json_path(std::string_view path);

// Writes the current settings to the file. Errors: the path's, "The target folder does not exist",
// "Path is a folder", "Settings are too large to export", or the write's.
[[nodiscard]] Status export_settings(AppState& state, std::string_view path);

// Reads a settings file of at most 1 MiB and makes it the current settings; gives the stored tree with
// launch approvals filled in. A file that cannot be read changes nothing. The file's window profiles
// never bring launch approvals, and the approvals kept under their names are removed.
[[nodiscard]] Result<settings::Settings> import_settings(AppState& state, std::string_view path);

}  // namespace corvane::store
