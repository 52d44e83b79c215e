// System events for the condition rules: an unbounded channel of booleans (true after a display change, a
// power-status change or a resume from sleep; false after an unlock of the user's session) and the slot
// of the application that holds its sending end once the condition-rules thread has started. The hook
// thread's notification window sends through the slot; until a sender is stored a send does nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "platform/clock.h"

namespace corvane::automation {

struct SystemEventQueue;

// One of the sending ends; copies share the channel. The channel is disconnected when the last sender
// has gone.
class SystemEventSender {
public:
    SystemEventSender() = default;
    SystemEventSender(const SystemEventSender& other);
    SystemEventSender& operator=(const SystemEventSender& other);
    SystemEventSender(SystemEventSender&& other) noexcept;
    SystemEventSender& operator=(SystemEventSender&& other) noexcept;
    ~SystemEventSender();

    // Queues one event; false when the receiver has gone. Never waits.
    bool send(bool event) const;

private:
    friend struct SystemEventChannel;
    explicit SystemEventSender(std::shared_ptr<SystemEventQueue> queue);
    void release();
    std::shared_ptr<SystemEventQueue> queue_;
};

// What a timed receive gives.
enum class ReceiveKind { message, timed_out, disconnected, stopped };
struct Received {
    ReceiveKind kind = ReceiveKind::timed_out;
    bool event = false;  // with `message`
};

// The receiving end: one owner.
class SystemEventReceiver {
public:
    SystemEventReceiver() = default;
    SystemEventReceiver(SystemEventReceiver&&) noexcept = default;
    SystemEventReceiver& operator=(SystemEventReceiver&&) noexcept = default;
    ~SystemEventReceiver();

    // The oldest queued event; otherwise waits on the platform clock until one arrives, the deadline of
    // the monotonic clock passes, every sender has gone or `stop` is requested. A queued event is given
    // even after the senders have gone.
    Received receive_until(platform::MonoTime deadline, std::stop_token stop = {});

private:
    friend struct SystemEventChannel;
    explicit SystemEventReceiver(std::shared_ptr<SystemEventQueue> queue) : queue_(std::move(queue)) {}
    std::shared_ptr<SystemEventQueue> queue_;
};

struct SystemEventChannel {
    SystemEventSender sender;
    SystemEventReceiver receiver;
    static SystemEventChannel make();
};

// The application's slot for the sending end: it accepts a sender once.
struct SystemEventSlot {
    std::mutex mutex;
    std::optional<SystemEventSender> sender;
};

// Stores the sender when the slot is empty; false (and the slot unchanged) when it already holds one.
bool fill_system_event_slot(SystemEventSlot& slot, SystemEventSender sender);
// Sends through the slot's sender when there is one; otherwise, or when the send fails, nothing happens.
void send_system_event(SystemEventSlot& slot, bool event);

}  // namespace corvane::automation
