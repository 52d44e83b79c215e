// What the simulated desk shows, worked out from its state: the switched-on display sources with their
// rectangles, work areas and DPI, monitor handles, where a window's frame and outer rectangle are, the
// z-order bands, and display changes that carry the windows along as Windows does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display_messages.h"
#include "platform/geometry.h"
#include "platform/monitors.h"
#include "platform/sim/desk.h"

namespace corvane::platform::sim {

// The scaling steps Windows offers, in percent; a monitor's lowest step is always the first.
inline constexpr std::uint32_t dpi_step_table[] = {100, 125, 150, 175, 200, 225,
                                                   250, 300, 350, 400, 450, 500};
// Index of a percentage in the step table, or -1.
int dpi_step_index(std::uint32_t percent);

// A display source that is switched on: the first monitor on it (its lead) gives its geometry; further
// monitors on the same source show the same picture (clones).
struct ActiveSource {
    std::uint32_t adapter = 0;
    std::uint32_t source = 0;
    std::size_t lead = 0;  // index into the desk's monitors
};
std::vector<ActiveSource> active_sources(const Desk& desk);
// Index of the lead monitor of the source that drives `monitor_index`, or none when it is off.
std::optional<std::size_t> lead_of(const Desk& desk, std::size_t monitor_index);

RectL monitor_rect(const DeskMonitor& monitor);
RectL work_rect(const DeskMonitor& monitor);
std::uint32_t effective_dpi(const DeskMonitor& monitor);
// The monitor mode as listed (landscape for a turned monitor).
DeskMode current_listed_mode(const DeskMonitor& monitor);

// The primary lead monitor, or null when nothing is switched on.
const DeskMonitor* primary_monitor(const Desk& desk);
// MonitorFromRect over the lead monitors: the largest overlap, else (`nearest`) the closest; or null.
const DeskMonitor* monitor_at_rect(const Desk& desk, const RectL& rect, bool nearest);

Hmonitor handle_of(const Desk& desk, const DeskMonitor& lead);
const DeskMonitor* monitor_of_handle(const Desk& desk, Hmonitor handle);
// Gives handles to newly switched-on sources and drops those of sources switched off.
void refresh_handles(Desk& desk);

// Window geometry. The frame is what the window manager reports as visible; the outer rectangle adds the
// invisible borders. A minimised window sits at -32000, -32000 as on Windows.
RectL normal_frame(const DeskWindow& window);
RectL window_frame(const Desk& desk, const DeskWindow& window);
RectL window_outer(const Desk& desk, const DeskWindow& window);
// Workspace coordinates of a window's placement are screen coordinates minus this offset.
PointL workspace_offset(const Desk& desk, const DeskWindow& window);
// The monitor a window counts as being on (its normal position for a minimised window), or null.
const DeskMonitor* monitor_of_window(const Desk& desk, const DeskWindow& window);

// Keeps the topmost windows in front of the others, each band in its order.
void sort_bands(Desk& desk);
// Moves a window within the z-order as SetWindowPos does with an insert-after value; false when the
// insert-after window does not exist.
bool place_in_z_order(Desk& desk, Hwnd hwnd, Hwnd insert_after);
// Brings a window to the top of its band and makes it the foreground window.
void activate_window(Desk& desk, Hwnd hwnd);
// After the foreground window went away: the first visible, restored window becomes it.
void pick_next_foreground(Desk& desk);

// Replaces the monitors by `next` as a display change does: exactly one primary at (0, 0), clones
// aligned with their source, the windows of a moved or resized monitor carried along, those of a monitor
// that went away moved to the primary one, handles refreshed and staged legacy changes of vanished
// devices dropped. Without `carry_windows` the windows stay where they are.
void change_topology(Desk& desk, std::vector<DeskMonitor> next, bool carry_windows = true);

// The display broadcasts of desk changes: queued while the world lock is held, taken when its outermost
// hold ends and delivered to the listeners after the lock is released.
void queue_display_message(const BroadcastMessage& message);
std::vector<BroadcastMessage> take_display_messages();
void deliver_display_messages(const std::vector<BroadcastMessage>& messages);

// Takes an injected failure for an operation: the code of the first fault that matches, counted down.
std::optional<std::int32_t> take_fault(Desk& desk, std::string_view op, std::string_view phase,
                                       const std::vector<std::string>& targets);
// The same, giving the whole fault (with its delay).
std::optional<DeskFault> take_desk_fault(Desk& desk, std::string_view op, std::string_view phase,
                                         const std::vector<std::string>& targets);
// The identifiers a fault can name a monitor by.
std::vector<std::string> monitor_names(const Desk& desk, const DeskMonitor& monitor);
// take_fault for an operation on a monitor, which a fault names by any of monitor_names.
std::optional<std::int32_t> take_monitor_fault(Desk& desk, std::string_view op, std::string_view phase,
                                               const DeskMonitor& monitor);

// Moves a window's normal position that lies off every monitor into the nearest monitor's work area, as
// SetWindowPlacement does.
void bring_onto_screen(Desk& desk, DeskWindow& window);

// Notes a move of a window's frame from `before`: schedules its drift when it has one.
void note_window_moved(Desk& desk, DeskWindow& window, const RectL& before);

}  // namespace corvane::platform::sim
