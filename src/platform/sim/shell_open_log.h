// What the simulated desk's default handler was asked to open, in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform::sim {

std::vector<std::string> opened_targets();
void clear_opened_targets();
// Makes every later open fail with this Windows error (none: succeed again).
void fail_shell_open(std::optional<std::uint32_t> code);

}  // namespace corvane::platform::sim
