// The last-input tick, the 32-bit tick count, the user notification state and the WebView2 version on the
// simulated desk: values from the world, the wrap of the 32-bit counters, and injected failures.
#include <gtest/gtest.h>

#include "json/reader.h"
#include "platform/clock.h"
#include "platform/desk_support.h"
#include "platform/sim/world.h"
#include "platform/user_presence.h"
#include "platform/webview.h"

namespace corvane::test {
namespace {

// Each row puts a 64-bit uptime and last-input time into the world and expects the 32-bit calls to
// return their low 32 bits; in the second row both are past 2^32, so 4294967296 + 5000 reads as
// 5000 and 4294967296 + 1000 as 1000.
TEST(UserPresence, CountersWrapAt32Bits) {
    struct Row {
        std::uint64_t uptime;
        std::uint64_t last_input;
        std::uint32_t tick;
        std::uint32_t input_tick;
    };
    const Row rows[] = {
        {3600000, 3000000, 3600000u, 3000000u},
        {4294967296ull + 5000, 4294967296ull + 1000, 5000u, 1000u},
        {4294967296ull + 5000, 4294967295ull, 5000u, 4294967295u},
    };
    // In the third row the input came just before the wrap and the tick just after: 5000 -
    // 4294967295 taken modulo 2^32 is 5001, the same as the 64-bit difference.
    for (const Row& r : rows) {
        reset_desk(R"({"clock": {"mode": "manual", "wall": "2026-03-01T08:00:00Z", "uptimeMs": )" + std::to_string(r.uptime) +
              R"(}, "system": {"lastInputMs": )" + std::to_string(r.last_input) + "}}");
        EXPECT_EQ(platform::get_tick_count(), r.tick);
        std::uint32_t tick = 0;
        ASSERT_TRUE(platform::get_last_input_info(tick));
        EXPECT_EQ(tick, r.input_tick);
        // Idle time as unsigned 32-bit arithmetic survives the wrap.
        EXPECT_EQ(static_cast<std::uint32_t>(platform::get_tick_count() - tick), r.uptime - r.last_input);
    }
}

TEST(UserPresence, NotificationStateAndWebViewFromTheWorldAndFaults) {
    // With only the clock given, the world's defaults answer: notifications are accepted and a
    // fixed WebView2 version is reported.
    reset_desk(R"({"clock": {"mode": "manual"}})");
    std::int32_t state = 0;
    EXPECT_EQ(platform::sh_query_user_notification_state(state), 0);
    EXPECT_EQ(state, platform::quns_accepts_notifications);
    std::string version;
    EXPECT_EQ(platform::get_available_core_webview2_browser_version_string(version), 0);
    EXPECT_EQ(version, "131.0.2903.86");

    // An empty webview2 entry makes the version query return a failure code instead of 0, while
    // notificationState 3 reads back as the full-screen Direct3D state.
    patch_desk(R"({"system": {"notificationState": 3, "webview2": ""}})");
    EXPECT_EQ(platform::sh_query_user_notification_state(state), 0);
    EXPECT_EQ(state, platform::quns_running_d3d_full_screen);
    EXPECT_EQ(platform::get_available_core_webview2_browser_version_string(version),
              static_cast<std::int32_t>(0x80070002u));

    // Each fault names an operation and fires for "times" calls: the first call returns the
    // injected code, or false for getLastInputInfo, and the next one succeeds again.
    patch_desk(R"({"deskFaults": [{"op": "shQueryUserNotificationState", "code": -2147467259, "times": 1},
                             {"op": "getLastInputInfo", "code": 5, "times": 1}]})");
    EXPECT_EQ(platform::sh_query_user_notification_state(state), -2147467259);
    EXPECT_EQ(platform::sh_query_user_notification_state(state), 0);
    std::uint32_t tick = 0;
    EXPECT_FALSE(platform::get_last_input_info(tick));
    EXPECT_TRUE(platform::get_last_input_info(tick));
}

}  // namespace
}  // namespace corvane::test
