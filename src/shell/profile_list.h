// The profile list: every saved window profile and display profile with its hotkey, as the command line
// writes it to a file and the MCP tool list_profiles answers it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "settings/settings.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::shell {

struct ProfileListEntry {
    std::string name;
    std::string hotkey;
};

struct ProfileList {
    std::string format = "tessaly-profiles";
    std::string version;
    std::vector<ProfileListEntry> windowProfiles;
    std::vector<ProfileListEntry> displayProfiles;
};

// The profiles in stored order; display profiles have no hotkey.
ProfileList build_profile_list(const settings::Settings& settings, std::string version);

// Pretty JSON with two-space indent, no byte-order mark and no final line break.
[[nodiscard]] Result<std::string> serialize_profile_list(const ProfileList& list);

// Writes the list of the current settings to `path`, replacing a file there whole. Errors: the path's,
// "The target folder does not exist" (never created), or the write's. Does not log.
[[nodiscard]] Status export_profile_list(store::AppState& state, std::string_view path);

}  // namespace corvane::shell
