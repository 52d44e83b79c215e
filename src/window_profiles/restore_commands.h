// Page commands that restore a window profile (all of it, with or without launching approved programs,
// or one program's windows), approve the launch of an entry's program, and undo the last restore.
#pragma once

#include <memory>

#include "command_row.h"
#include "window_profiles/window_profiles_state.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::window_profiles {

// Reads the optional `options` of restore_window_profile: absent or null is no options; else an object
// whose optional "launchMissing" is a boolean. Gives launchMissing.
[[nodiscard]] Result<bool> read_restore_options(const CommandArgs& args);

CommandRows restore_command_rows(std::shared_ptr<store::AppState> state, std::shared_ptr<WindowProfilesState> wp);

}  // namespace corvane::window_profiles
