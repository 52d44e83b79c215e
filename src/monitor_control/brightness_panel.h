// The tray brightness panel: a small card with a brightness slider per monitor (or one for all while
// linked) at the edge of the work area next to where it was asked for. Its page takes everything as a
// JSON payload after "#" and answers by navigating to its own page with a query, which is carried out
// here and refused. Brightness writes go through one worker per monitor that only writes the newest
// value; the link switch is saved on a thread of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/monitor_info.h"
#include "monitor_control/command_rows.h"
#include "result.h"
#include "text/panel_answer.h"

namespace corvane::monitor_control {

inline constexpr std::string_view kPanelLabel = "overlay-brightness";

struct PanelGeometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool atTop = false;
    bool operator==(const PanelGeometry&) const = default;
};

// The panel's height before scaling: 154 without rows, else min(rows, 8) x 76 + 78.
std::int64_t panel_base_height(std::size_t rows);
// Where the panel stands for an anchor point on a monitor (physical pixels).
PanelGeometry panel_geometry(const display::MonitorInfo& anchor_monitor, std::int32_t ax, std::int32_t ay, bool linked,
                             std::size_t monitor_count);
// The monitor holding the point, else the primary one, else the first; none without monitors.
std::optional<display::MonitorInfo> panel_anchor_monitor(const std::vector<display::MonitorInfo>& monitors,
                                                         std::int32_t ax, std::int32_t ay);


// The user's name for the monitor when set and not empty, else its own name.
std::string monitor_display_name(store::AppState& state, const display::MonitorInfo& monitor);

struct PanelMonitor {
    std::uint32_t n = 0;
    std::string name;
    std::optional<std::uint32_t> b;
    bool ok = false;
};
// The payload JSON (before encoding).
std::string panel_payload_json(std::string_view lang, std::string_view theme, bool linked,
                               const std::vector<PanelMonitor>& monitors);

// Opens the panel at the anchor, or does nothing while one is open or opening. Errors: "No monitor
// found", "Cannot build the brightness panel: {}", "Cannot open the brightness panel: {}". Blocks 70 ms
// or more.
[[nodiscard]] Status show_brightness_panel(const CommandContext& c, std::int32_t ax, std::int32_t ay);
// The tray's opener thread: on an error logs it and shows the main window instead.
void open_brightness_panel_thread(const CommandContext& c, std::int32_t ax, std::int32_t ay);
// Forgets the open panel and destroys its window 20 ms later on a thread of its own.
void close_brightness_panel(const CommandContext& c);
// Forgets the open panel and destroys its window at once when it exists; true when it existed.
bool close_panel_now(const CommandContext& c);
// A navigation of the panel's window; true lets it through.
bool handle_panel_navigation(const CommandContext& c, std::string_view address);
// The answer part of a navigation to the panel page: true lets it through.
bool handle_panel_query(const CommandContext& c, std::string_view query);
// The panel's window lost the focus.
void on_panel_focus_lost(const CommandContext& c);
// When the panel last closed itself because it lost the focus.
std::optional<platform::MonoTime> panel_blur_closed_at(const CommandContext& c);

// Queues a value for a monitor's worker (starting one when none runs). Never waits for the hardware.
void brightness_worker_for(const CommandContext& c, const std::string& id, std::uint32_t percent);
// Stores brightnessLinked, saves and publishes; logs a failed save; emits "brightness-panel" either way.
void save_panel_link(const CommandContext& c, bool linked);

// Runs `body` on a new unnamed thread counted among monitor control's threads; an exception escaping it
// is logged as an internal error.
[[nodiscard]] Status start_unnamed_thread(MonitorControlState& control, std::function<void()> body);

}  // namespace corvane::monitor_control
