// One connected monitor that is part of the desktop, as monitor enumeration describes it. Plain data
// without any system access, so the pure rules (the fingerprint, the matching of saved monitors) can take
// it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::display {

struct MonitorInfo {
    std::string id;          // GDI device name, "\\.\DISPLAY<n>"; changes when Windows renumbers
    std::string stableId;    // survives re-plugging and renumbering; keys every per-monitor setting
    std::string devicePath;  // of the active display path of this source; empty when none
    std::uint32_t index = 0; // the number shown to the user, 1 and up
    std::string name;        // EDID name, or "Display <position>"
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t workX = 0;
    std::int32_t workY = 0;
    std::int32_t workWidth = 0;
    std::int32_t workHeight = 0;
    double scale = 1.0;
    std::uint32_t refreshHz = 0;
    double refreshExact = 0.0;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t orientation = 0;  // degrees
    bool primary = false;
    bool ddcSupported = false;
    std::optional<std::uint32_t> brightness;
    bool operator==(const MonitorInfo&) const = default;
};

}  // namespace corvane::display
