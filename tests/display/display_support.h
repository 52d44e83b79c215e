// A simulated desk with an application state for the display-change tests, and a pump that moves the
// manual clock while a call that sleeps runs on a thread of its own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "display/display_change.h"
#include "platform/desk_support.h"
#include "platform/fs.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim_world.h"
#include "settings/settings.h"
#include "store/state.h"

namespace corvane::test {

inline constexpr std::string_view kDisplayData = "C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane";

inline std::string journal_file() { return std::string(kDisplayData) + "\\pending_display_revert.json"; }

struct DeskLook {
    std::string name;
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0, refreshHz = 0, orientation = 0;
    bool primary = false, active = false;
    bool operator==(const DeskLook&) const = default;
};

inline std::vector<DeskLook> desk_look() {
    return with_desk([](platform::sim::Desk& d) {
        std::vector<DeskLook> out;
        for (const auto& m : d.monitors)
            out.push_back({m.edidName, m.x, m.y, m.width, m.height, m.refreshHz, m.orientation, m.primary, m.active});
        return out;
    });
}

class DisplayWorld : public SimTest {
protected:
    std::shared_ptr<store::AppState> state;
    std::shared_ptr<display::DisplayState> display;
    std::mutex events_mutex;
    std::vector<std::pair<std::string, std::string>> events;

    void use_desk(const std::string& fixture) {
        load_desk(fixture);
        ASSERT_TRUE(platform::create_folder_all(kDisplayData));
        state = store::create_app_state(std::string(kDisplayData) + "\\settings.json", settings::default_settings());
        display = std::make_shared<display::DisplayState>();
        display->decode_budget = std::make_shared<image::DecodeBudget>();
        display::set_journal_path(*display, journal_file());
        display->emit = [this](std::string_view name, std::string payload) {
            std::lock_guard lock(events_mutex);
            events.emplace_back(std::string(name), std::move(payload));
        };
    }
    void TearDown() override {
        // The confirmation timers emit into this fixture: none may run once it goes.
        if (display) display::stop_display_timers(*display);
        SimTest::TearDown();
    }
    std::vector<std::pair<std::string, std::string>> events_seen() {
        std::lock_guard lock(events_mutex);
        return events;
    }
    // Confirmation timers started and not yet ended (asleep or about to be).
    std::size_t confirmation_timers() {
        if (!display) return 0;
        return store::running_detached(display->threads);
    }
    static bool journal_exists() { return platform::file_metadata(journal_file()).has_value(); }

    // Runs `f` on a thread of its own, moving the manual clock on in steps of 250 ms while it sleeps.
    // A confirmation timer sleeps beside it: the clock moves only while more threads sleep than there are
    // timers, so a pending change's countdown runs on no further than `f`'s own sleeps take it.
    template <class F>
    auto pumped(F f) {
        std::atomic<bool> done{false};
        decltype(f()) result{};
        std::thread t([&] {
            result = f();
            done = true;
        });
        while (!done) {
            // Sleepers first: a timer started after this count is then counted among the timers.
            const std::size_t asleep = platform::sim::sleeping_threads();
            if (asleep > confirmation_timers())
                advance_ms(250);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        t.join();
        return result;
    }
    // Moves the clock on until `pred` holds (at most `limit_ms` of virtual time).
    template <class P>
    static bool advance_until(P pred, std::int64_t limit_ms = 60000) {
        for (std::int64_t t = 0; t <= limit_ms; t += 250) {
            for (int i = 0; i < 50 && !pred(); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (pred()) return true;
            platform::sim::wait_for_sleepers(1, std::chrono::milliseconds(200));
            advance_ms(250);
        }
        return pred();
    }
};

}  // namespace corvane::test
