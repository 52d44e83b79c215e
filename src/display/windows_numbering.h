// The order in which Windows numbers its displays: the number inside a GDI device name, and the order
// keys that put monitors in that order for the numbering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "display/monitor_info.h"

namespace corvane::display {

// What a GDI name without a display number counts as: after every numbered one.
inline constexpr std::uint32_t kNoDisplayNumber = 4294967295u;

// The n of "\\.\DISPLAY<n>" (trimmed; an optional "+", digits only, 1 to 4294967295), else
// kNoDisplayNumber.
std::uint32_t gdi_display_number(std::string_view gdi_name);

// For monitors in position order: whether position a comes before position b in Windows' order, by the
// display number of its `id` and then by position.
bool before_in_windows_order(std::span<const MonitorInfo> sorted, std::size_t a, std::size_t b);

}  // namespace corvane::display
