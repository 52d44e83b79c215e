// The check of a program path that a window-profile entry may launch.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace corvane {

// The path as `validate_path` accepts it when its extension is "exe" in any ASCII case; else the path
// error or "The program must be an .exe file".
[[nodiscard]] Result<std::string> check_exe_path(std::string_view path);

}  // namespace corvane
