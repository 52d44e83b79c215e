// The overlays of the Windows build as windows of their own: every small window of the window table
// that shows overlay.html (dimming, black-out, identify, focus fade) or zones14.html (drag-to-zone) gets
// a layered, topmost, click-through window without frame or taskbar entry, drawn with GDI, on a thread
// of its own. It follows the record: placed, shown and hidden as the record says, redrawn when the
// fragment changes, destroyed with it. Other small windows are left to a web view.
#pragma once

#include <string_view>

#include "platform/clock.h"
#include "result.h"

namespace corvane::shell {

struct WindowTable;

// The class of every overlay window, by which tests find them.
inline constexpr std::string_view kOverlayWindowClass = "TessalyOverlay";

// Whether a small window showing `page` is one of these overlays (a web view leaves those alone).
bool drawn_natively(std::string_view page);

// Starts the thread and follows `table` from now on (and the overlays already in it).
[[nodiscard]] Status start_overlay_windows(WindowTable& table);
// Asks the thread to destroy the windows and end; the table is no longer followed. Does not wait.
void ask_overlay_windows_to_stop();
// Waits until the thread has ended or `deadline` passes on the platform clock, and joins it when it
// ended; false when it still runs then (it is left running, not joined, and the process must end).
[[nodiscard]] bool join_overlay_windows_by(platform::MonoTime deadline);

}  // namespace corvane::shell
