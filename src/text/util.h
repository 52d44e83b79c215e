// The checks of user-given names and of absolute Windows path texts.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace corvane {

constexpr std::size_t kMaxNameChars = 64;
constexpr std::size_t kMaxPathChars = 1024;

// The name trimmed of White_Space: 1 to 64 characters without control characters; else the reason.
[[nodiscard]] Result<std::string> validate_name(std::string_view text);

// The path unchanged when it is an absolute path on a local drive ("C:\..." or "C:/...") of at most 1024
// characters, without control characters, reserved characters, ".." parts or device names; else the reason.
[[nodiscard]] Result<std::string> validate_path(std::string_view text);

}  // namespace corvane
