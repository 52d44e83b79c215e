// The system-event channel: order, the timed wait on the virtual clock, disconnection, and the slot that
// takes one sender.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "automation/system_events.h"
#include "platform/clock.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/world.h"

namespace corvane {
namespace {

using namespace automation;
using namespace std::chrono_literals;

// Each test resets the simulated world and puts the clock in manual mode, so virtual time moves
// only when a test advances it, and timed receives end deterministically.
class SystemEvents : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::sim::reset_world().has_value());
        platform::sim::ClockSetup clock;
        clock.mode = platform::sim::ClockMode::manual;
        platform::sim::setup_clock(clock);
    }
};

TEST_F(SystemEvents, EventsArriveInOrderAndOutliveTheirSenders) {
    auto channel = SystemEventChannel::make();
    ASSERT_TRUE(channel.sender.send(true));
    ASSERT_TRUE(channel.sender.send(false));
    channel.sender = {};  // the last sender goes: queued events are still given, then disconnection
    const auto deadline = platform::mono_now() + 5s;
    // Both receives share one deadline; queued events come back at once without waiting.
    Received a = channel.receiver.receive_until(deadline);
    Received b = channel.receiver.receive_until(deadline);
    EXPECT_EQ(a.kind, ReceiveKind::message);
    EXPECT_TRUE(a.event);
    EXPECT_EQ(b.kind, ReceiveKind::message);
    EXPECT_FALSE(b.event);
    // Once the queue is drained and no sender is left, the receiver reports disconnection rather
    // than a timeout.
    EXPECT_EQ(channel.receiver.receive_until(deadline).kind, ReceiveKind::disconnected);
}

TEST_F(SystemEvents, AWaitEndsAtItsDeadlineOnTheVirtualClockOrWhenAnEventArrives) {
    auto channel = SystemEventChannel::make();
    const auto start = platform::mono_now();
    std::thread mover([] {
        // Moves the manual clock past the deadline once the receiver sleeps.
        (void)platform::sim::wait_for_sleepers(1);
        platform::sim::advance_clock(5s);
    });
    // Blocks until the mover's advance reaches the deadline, then returns timed_out with no
    // message.
    Received r = channel.receiver.receive_until(start + 5s);
    mover.join();
    EXPECT_EQ(r.kind, ReceiveKind::timed_out);
    EXPECT_GE(platform::mono_now() - start, 5s);

    // The sender is captured by copy, so the channel stays connected. The event is sent only after
    // the receiver sleeps, waking it before its deadline.
    std::thread sender([s = channel.sender] {
        (void)platform::sim::wait_for_sleepers(1);
        (void)s.send(false);
    });
    Received e = channel.receiver.receive_until(platform::mono_now() + 5s);
    sender.join();
    EXPECT_EQ(e.kind, ReceiveKind::message);
    EXPECT_FALSE(e.event);
}

TEST_F(SystemEvents, TheSlotTakesOneSenderAndASendWithoutOneDoesNothing) {
    SystemEventSlot slot;
    send_system_event(slot, true);  // nothing stored yet: no effect, no failure
    auto first = SystemEventChannel::make();
    auto second = SystemEventChannel::make();
    EXPECT_TRUE(fill_system_event_slot(slot, first.sender));
    // The slot keeps the first sender and refuses the second, so later events reach only the first
    // channel.
    EXPECT_FALSE(fill_system_event_slot(slot, second.sender));
    send_system_event(slot, true);
    const auto now = platform::mono_now();
    // A deadline of now does not wait: a queued event is returned, otherwise timed_out.
    Received got = first.receiver.receive_until(now);
    EXPECT_EQ(got.kind, ReceiveKind::message);
    EXPECT_TRUE(got.event);
    EXPECT_EQ(second.receiver.receive_until(now).kind, ReceiveKind::timed_out);
}

}  // namespace
}  // namespace corvane
