// The shell's own page commands: get_app_info, cli_info, set_tray_labels and open_log_folder.
#pragma once

#include "command_row.h"

namespace corvane::shell {

struct App;

CommandRows shell_command_rows(App& app);

}  // namespace corvane::shell
