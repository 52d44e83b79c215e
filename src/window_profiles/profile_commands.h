// The page commands of the stored window profiles: listing them, capturing into one, editing, deleting
// and previewing a restore.
#pragma once

#include <memory>

#include "command_row.h"
#include "window_profiles/profile_approvals.h"
#include "window_profiles/profile_preview.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::window_profiles {

// What the commands take from the rest of the program.
struct ProfileCommandDeps {
    ApprovalOps approvals;
    // Program icons of the preview sheet; none: every icon is the empty text.
    IconSource icon_of;
};

// The approval operations the settings hooks offer (filling approvals in, forgetting a name's), read from
// the hooks at each call.
ApprovalOps approvals_from_hooks(std::shared_ptr<store::AppState> state);

CommandRows window_profile_command_rows(std::shared_ptr<store::AppState> state, ProfileCommandDeps deps);

}  // namespace corvane::window_profiles
