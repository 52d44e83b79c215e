// The order in which Windows numbers its displays: the number inside a GDI device name, and the order
// keys that put monitors in that order for the numbering.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "display/monitor_info.h"

namespace corvane::display {

// What a GDI name without a display number counts as: after every numbered one.
inline constexpr std::uint32_t kNoDisplayNumber = 4294967295u;

// The n of "\\.\DISPLAY<n>" (trimmed; an optional "+", digits only, 1 to 4294967295), else
// kNoDisplayNumber.
std::uint32_t gdi_display_number(std::string_view gdi_name);

// For monitors in position order: order key 1..n of each position, ascending by display number of its
// `id` and then by position.
std::vector<std::uint32_t> windows_order_keys(std::span<const MonitorInfo> sorted);

}  // namespace corvane::display
