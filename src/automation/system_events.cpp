/*
 * Implements the boolean event channel on one shared queue. Each sender counts itself in
 * `senders`, the receiver's destructor sets `receiver_gone`, and events sit in a mutex-guarded
 * deque mirrored by the atomic `queued` count. A send appends under the lock and wakes the
 * platform clock's waiters. receive_until takes the front event, or waits until an event is
 * queued, the last sender is released, the deadline passes or stop is requested. The slot
 * functions guard a single optional sender with their own mutex, so a send before the slot is
 * filled does nothing.
 */
#include "automation/system_events.h"

#include <utility>

namespace corvane::automation {

// Shared through shared_ptr by every sender and the receiver, so it lives until the last of them
// is gone.
struct SystemEventQueue {
    std::mutex mutex;
    std::deque<bool> events;
    // Read by the clock's wait predicate, which may only look at atomics.
    std::atomic<std::size_t> queued{0};
    // The count of live senders; reaching zero disconnects the channel and ends the receiver's
    // wait.
    std::atomic<std::size_t> senders{0};
    // Set once by the receiver's destructor; later sends return false instead of queueing events
    // that no one will read.
    std::atomic<bool> receiver_gone{false};
};

SystemEventSender::SystemEventSender(std::shared_ptr<SystemEventQueue> queue) : queue_(std::move(queue)) {
    if (queue_) ++queue_->senders;
}

SystemEventSender::SystemEventSender(const SystemEventSender& other) : queue_(other.queue_) {
    if (queue_) ++queue_->senders;
}

SystemEventSender& SystemEventSender::operator=(const SystemEventSender& other) {
    if (this != &other) {
        release();
        queue_ = other.queue_;
        if (queue_) ++queue_->senders;
    }
    return *this;
}

// A move takes over the other's count without changing it: the moved-from shared_ptr is left
// empty, so its later release does nothing.
SystemEventSender::SystemEventSender(SystemEventSender&& other) noexcept : queue_(std::move(other.queue_)) {}

SystemEventSender& SystemEventSender::operator=(SystemEventSender&& other) noexcept {
    if (this != &other) {
        release();
        queue_ = std::move(other.queue_);
    }
    return *this;
}

SystemEventSender::~SystemEventSender() {
    release();
}

void SystemEventSender::release() {
    if (!queue_) return;
    // Waking the waiters when the last sender goes lets a blocked receive end as disconnected
    // instead of at its deadline.
    if (--queue_->senders == 0) platform::notify_waiters();
    queue_.reset();
}

bool SystemEventSender::send(bool event) const {
    if (!queue_ || queue_->receiver_gone) return false;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->events.push_back(event);
        ++queue_->queued;
    }
    // Notified after the lock is dropped; the waiter's predicate reads only the atomics, and
    // `queued` was already raised above.
    platform::notify_waiters();
    return true;
}

SystemEventReceiver::~SystemEventReceiver() {
    if (queue_) queue_->receiver_gone = true;
}

Received SystemEventReceiver::receive_until(platform::MonoTime deadline, std::stop_token stop) {
    if (!queue_) return {ReceiveKind::disconnected, false};
    SystemEventQueue& q = *queue_;
    auto take = [&q]() -> std::optional<bool> {
        std::lock_guard lock(q.mutex);
        if (q.events.empty()) return std::nullopt;
        const bool event = q.events.front();
        q.events.pop_front();
        --q.queued;
        return event;
    };
    if (auto event = take()) return {ReceiveKind::message, *event};
    // Checked only after an empty take, so events queued before the last sender left are still
    // delivered.
    if (q.senders == 0) return {ReceiveKind::disconnected, false};
    platform::wait_until(deadline, stop, [&q] { return q.queued > 0 || q.senders == 0; });
    if (auto event = take()) return {ReceiveKind::message, *event};
    // After the wait, an event wins over disconnection, and disconnection wins over a stop request
    // or a passed deadline.
    if (q.senders == 0) return {ReceiveKind::disconnected, false};
    if (stop.stop_requested()) return {ReceiveKind::stopped, false};
    return {ReceiveKind::timed_out, false};
}

SystemEventChannel SystemEventChannel::make() {
    auto queue = std::make_shared<SystemEventQueue>();
    return SystemEventChannel{SystemEventSender(queue), SystemEventReceiver(queue)};
}

bool fill_system_event_slot(SystemEventSlot& slot, SystemEventSender sender) {
    std::lock_guard lock(slot.mutex);
    // A second sender is refused; the parameter is destroyed on return, which lowers the sender
    // count again.
    if (slot.sender) return false;
    slot.sender = std::move(sender);
    return true;
}

void send_system_event(SystemEventSlot& slot, bool event) {
    std::lock_guard lock(slot.mutex);
    // The send's result is ignored, and holding the slot's lock keeps a fill and a send from
    // interleaving.
    if (slot.sender) (void)slot.sender->send(event);
}

}  // namespace corvane::automation
