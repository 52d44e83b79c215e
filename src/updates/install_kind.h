// Whether this copy was installed (and may update itself) or runs portable, and the start-up removal of
// old installer download folders from the temporary folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace corvane::updates {

inline constexpr std::string_view kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessaly";
inline constexpr std::string_view kDownloadFolderPrefix = "Tessaly-update-";

// Portable (true) or installed; worked out on the first call and fixed for the process.
bool install_kind();
// The same rule on given facts, for tests and the first call: the executable's path and the
// InstallLocation values found (current user first).
bool portable_by_rule(std::string_view exe_path);

// "InstallLocation" of the uninstall key under `root`: a string value that fits 1,024 UTF-16 units with
// its terminating NUL, up to its first NUL; none otherwise.
std::optional<std::string> install_location(platform::RegRoot root);

// A name "Tessaly-update-" followed by exactly 16 digits 0-9a-f (lower case).
bool is_download_folder_name(std::string_view name);

// Removes a folder and everything in it without ever following a link or junction inside it: a link is
// removed as a link, its target stays. Gives false when anything was left.
bool remove_folder_tree(const std::string& folder);

// The body of the "update-temp-cleanup" thread: removes download folders of the temporary folder last
// written a day or more ago (at most 10,000 entries looked at); gives how many went.
std::size_t remove_update_leftovers();

}  // namespace corvane::updates
