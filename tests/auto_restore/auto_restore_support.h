// What the automatic-restore tests share: a desk on the automatic clock, a settings state, a context whose
// hooks record what the watcher told the rest of the program, and a stop that a timer pulls at a set time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "display/monitors.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/desk_support.h"
#include "platform/sim/desk.h"
#include "settings/settings.h"
#include "store/state.h"
#include "window_profiles/monitor_watch.h"
#include "window_profiles/window_list.h"

namespace corvane::test {

// The fixture's world on the automatic clock: every sleep moves time on at once.
inline void load_desk_automatic(const std::string& name) {
    auto value = json::parse(read_fixture(name));
    ASSERT_TRUE(value) << value.error();
    value->as_object().emplace_back("clock", json::Object{{"mode", "automatic"}});
    auto s = platform::sim::reset_world(json::to_compact(*value));
    ASSERT_TRUE(s) << s.error();
}

struct Reported {
    std::string profile;
    std::string source;
    window_profiles::RestoreCounts counts;
};

// An application share of its own per test, with recording hooks.
struct AutoRestoreRig {
    std::unique_ptr<store::AppState> state;
    window_profiles::AutoRestoreState ar;
    std::vector<std::pair<std::string, std::string>> events;  // name, payload
    std::vector<Reported> reports;
    std::vector<Reported> history;
    std::vector<std::string> triggers;
    int released = 0;

    explicit AutoRestoreRig(settings::Settings settings = settings::default_settings()) {
        state = store::create_app_state("C:\\data\\settings.json", std::move(settings));
        state->repair = nullptr;
        ar.hooks.emit = [this](std::string_view name, std::string payload) {
            events.emplace_back(std::string(name), std::move(payload));
        };
        ar.hooks.report_restore = [this](std::string_view p, std::string_view s, const window_profiles::RestoreCounts& c) {
            reports.push_back({std::string(p), std::string(s), c});
        };
        ar.hooks.history_add = [this](std::string_view p, std::string_view s, const window_profiles::RestoreCounts& c) {
            history.push_back({std::string(p), std::string(s), c});
        };
        ar.hooks.run_rules_for_trigger = [this](std::string_view t) { triggers.emplace_back(t); };
        ar.hooks.release_all_physical_monitors = [this] { ++released; };
    }

    window_profiles::AutoRestoreContext context() {
        return {*state, *ar.restore, ar, [] { return display::enumerate_monitors({}); }};
    }

    std::size_t count_events(std::string_view name) const {
        std::size_t n = 0;
        for (const auto& [e, payload] : events)
            if (e == name) ++n;
        return n;
    }
};

// A stop that a clock timer requests `after` from now.
struct TimedStop {
    std::stop_source source;
    platform::TimerId timer = 0;
    explicit TimedStop(std::chrono::milliseconds after)
        : timer(platform::start_timer(after, {}, [s = source] () mutable { s.request_stop(); })) {}
    ~TimedStop() { platform::cancel_timer(timer); }
    std::stop_token token() const { return source.get_token(); }
};

// Runs `fn` on the desk at `after` from now (on the clock's timer).
template <class F>
platform::TimerId at_time(std::chrono::milliseconds after, F fn) {
    return platform::start_timer(after, {}, [fn = std::move(fn)]() mutable {
        auto lock = platform::sim::lock_world();
        fn(platform::sim::desk());
    });
}

inline settings::Rect frame_rect(platform::Hwnd hwnd) {
    auto w = window_profiles::read_window_info(hwnd);
    EXPECT_TRUE(w) << hwnd;
    return w ? settings::Rect{w->x, w->y, w->width, w->height} : settings::Rect{};
}

// The windows of the automatic-restore desks, by handle.
inline constexpr platform::Hwnd notepad = 81000, explorer = 81100, mail = 81200, player = 81300;

// Moves a window on the simulated desk behind the program's back, as the user or the window itself would.
inline void move_on_desk(platform::Hwnd h, std::int32_t x, std::int32_t y) {
    with_desk([&](platform::sim::Desk& d) {
        auto* w = platform::sim::find_window(d, h);
        ASSERT_TRUE(w);
        w->x = x, w->y = y;
    });
}

inline std::int64_t elapsed_ms(platform::MonoTime since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(platform::mono_now() - since).count();
}

}  // namespace corvane::test
