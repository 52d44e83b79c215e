/*
 * Shows a numbered identify card on each connected monitor, then starts a timer thread that closes
 * them 2.5 s later. A shared generation counter makes sure only the newest call's timer does the
 * closing.
 */
#include "monitor_control/identify.h"

#include <chrono>

#include "monitor_control/brightness_panel.h"
#include "monitor_control/dimming.h"
#include "monitor_control/overlays.h"
#include "platform/clock.h"

namespace corvane::monitor_control {

Status show_monitor_numbers(const CommandContext& c) {
    const std::vector<display::MonitorInfo> monitors = connected_monitors(*c.state);
    if (monitors.empty()) return fail("No monitors detected");
    const std::uint64_t generation = ++c.control->identify_generation;
    for (const display::MonitorInfo& m : monitors) {
        // A failed overlay ends the run; those already shown stay until a later run closes them.
        if (Status shown = show_overlay(c.control->windows, OverlayKind::identify, m,
                                        identify_fragment(m.index, monitor_display_name(*c.state, m)));
            !shown)
            return shown;
    }
    (void)start_unnamed_thread(*c.control, [c, generation] {
        if (!platform::sleep_for(std::chrono::milliseconds(2500), store::detached_stop_token(c.control->threads)))
            return;
        // Example: one call takes generation 1 and a second call, a second later, takes 2. The
        // first timer wakes, sees 2 and leaves the cards alone; the second timer closes them at
        // 3.5 s.
        if (c.control->identify_generation.load() == generation)
            close_overlays_of_kind(c.control->windows, OverlayKind::identify);
    });
    return {};
}

}  // namespace corvane::monitor_control
