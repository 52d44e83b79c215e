// The run marker file's text: {"v":1,"boot":B}, its reader (keys in any order, others ignored, or the
// array [v, boot]) and the same-boot rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::uint64_t kSameBootToleranceSeconds = 120;

struct RunMarker {
    std::uint32_t v = 0;
    std::uint64_t boot = 0;
    bool operator==(const RunMarker&) const = default;
};

// Both keys once (a repeated or missing one, or anything after the value, gives none).
std::optional<RunMarker> parse_run_marker(std::string_view text);
// {"v":1,"boot":B}, compact.
std::string run_marker_json(std::uint64_t boot);
// Version 1 and a boot moment at most 120 s from `boot`, in either direction.
bool marker_from_same_boot(const RunMarker& marker, std::uint64_t boot);

}  // namespace corvane
