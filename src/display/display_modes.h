// The per-device display path: the modes a monitor offers, mode changes of one or more monitors as one
// transaction (test each, stage each, commit once, put the previous modes back on a refusal), and the
// pairing of a saved display profile with the connected monitors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "display/monitors.h"
#include "platform/display_settings.h"
#include "result.h"
#include "settings/display_profile.h"

namespace corvane::display {

struct DisplayMode {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t refreshHz = 0;
    std::uint32_t bitsPerPixel = 0;
    bool operator==(const DisplayMode&) const = default;
};

// One requested change of one monitor; absent fields stay as they are.
struct ModeRequest {
    std::string name;  // GDI device name
    std::optional<std::uint32_t> refreshHz;
    std::optional<std::uint32_t> orientation;  // degrees
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;  // in either order
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    bool primary = false;
    bool operator==(const ModeRequest&) const = default;
};

// The modes of a monitor (at least 640x480, 16 bits), largest first, without duplicates; the errors of
// monitor_by_id.
[[nodiscard]] Result<std::vector<DisplayMode>> list_display_modes(std::string_view id,
                                                                  const MonitorNumbering& numbering);
// The device's current mode, none when Windows cannot read it.
std::optional<platform::DevMode> read_current_settings(std::string_view device);
std::int32_t change_display_settings(std::string_view device, const platform::DevMode& mode, std::uint32_t flags);
// Stages every saved mode again and commits; gives the commit's result code.
std::int32_t restore_saved_modes(const std::vector<std::pair<std::string, platform::DevMode>>& saved);
// The sentence of a ChangeDisplaySettingsExW result code.
std::string disp_change_message(std::int32_t code);
// The text of the requests for the log.
std::string describe_mode_requests(const std::vector<ModeRequest>& requests);
// Tests, stages and commits the requests; on a refusal after the test the accepted changes are put back.
[[nodiscard]] Status apply_modes_legacy(const std::vector<ModeRequest>& requests);
// One monitor's resolution and refresh rate, when the monitor lists that mode.
[[nodiscard]] Status apply_display_mode(std::string_view id, std::uint32_t width, std::uint32_t height,
                                        std::uint32_t refresh, const MonitorNumbering& numbering);
// The get_display_modes answer: the modes with their exact refresh rate.
[[nodiscard]] Result<std::string> get_display_modes_body(std::string_view id, const MonitorNumbering& numbering);

// For each profile monitor, the index of its current monitor (by device path, model or GDI name, then by
// exact stable id), or none.
std::vector<std::optional<std::size_t>> match_profile_monitors(const std::vector<settings::ProfileMonitor>& profile,
                                                               const std::vector<MonitorInfo>& current);
// The connected monitors as a profile, positions relative to the primary one.
settings::DisplayProfile profile_from_monitors(const std::vector<MonitorInfo>& monitors, std::string name);

}  // namespace corvane::display
