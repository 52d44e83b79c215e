// The edge-snap channel: the hook thread tells the edge-snapping thread when a window's move or size loop
// starts and ends. Unbounded and first in first out, one sending and one receiving end; sending never
// waits, and either end going away closes it for the other.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/monitors.h"

namespace corvane::window_tools {

enum class DragEventKind : std::uint8_t {
    Started = 0,  // a move or size loop of another program's top-level window began
    Ended = 1,    // a move or size loop ended
};

struct DragEvent {
    DragEventKind kind = DragEventKind::Started;
    platform::Hwnd window = 0;
    bool operator==(const DragEvent&) const = default;
};

struct DragChannelState;

// The sending end; the channel closes for the receiver when it is dropped.
class DragSender {
public:
    explicit DragSender(std::shared_ptr<DragChannelState> s);
    DragSender(DragSender&&) noexcept = default;
    DragSender& operator=(DragSender&& other) noexcept;
    DragSender(const DragSender&) = delete;
    DragSender& operator=(const DragSender&) = delete;
    ~DragSender();

    // Queues the message; false when the receiving end is gone (the message is dropped).
    bool send(DragEvent e) const;
    // Whether the receiver waits in receive() (not a timed wait) with nothing queued: it has handled
    // everything sent so far. For tests that feed the channel.
    bool receiver_blocked() const;
    // Messages sent and not yet received.
    std::size_t queued() const;

private:
    void close();
    std::shared_ptr<DragChannelState> s_;
};

enum class ReceiveStatus { message, timed_out, closed };

struct Received {
    ReceiveStatus status = ReceiveStatus::closed;
    DragEvent event;
};

// The receiving end; senders learn that it is gone when it is dropped.
class DragReceiver {
public:
    explicit DragReceiver(std::shared_ptr<DragChannelState> s);
    DragReceiver(DragReceiver&&) noexcept = default;
    DragReceiver& operator=(DragReceiver&& other) noexcept;
    DragReceiver(const DragReceiver&) = delete;
    DragReceiver& operator=(const DragReceiver&) = delete;
    ~DragReceiver();

    // Waits until a message arrives or the sender is gone. Queued messages are still delivered after the
    // sender has gone; `closed` comes only once the queue is empty.
    Received receive();
    // The same, giving up after `timeout` on the platform clock (a virtual clock in tests).
    Received receive_for(std::chrono::nanoseconds timeout);

private:
    void close();
    std::shared_ptr<DragChannelState> s_;
};

struct DragChannel {
    DragSender sender;
    DragReceiver receiver;
};

DragChannel make_drag_channel();

// Where the hook thread finds the sending end. It is filled once at start-up; before that, and when it
// holds nothing, sends are dropped.
struct EdgeSnapSlot {
    std::mutex mutex;
    bool set_up = false;
    std::optional<DragSender> sender;
};

// Puts the sending end into the slot; false (and the end dropped, closing its channel) when the slot was
// already set up.
bool set_up_edge_snap_slot(EdgeSnapSlot& slot, DragSender sender);
// Sends through the slot when it holds a sender; a receiver that is gone is not an error.
void send_drag_event(EdgeSnapSlot& slot, DragEvent e);

}  // namespace corvane::window_tools
