// The drag-to-zone overlays on the stand-in's small windows, and what the edge-snapping thread needs of
// the running program.
#pragma once

#include <memory>

#include "shell/small_windows.h"
#include "window_tools/edge_snap.h"

namespace corvane::shell {

struct App;

window_tools::ZoneOverlayOps zone_overlay_ops(std::shared_ptr<SmallWindowSlot> slot);

// The context of the "edge-snap" thread: the settings, the overlays and the action reports of `app`.
window_tools::EdgeSnapContext edge_snap_context(App& app);

}  // namespace corvane::shell
