// Reading a monitor's MCCS capabilities string, which comes from the monitor itself: the VCP codes of its
// first "vcp(" section with their listed values, and the input codes it lists for VCP 60.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane {

// VCP code -> listed values (in order of first appearance, no repeats).
using VcpCapsMap = std::map<std::uint8_t, std::vector<std::uint32_t>>;

// One or two hexadecimal digits, either case.
std::optional<std::uint8_t> parse_vcp_hex(std::string_view text);
// The first "vcp(" section (not preceded by a letter, digit or "_"); none without one.
std::optional<VcpCapsMap> parse_vcp_capabilities(std::string_view text);
// The codes 1..255 listed for 60 at the top level of the first "vcp(" section, in order, without repeats.
std::vector<std::uint32_t> parse_input_codes(std::string_view text);

}  // namespace corvane
