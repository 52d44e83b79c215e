// A program on a fresh simulated world with its automation state: the hotkey facility on the calling
// thread, the events the program sends recorded, and settings set as given (not repaired), so that a
// test can state clashes the settings store would have mended.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "automation/actions.h"
#include "automation/global_shortcuts.h"
#include "json/reader.h"
#include "platform/sim/world.h"
#include "shell/shell_world.h"
#include "shell/windows.h"
#include "support/support.h"
#include "support/wait.h"

namespace corvane::test {

class AutomationWorld : public ShellWorld {
protected:
    void SetUp() override {
        ShellWorld::SetUp();
        automation().shortcuts = automation::make_global_shortcuts({}, std::this_thread::get_id());
        shell::WindowHost host;
        host.emit = [this](std::string_view name, std::string payload) {
            std::lock_guard lock(events_mutex);
            events.emplace_back(std::string(name), std::move(payload));
        };
        shell::attach_window_host(app->windows, host);
    }
    void TearDown() override {
        shell::attach_window_host(app->windows, {});
        if (automation().shortcuts) automation::close_global_shortcuts(*automation().shortcuts);
        ShellWorld::TearDown();
    }

    automation::AutomationState& automation() { return *app->automation; }

    void load_world(const std::string& fixture) {
        auto s = platform::sim::load_world_file(world_path(fixture));
        ASSERT_TRUE(s.has_value()) << s.error();
    }

    // Changes the stored settings in place, as given.
    void edit_settings(const std::function<void(settings::Settings&)>& change) {
        std::lock_guard lock(app->state->settings_mutex);
        change(app->state->settings);
    }

    std::vector<std::pair<std::string, std::string>> take_events() {
        std::lock_guard lock(events_mutex);
        return std::exchange(events, {});
    }
    // The payloads of "action-run" so far.
    std::vector<std::string> action_runs() {
        std::vector<std::string> out;
        std::lock_guard lock(events_mutex);
        for (const auto& [name, payload] : events)
            if (name == "action-run") out.push_back(payload);
        return out;
    }
    // Waits (for threads the program starts) until `count` "action-run" events arrived.
    bool wait_for_runs(std::size_t count) {
        return test::eventually([&] { return action_runs().size() >= count; });
    }

    std::mutex events_mutex;
    std::vector<std::pair<std::string, std::string>> events;
};

}  // namespace corvane::test
