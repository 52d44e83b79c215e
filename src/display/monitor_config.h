// The full display configuration: every connected output, switched on or off, with its graphics
// adapter, scaling mode, DPI scaling steps and HDR state (`read_monitor_config`); and the validation of
// requested changes to it (`validate_monitor_edits`), which completes a request (primary monitor,
// positions of monitors switched on) and, in strict mode, rejects overlaps and repairs a broken
// arrangement.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "display/display_device.h"
#include "display/monitors.h"
#include "result.h"

namespace corvane::display {

struct MonitorConfig {
    std::string key;  // the stableId of a switched-on monitor
    std::string id;   // GDI name; empty while switched off
    std::string devicePath;
    std::string name;
    std::string gpu;
    bool active = false;
    bool primary = false;
    std::uint32_t index = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t refreshHz = 0;
    double refreshExact = 0.0;
    std::uint32_t orientation = 0;
    std::uint32_t scalePct = 0;
    std::optional<DpiScale> dpi;
    HdrState hdr;
    std::string scaling;
    bool operator==(const MonitorConfig&) const = default;
};

// The connected outputs sorted by number; fails only when the display paths cannot be read.
[[nodiscard]] Result<std::vector<MonitorConfig>> read_monitor_config(const MonitorNumbering& numbering,
                                                                     const DdcCacheView* ddc = nullptr);

// The JSON array of configurations, compact, keys in record order.
std::string serialize_monitor_configs(std::span<const MonitorConfig> configs);

// One requested change; an absent field leaves that setting as it is.
struct MonitorEdit {
    std::string key;
    std::optional<bool> enabled;
    std::optional<std::int32_t> x;
    std::optional<std::int32_t> y;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::uint32_t> refreshHz;
    std::optional<std::uint32_t> orientation;
    std::optional<bool> primary;
    std::optional<std::uint32_t> scalePct;
    std::optional<bool> hdr;
    std::optional<std::string> scaling;
    bool operator==(const MonitorEdit&) const = default;
};

struct ValidatedEdits {
    std::vector<MonitorConfig> configs;       // the input list changed to the requested state
    std::map<std::string, MonitorEdit> edits;  // merged edits by key (byte order), with the added fields
};

// Checks edits against the current configuration and computes the configuration they ask for. Strict:
// every problem is an error, overlaps are rejected and a broken arrangement is repaired. Not strict:
// edits of monitors that are not connected, unavailable steps and words are dropped silently.
[[nodiscard]] Result<ValidatedEdits> validate_monitor_edits(const std::vector<MonitorConfig>& configs,
                                                            const std::vector<MonitorEdit>& edits, bool strict);

// Rectangles of desktop pixels; edges are summed in 64 bits.
struct EdgeRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t w = 0;
    std::int64_t h = 0;
};
// They share a stretch of edge of positive length (corners do not count).
bool rects_touch(const EdgeRect& a, const EdgeRect& b);
// They overlap with positive width and height.
bool rects_overlap(const EdgeRect& a, const EdgeRect& b);

}  // namespace corvane::display
