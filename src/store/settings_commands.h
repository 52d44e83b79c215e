// The page commands of the settings document: get_settings, save_settings and whats_new_seen.
#pragma once

#include <memory>
#include <string>

#include "command_row.h"

namespace corvane::store {

struct AppState;

// `running_version` is what whats_new_seen stores at the least.
CommandRows settings_command_rows(std::shared_ptr<AppState> state, std::string running_version);

}  // namespace corvane::store
