// The hook thread: one long-lived thread with two hidden windows (the title-bar button strip and a
// notification window) and system-wide WinEvent hooks. It places the strip on the caption of the
// foreground window and runs a button's action on that window, reports window drags to edge snapping,
// and passes display, power and session-unlock notifications on as system events.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/monitors.h"
#include "window_tools/drag_events.h"
#include "window_tools/title_strip.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::window_tools {

// The sending end of a one-way channel in a slot: filled once; before that, and while it holds no
// sender, a send is dropped. Sending never waits for the receiver.
template <class T>
struct SendSlot {
    std::mutex mutex;
    bool set_up = false;
    std::function<bool(const T&)> sender;

    // False (and the sender dropped) when the slot was filled before.
    bool fill(std::function<bool(const T&)> s) {
        std::lock_guard lock(mutex);
        if (set_up) return false;
        set_up = true;
        sender = std::move(s);
        return true;
    }
    void send(const T& message) {
        std::lock_guard lock(mutex);
        if (set_up && sender) (void)sender(message);
    }
};

// A window's move or size loop: started (only for other programs' windows, while edge snapping is on)
// or ended (always).
// What the hook thread reaches outside itself.
struct WinHooks {
    std::shared_ptr<store::AppState> state;
    // true: the displays or the power state changed; false: the session was unlocked.
    SendSlot<bool> system_events;
    SendSlot<DragEvent> drags;
    // Starts the "title-button" thread that runs the action on the window; a failure to start is
    // dropped.
    std::function<void(std::string action, platform::Hwnd target)> run_title_button;
    // The thread's id once its queue exists (0 before).
    std::atomic<std::uint32_t> thread_id{0};
};

inline constexpr std::uint64_t kHookTimerId = 1414;
inline constexpr std::uint8_t kStripAlpha = 235;

// is_process_elevated: 0 not elevated, 1 elevated, 2 unknown (the process or its token unreadable).
std::uint32_t is_process_elevated(std::uint32_t pid);

// The caption buttons of a window from the desk: the window manager's bounds, else the title bar.
std::optional<CaptionBounds> caption_button_bounds(platform::Hwnd window);

// The thread body: runs its message loop until it receives WM_QUIT (the program never sends it; tests
// do, to end it).
void winhooks_thread(std::shared_ptr<WinHooks> links);

}  // namespace corvane::window_tools
