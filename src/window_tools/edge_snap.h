// Edge snapping: while another program's window is dragged with the chosen modifier key held, an overlay
// over the monitor under the cursor shows that monitor's zones (and split areas) and highlights the zone
// under the cursor; releasing the window with the modifier still held moves it into that zone. Runs on
// the "edge-snap" thread, fed by the edge-snap channel.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/cheatsheet.h"
#include "display/monitor_info.h"
#include "result.h"
#include "settings/geometry.h"
#include "store/state.h"
#include "window_tools/drag_events.h"

namespace corvane::window_tools {

inline constexpr std::string_view kZoneOverlayPrefix = "overlay-zones14-";
inline constexpr std::string_view kZoneOverlayTitle = "Tessaly zones";

// The small-window operations the overlay needs, each giving success or an error text.
struct ZoneOverlayOps {
    std::function<Status(const automation::SmallWindowSpec&)> open;
    std::function<bool(std::string_view label)> exists;
    std::function<bool(std::string_view label)> visible;
    // The page's address after "#" changes (location.hash), as a script run in the page does it.
    std::function<Status(std::string_view label, std::string fragment)> set_fragment;
    std::function<Status(std::string_view label, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)>
        set_frame;
    std::function<Status(std::string_view label)> show;
    std::function<Status(std::string_view label)> hide;
    std::function<Status(std::string_view label)> set_on_top;
};

struct EdgeSnapContext {
    std::shared_ptr<store::AppState> state;
    ZoneOverlayOps overlays;
    // Reports an action-like outcome as the event "action-run" with its log line.
    std::function<void(std::string_view action, const Status& result)> report;
};

// Whether the modifier ("alt", "ctrl", anything else Shift) is down now.
bool modifier_held(std::string_view modifier);
// The overlay label of a monitor: the prefix and the ASCII letters, digits, '-' and '_' among the first
// 40 characters of its GDI name.
std::string zone_overlay_label(std::string_view gdi_name);
// [x, y, w, h] of the rectangle in percent of the monitor rectangle, rounded to 2 decimals.
std::array<double, 4> rect_to_percent(const settings::Rect& rect, const settings::Rect& monitor);

// The candidate the cursor highlights: the smallest one containing it, else (inside the candidates'
// bounding box) the one with the nearest centre; none outside the box.
std::optional<std::size_t> pick_candidate(const std::vector<settings::Rect>& candidates, std::int32_t cx,
                                          std::int32_t cy);
// What one tick sees under the cursor: the monitor (its position in the list), its split areas, the
// candidates (its zones, or the areas when it has none) and the highlighted one. None when no monitor
// holds the cursor.
struct ZoneView {
    std::size_t monitor = 0;
    std::vector<settings::Rect> areas;
    std::vector<settings::Rect> candidates;
    std::optional<std::size_t> highlight;
};
std::optional<ZoneView> zone_view(const settings::Settings& s, std::span<const display::MonitorInfo> monitors,
                                  std::int32_t cx, std::int32_t cy);

// The overlay page's payload: {"v":1,"areas":[...],"zones":[...],"hi":n} (areas only when there are 2 or
// more), not yet percent-encoded.
std::string zone_overlay_payload(const std::vector<settings::Rect>& areas, const std::vector<settings::Rect>& zones,
                                 std::optional<std::size_t> highlight, const settings::Rect& monitor);

// The body of the "edge-snap" thread: follows drags until the channel closes.
void edge_snap_thread(EdgeSnapContext context, DragReceiver receiver);

}  // namespace corvane::window_tools
