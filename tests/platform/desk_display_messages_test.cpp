// The display broadcasts of the simulated desk: which desk changes send WM_DISPLAYCHANGE and
// WM_DEVICECHANGE, what they carry, and that a stopped listener hears nothing more.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/desk_support.h"
#include "platform/display_messages.h"
#include "platform/sim/desk_geometry.h"

namespace corvane {
namespace {

using platform::BroadcastMessage;
using platform::sim::Desk;
using platform::sim::DeskMonitor;

// Collects every broadcast from the moment it is built until it is destroyed. The mutex guards
// messages between the listener callback and take(), so a test can read what arrived without
// racing a delivery.
struct Heard {
    std::mutex mutex;
    std::vector<BroadcastMessage> messages;
    platform::DisplayListenerId id = 0;
    Heard() {
        id = platform::listen_display_messages([this](const BroadcastMessage& m) {
            std::lock_guard lock(mutex);
            messages.push_back(m);
        });
    }
    ~Heard() { platform::stop_display_messages(id); }
    // Hands over what has been heard so far and leaves the list empty, so each call sees only the
    // messages since the previous one.
    std::vector<BroadcastMessage> take() {
        std::lock_guard lock(mutex);
        return std::exchange(messages, {});
    }
};

const BroadcastMessage kDevices{platform::wm_devicechange, platform::dbt_devnodes_changed, 0};

// Packs the width into the low 16 bits and the height above them: 2560 x 1440 gives 2560 | (1440
// << 16) = 94374400.
BroadcastMessage display_change(std::uint32_t bpp, std::int64_t width, std::int64_t height) {
    return {platform::wm_displaychange, bpp, width | (height << 16)};
}

TEST(DeskDisplayMessages, DeskChangesBroadcastAsWindowsDoes) {
    struct Case {
        std::string name;
        std::function<void(Desk&)> change;
        std::vector<BroadcastMessage> heard;
    };
    // The display change carries monitor 0's size. Moving the second monitor still reports 2560 x
    // 1440, and resizing monitor 0 reports 1920 x 1080. Moving a window, or applying the same
    // topology again, broadcasts nothing.
    const std::vector<Case> cases = {
        {"unplugged", [](Desk& d) { ASSERT_TRUE(unplug_monitor(d, "Fabrikam 24")); },
         {kDevices, display_change(32, 2560, 1440)}},
        {"primary resized",
         [](Desk& d) {
             auto next = d.monitors;
             next[0].width = 1920, next[0].height = 1080;
             platform::sim::change_topology(d, next);
         },
         {display_change(32, 1920, 1080)}},
        {"arrangement", [](Desk& d) {
             auto next = d.monitors;
             next[1].y = 100;
             platform::sim::change_topology(d, next);
         }, {display_change(32, 2560, 1440)}},
        {"a window moved", [](Desk& d) { d.windows[0].x += 50; }, {}},
        {"nothing changed", [](Desk& d) { platform::sim::change_topology(d, d.monitors); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reloading for each case keeps one case's change out of the next. Heard is built after
        // the load, so loading itself is not heard.
        test::load_desk("two_monitors.json");
        Heard heard;
        test::with_desk(c.change);
        EXPECT_EQ(heard.take(), c.heard);
    }
}

TEST(DeskDisplayMessages, TheyArriveOnceTheWorldIsUnlockedAndNotAfterTheListenerStopped) {
    test::load_desk("two_monitors.json");
    Heard heard;
    {
        // While this lock is held, delivery waits. The two messages of the unplug arrive only when
        // the lock goes out of scope.
        auto lock = platform::sim::lock_world();
        ASSERT_TRUE(unplug_monitor(platform::sim::desk(), "Fabrikam 24"));
        EXPECT_TRUE(heard.take().empty()) << "not while the world is locked";
    }
    EXPECT_EQ(heard.take().size(), 2u);
    // Once the listener has stopped, plugging the monitor back in must reach nobody.
    platform::stop_display_messages(heard.id);
    test::with_desk([](Desk& d) { ASSERT_TRUE(plug_monitor(d, "Fabrikam 24")); });
    EXPECT_TRUE(heard.take().empty());
}

}  // namespace
}  // namespace corvane
