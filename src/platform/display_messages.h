// The messages Windows broadcasts to every top-level window when the displays change: WM_DISPLAYCHANGE
// after the desktop's monitors, modes or arrangement changed (wParam: bits per pixel of the primary
// monitor; lParam: its width in the low word and height in the high word) and WM_DEVICECHANGE with
// DBT_DEVNODES_CHANGED when a device such as a monitor arrives or leaves. A listener stands for a hidden
// top-level window of the caller's that receives them.
#pragma once

#include <cstdint>
#include <functional>

namespace corvane::platform {

inline constexpr std::uint32_t wm_displaychange = 0x007E;
inline constexpr std::uint32_t wm_devicechange = 0x0219;
inline constexpr std::uint64_t dbt_devnodes_changed = 0x0007;

struct BroadcastMessage {
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    bool operator==(const BroadcastMessage&) const = default;
};

using DisplayListenerId = std::uint64_t;

// Starts receiving the display broadcasts. `on_message` may run on any thread: it must return at once
// without waiting on anything, and must not start or stop listeners. Gives an id that is never 0.
DisplayListenerId listen_display_messages(std::function<void(const BroadcastMessage&)> on_message);
// Stops a listener; after it returns its callback no longer runs.
void stop_display_messages(DisplayListenerId id);

}  // namespace corvane::platform
