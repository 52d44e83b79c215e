/*
 * Checks the drag-event channel and the edge-snap slot that feeds it. A channel pairs a DragSender
 * with a DragReceiver: events arrive in send order, and dropping either end closes the channel for
 * the other. Timed receives sleep on the simulated clock, so the tests move time with
 * advance_clock and first call wait_for_sleepers, which confirms the receiving thread is blocked.
 */
#include "window_tools/drag_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim_world.h"

namespace corvane::window_tools {
namespace {

using namespace std::chrono_literals;
using test::SimTest;

class DragChannelTest : public SimTest {};

constexpr DragEvent started(platform::Hwnd w) { return {DragEventKind::Started, w}; }
constexpr DragEvent ended(platform::Hwnd w) { return {DragEventKind::Ended, w}; }

TEST_F(DragChannelTest, DeliversInOrderAndStillDeliversWhatWasQueuedAfterTheSenderWent) {
    auto ch = make_drag_channel();
    // Two events for window 7 with different kinds show that order is kept, not just content.
    const std::vector<DragEvent> sent = {started(7), ended(9), ended(7), started(8)};
    for (const DragEvent& e : sent)
        EXPECT_TRUE(ch.sender.send(e));
    { DragSender gone = std::move(ch.sender); }
    for (const DragEvent& e : sent) {
        Received r = ch.receiver.receive();
        ASSERT_EQ(r.status, ReceiveStatus::message);
        EXPECT_EQ(r.event, e);
    }
    // Closed appears only after the queue is drained, and a timed receive then returns closed at
    // once instead of waiting out 25 ms.
    EXPECT_EQ(ch.receiver.receive().status, ReceiveStatus::closed);
    EXPECT_EQ(ch.receiver.receive_for(25ms).status, ReceiveStatus::closed);
}

TEST_F(DragChannelTest, ATimedReceiveRunsOutOnTheVirtualClockOnly) {
    auto ch = make_drag_channel();
    Received got;
    std::jthread receiver([&] { got = ch.receiver.receive_for(25ms); });
    // If the clock moved before the receiver began waiting, the 25 ms would count from a later
    // time.
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    platform::sim::advance_clock(24ms);
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));  // still waiting: 1 ms is left
    // 24 + 1 = 25 ms reaches the deadline, so the thread wakes and the join returns.
    platform::sim::advance_clock(1ms);
    receiver.join();
    EXPECT_EQ(got.status, ReceiveStatus::timed_out);
}

TEST_F(DragChannelTest, AMessageEndsATimedWaitWithoutTheClockMoving) {
    auto ch = make_drag_channel();
    Received got;
    const platform::MonoTime before = platform::mono_now();
    std::jthread receiver([&] { got = ch.receiver.receive_for(10s); });
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    EXPECT_TRUE(ch.sender.send(ended(5)));
    receiver.join();
    EXPECT_EQ(got.status, ReceiveStatus::message);
    EXPECT_EQ(got.event, ended(5));
    // The clock never moved, so the 10 s wait was ended by the send and not by a timeout.
    EXPECT_EQ(platform::mono_now(), before);
}

TEST_F(DragChannelTest, ClosingEitherEndIsSeenByTheOther) {
    {
        auto ch = make_drag_channel();
        Received got;
        std::jthread receiver([&] { got = ch.receiver.receive(); });
        { DragSender gone = std::move(ch.sender); }
        receiver.join();
        EXPECT_EQ(got.status, ReceiveStatus::closed);
    }
    {
        auto ch = make_drag_channel();
        { DragReceiver gone = std::move(ch.receiver); }
        // With the receiver gone, send reports false.
        EXPECT_FALSE(ch.sender.send(started(1)));
    }
}

TEST_F(DragChannelTest, TheSlotDropsSendsUntilSetUpAndKeepsTheFirstSender) {
    EdgeSnapSlot slot;
    auto first = make_drag_channel();
    auto second = make_drag_channel();
    send_drag_event(slot, started(1));  // not set up: dropped
    ASSERT_TRUE(set_up_edge_snap_slot(slot, std::move(first.sender)));
    EXPECT_FALSE(set_up_edge_snap_slot(slot, std::move(second.sender)));
    // The refused sender was dropped, so its channel is closed.
    EXPECT_EQ(second.receiver.receive_for(0ms).status, ReceiveStatus::closed);
    send_drag_event(slot, ended(2));
    // receive_for(0ms) returns whatever is queued without sleeping, so no clock move is needed.
    Received r = first.receiver.receive_for(0ms);
    ASSERT_EQ(r.status, ReceiveStatus::message);
    EXPECT_EQ(r.event, ended(2));
    // The slot still holds the sender, so the empty channel reports timed_out, not closed.
    EXPECT_EQ(first.receiver.receive_for(0ms).status, ReceiveStatus::timed_out);
    // With the receiver gone, sending through the slot is silently dropped.
    { DragReceiver gone = std::move(first.receiver); }
    send_drag_event(slot, started(3));
}

}  // namespace
}  // namespace corvane::window_tools
