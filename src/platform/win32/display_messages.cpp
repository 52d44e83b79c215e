// The display broadcasts on Windows: WM_DISPLAYCHANGE and WM_DEVICECHANGE with DBT_DEVNODES_CHANGED reach
// every top-level window, so a hidden top-level window (not a message-only one, which broadcasts skip)
// on a thread of its own hears them while at least one listener is there, and hands them to the
// listeners on that thread.
#include "platform/display_messages.h"

#include "platform/win32/window_thread.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace corvane::platform {
namespace {

struct Listeners {
    // Held while callbacks run, so that a stopped listener is never called afterwards.
    std::mutex mutex;
    std::map<DisplayListenerId, std::function<void(const BroadcastMessage&)>> callbacks;
    std::atomic<DisplayListenerId> next{1};
    // Taken for starting and stopping the window's thread, never inside a callback.
    std::mutex lifecycle;
    std::unique_ptr<win32::WindowThread> thread;
};

// Never destroyed: a listener may still be stopped while the process ends.
Listeners& listeners() {
    static auto* l = new Listeners;
    return *l;
}

void deliver(const BroadcastMessage& m) {
    Listeners& l = listeners();
    std::lock_guard lock(l.mutex);
    for (auto& [id, fn] : l.callbacks)
        if (fn) fn(m);
}

std::optional<LRESULT> listener_proc(HWND, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DISPLAYCHANGE || (message == WM_DEVICECHANGE && wparam == dbt_devnodes_changed)) {
        deliver(BroadcastMessage{message, static_cast<std::uint64_t>(wparam), static_cast<std::int64_t>(lparam)});
        // WM_DEVICECHANGE asks for TRUE; WM_DISPLAYCHANGE does not look at the answer.
        return message == WM_DEVICECHANGE ? TRUE : 0;
    }
    return std::nullopt;
}

}  // namespace

DisplayListenerId listen_display_messages(std::function<void(const BroadcastMessage&)> on_message) {
    Listeners& l = listeners();
    const DisplayListenerId id = l.next++;
    std::lock_guard life(l.lifecycle);
    {
        std::lock_guard lock(l.mutex);
        l.callbacks.emplace(id, std::move(on_message));
    }
    if (!l.thread) {
        auto thread = std::make_unique<win32::WindowThread>();
        // Without its window the listener hears nothing, as a window that was never created would not.
        if (thread->start(L"TessalyDisplayListener", false, listener_proc) == 0) l.thread = std::move(thread);
    }
    return id;
}

void stop_display_messages(DisplayListenerId id) {
    Listeners& l = listeners();
    std::lock_guard life(l.lifecycle);
    bool none_left = false;
    {
        std::lock_guard lock(l.mutex);
        l.callbacks.erase(id);
        none_left = l.callbacks.empty();
    }
    if (none_left && l.thread) {
        l.thread->stop();
        l.thread.reset();
    }
}

}  // namespace corvane::platform
