/*
 * Checks that turning launch at startup on writes the quoted program path into the current user's
 * Run registry value, and that turning it off removes it. It also checks that a refused registry
 * write is logged as a warning and reported to the pages as one action-run event. The fixture
 * catches emitted events through a window host attached in SetUp and detaches it in TearDown,
 * before the shared world is torn down.
 */
#include "shell/autostart.h"

#include <gtest/gtest.h>

#include "shell/windows.h"
#include "shell_world.h"

namespace corvane::test {
namespace {

class Autostart : public ShellWorld {
protected:
    std::vector<std::string> events;
    void SetUp() override {
        ShellWorld::SetUp();
        shell::WindowHost host;
        host.emit = [this](std::string_view name, std::string payload) {
            events.push_back(std::string(name) + " " + payload);
        };
        shell::attach_window_host(app->windows, host);
    }
    void TearDown() override {
        shell::attach_window_host(app->windows, {});
        ShellWorld::TearDown();
    }
    // The stored Run value as text, or nullopt when the lookup returns nothing.
    static std::optional<std::string> run_value() {
        auto v = platform::reg_get_value(platform::RegRoot::current_user, shell::kRunKey, shell::kRunValue);
        return v ? std::optional<std::string>(v->text) : std::nullopt;
    }
};

TEST_F(Autostart, FollowsTheWantedState) {
    shell::apply_launch_at_startup(app->windows, true);
    EXPECT_EQ(run_value(), "\"C:\\Program Files\\Tessaly\\Tessaly.exe\"");
    EXPECT_EQ(shell::autostart_is_enabled(), true);
    shell::apply_launch_at_startup(app->windows, true);  // already so: nothing changes
    shell::apply_launch_at_startup(app->windows, false);
    EXPECT_EQ(run_value(), std::nullopt);
    shell::apply_launch_at_startup(app->windows, false);
    // Successful changes, and calls that change nothing, emit no event.
    EXPECT_TRUE(events.empty());
}

TEST_F(Autostart, AFailureIsLoggedAndReported) {
    platform::sim::with_world([](platform::sim::World& w) {
        // Denying access to the Run key makes the write fail with access denied.
        w.registryDenied.push_back("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    });
    shell::apply_launch_at_startup(app->windows, true);
    EXPECT_EQ(run_value(), std::nullopt);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              "action-run {\"action\":\"launchAtStartup\",\"ok\":false,\"error\":"
              "\"Cannot change launch at startup: Access is denied. (os error 5)\"}");
    EXPECT_NE(log_text().find("WARN  [corvane_lib] cannot change launch at startup: Access is denied."),
              std::string::npos)
        << log_text();
}

}  // namespace
}  // namespace corvane::test
