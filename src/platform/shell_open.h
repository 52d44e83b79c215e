// Opening an address or a folder with the system's default handler (ShellExecuteW "open").
#pragma once

#include <string_view>

#include "platform/os_error.h"

namespace corvane::platform {

[[nodiscard]] OsStatus shell_open(std::string_view target);

}  // namespace corvane::platform
