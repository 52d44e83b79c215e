// The page commands of backups and settings files as the dispatcher runs them: the call's arguments
// object in, the answer's JSON text or the rejection text out.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "result.h"

namespace corvane::store {

struct AppState;

using PageCommandBody = std::function<Result<std::string>(AppState&, const json::Value& args)>;

struct BackupPageCommand {
    std::string_view name;
    std::string_view log_target;  // where a failure is logged
    PageCommandBody body;
};

// backup_list, backup_export, backup_preview, backup_import, export_settings and import_settings.
// Argument errors read "invalid args `{key}` for command `{command}`: {reason}".
std::vector<BackupPageCommand> backup_page_commands();

}  // namespace corvane::store
