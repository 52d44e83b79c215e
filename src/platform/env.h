// Environment variables of this process. Names are compared without regard to letter case. A value
// holding UTF-16 that is not valid Unicode reaches the caller as bytes that are not valid UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

std::optional<std::string> get_env_var(std::string_view name);

}  // namespace corvane::platform
