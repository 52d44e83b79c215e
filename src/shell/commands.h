// Wrappers of the page commands whose bodies this build has: settings, the log folder and the program's
// information. Each command's module gives its wrapper to the dispatcher's table.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "result.h"
#include "settings/settings.h"
#include "shell/dispatcher.h"

namespace corvane::shell {

// Every wrapper of this build, by command name.
std::vector<std::pair<std::string_view, CommandWrapper>> built_command_wrappers();

// Bodies, callable without a page (the wrappers call them on the blocking pool).
[[nodiscard]] Result<std::string> get_settings_body();
[[nodiscard]] Result<std::string> save_settings_body(settings::Settings incoming);
[[nodiscard]] Result<std::string> whats_new_seen_body();
[[nodiscard]] Status open_log_folder_body();
std::string get_app_info_body();
std::string cli_info_body();

}  // namespace corvane::shell
