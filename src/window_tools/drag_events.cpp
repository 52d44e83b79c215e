/*
 * Implements the edge-snap channel as one DragChannelState owned jointly by both ends through
 * shared_ptr: a mutex-guarded deque plus flags for which end has gone. Every change to the queue
 * or to sender_gone is followed by publish, and senders then call wake, which reaches both kinds
 * of waiter: receive sleeps on the condition variable, receive_for on the platform clock. take is
 * the only place that pops, so both receive paths deliver queued messages before reporting closed.
 * The edge-snap slot guards one sender with its own mutex for the hook thread.
 */
#include "window_tools/drag_events.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <stop_token>
#include <utility>

#include "platform/clock.h"

namespace corvane::window_tools {

struct DragChannelState {
    std::mutex m;
    std::condition_variable cv;
    std::deque<DragEvent> queue;
    bool sender_gone = false;
    bool receiver_gone = false;
    // Set only inside receive()'s wait predicate, true while that wait finds nothing; receive_for
    // never sets it, so a timed wait never counts as blocked.
    bool receiver_blocked = false;
    // Mirrors for the platform clock's wait, whose readiness test may only read atomics.
    std::atomic<bool> ready{false};
};

namespace {

// Call with the state's mutex held after the queue or the sender changed.
void publish(DragChannelState& s) {
    // Ready exactly when take would return something: a message, or closed once the sender has
    // gone.
    s.ready.store(!s.queue.empty() || s.sender_gone);
}

void wake(DragChannelState& s) {
    s.cv.notify_all();
    platform::notify_waiters();
}

// Oldest message first; closed only when the queue is empty, so messages sent before the sender
// went still arrive; nullopt means keep waiting.
std::optional<Received> take(DragChannelState& s) {
    if (!s.queue.empty()) {
        Received r{ReceiveStatus::message, s.queue.front()};
        s.queue.pop_front();
        publish(s);
        return r;
    }
    if (s.sender_gone) return Received{ReceiveStatus::closed, {}};
    return std::nullopt;
}

}  // namespace

DragSender::DragSender(std::shared_ptr<DragChannelState> s) : s_(std::move(s)) {}

// The old channel is closed before this end takes over the other's, so the old receiver sees
// closed rather than waiting forever.
DragSender& DragSender::operator=(DragSender&& other) noexcept {
    if (this != &other) {
        close();
        s_ = std::move(other.s_);
    }
    return *this;
}

DragSender::~DragSender() { close(); }

// A moved-from or already closed sender holds no state, so a second close does nothing.
void DragSender::close() {
    if (!s_) return;
    {
        std::lock_guard lock(s_->m);
        s_->sender_gone = true;
        publish(*s_);
    }
    wake(*s_);
    s_.reset();
}

bool DragSender::send(DragEvent e) const {
    if (!s_) return false;
    {
        std::lock_guard lock(s_->m);
        // Once the receiver is gone the message is dropped; its queue was cleared in its close.
        if (s_->receiver_gone) return false;
        s_->queue.push_back(e);
        publish(*s_);
    }
    wake(*s_);
    return true;
}

bool DragSender::receiver_blocked() const {
    if (!s_) return false;
    std::lock_guard lock(s_->m);
    return s_->receiver_blocked && s_->queue.empty();
}

std::size_t DragSender::queued() const {
    if (!s_) return 0;
    std::lock_guard lock(s_->m);
    return s_->queue.size();
}

DragReceiver::DragReceiver(std::shared_ptr<DragChannelState> s) : s_(std::move(s)) {}

DragReceiver& DragReceiver::operator=(DragReceiver&& other) noexcept {
    if (this != &other) {
        close();
        s_ = std::move(other.s_);
    }
    return *this;
}

DragReceiver::~DragReceiver() { close(); }

void DragReceiver::close() {
    if (!s_) return;
    {
        std::lock_guard lock(s_->m);
        s_->receiver_gone = true;
        s_->queue.clear();
    }
    // Dropped only after the guard: the last owner frees the mutex with the state.
    s_.reset();
}

Received DragReceiver::receive() {
    // A moved-from receiver returns the default Received, whose status is closed.
    if (!s_) return {};
    std::unique_lock lock(s_->m);
    // Waiting for a message involves no time, so a real condition variable serves on every clock.
    std::optional<Received> got;
    // The predicate runs under the lock on every wakeup and takes the message itself, so nothing
    // can slip in between the check and the pop.
    s_->cv.wait(lock, [&] {
        got = take(*s_);
        s_->receiver_blocked = !got;
        return got.has_value();
    });
    return *got;
}

Received DragReceiver::receive_for(std::chrono::nanoseconds timeout) {
    if (!s_) return {};
    // The deadline is fixed once, so repeated wakeups never stretch the total wait past `timeout`.
    const platform::MonoTime deadline = platform::mono_now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(s_->m);
            if (auto got = take(*s_)) return *got;
        }
        DragChannelState& s = *s_;
        // The fresh stop_token is never stopped, so only readiness or the deadline ends the wait;
        // when ready, the loop takes under the lock again.
        const bool ready = platform::wait_until(deadline, std::stop_token{}, [&s] { return s.ready.load(); });
        if (!ready) {
            // A message may have come in just as the wait ran out.
            std::lock_guard lock(s_->m);
            if (auto got = take(*s_)) return *got;
            return Received{ReceiveStatus::timed_out, {}};
        }
    }
}

DragChannel make_drag_channel() {
    auto s = std::make_shared<DragChannelState>();
    return DragChannel{DragSender(s), DragReceiver(s)};
}

// Only the first call installs; a later sender is destroyed on return, which closes its channel.
bool set_up_edge_snap_slot(EdgeSnapSlot& slot, DragSender sender) {
    std::lock_guard lock(slot.mutex);
    if (slot.set_up) return false;
    slot.set_up = true;
    slot.sender.emplace(std::move(sender));
    return true;
}

void send_drag_event(EdgeSnapSlot& slot, DragEvent e) {
    std::lock_guard lock(slot.mutex);
    if (!slot.set_up || !slot.sender) return;
    (void)slot.sender->send(e);
}

}  // namespace corvane::window_tools
