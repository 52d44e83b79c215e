#include "platform/display_messages.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/power_status.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/ui_sim.h"

namespace corvane::platform {
namespace {

struct Listeners {
    // Held while callbacks run, so that a stopped listener is never called afterwards.
    std::mutex mutex;
    std::map<DisplayListenerId, std::function<void(const BroadcastMessage&)>> callbacks;
    std::atomic<DisplayListenerId> next{1};
};

Listeners& listeners() {
    static Listeners l;
    return l;
}

// Broadcasts of desk changes not yet delivered; guarded by the world lock. Never destroyed: a detached
// thread may have used it last, and an exit must not free it under that thread's unsynchronised writes.
std::vector<BroadcastMessage>& queued() {
    static auto* q = new std::vector<BroadcastMessage>;
    return *q;
}

}  // namespace

DisplayListenerId listen_display_messages(std::function<void(const BroadcastMessage&)> on_message) {
    Listeners& l = listeners();
    DisplayListenerId id = l.next++;
    std::lock_guard lock(l.mutex);
    l.callbacks.emplace(id, std::move(on_message));
    return id;
}

void stop_display_messages(DisplayListenerId id) {
    Listeners& l = listeners();
    std::lock_guard lock(l.mutex);
    l.callbacks.erase(id);
}

namespace sim {

void queue_display_message(const BroadcastMessage& message) {
    auto& q = queued();
    for (const BroadcastMessage& m : q)
        if (m == message) return;
    q.push_back(message);
}

std::vector<BroadcastMessage> take_display_messages() {
    return std::exchange(queued(), {});
}

void deliver_display_messages(const std::vector<BroadcastMessage>& messages) {
    // A power broadcast reaches this program's top-level windows too (display changes reach them from
    // the desk's own observer).
    for (const BroadcastMessage& m : messages)
        if (m.message == wm_powerbroadcast) post_power_broadcast_to_windows(m.wParam);
    Listeners& l = listeners();
    std::lock_guard lock(l.mutex);
    for (const BroadcastMessage& m : messages)
        for (auto& [id, fn] : l.callbacks)
            if (fn) fn(m);
}

}  // namespace sim
}  // namespace corvane::platform
