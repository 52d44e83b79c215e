#include "shell/browser.h"

#include <gtest/gtest.h>

#include "../platform/sim_world.h"
#include "platform/sim/world.h"

namespace corvane::shell {
namespace {

TEST(OpenInBrowser, StartsTheBrowserInAppModeOnTheAddress) {
    test::reset_sim(R"({"clock":{"mode":"manual"},"files":{"C:\\Chromium\\chrome.exe":"MZ"}})");
    const std::string address = "http://127.0.0.1:5000/open/abc";
    ASSERT_TRUE(open_in_browser("C:\\Chromium\\chrome.exe", address));
    platform::sim::with_world([&](platform::sim::World& w) {
        ASSERT_EQ(w.launches.size(), 1u);
        EXPECT_EQ(w.launches[0].program, "C:\\Chromium\\chrome.exe");
        EXPECT_EQ(w.launches[0].args, std::vector<std::string>{"--app=" + address});
    });

    auto missing = open_in_browser("C:\\Nowhere\\chrome.exe", address);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("Cannot start the browser C:\\Nowhere\\chrome.exe: "), std::string::npos);
    EXPECT_NE(address_line(address).find(address), std::string::npos);
    test::reset_sim();
}

}  // namespace
}  // namespace corvane::shell
