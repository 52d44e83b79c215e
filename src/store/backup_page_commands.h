// The page commands of backups and settings files: backup_list, backup_export, backup_preview,
// backup_import, export_settings and import_settings.
#pragma once

#include <memory>

#include "command_row.h"

namespace corvane::store {

struct AppState;

CommandRows backup_command_rows(std::shared_ptr<AppState> state);

}  // namespace corvane::store
