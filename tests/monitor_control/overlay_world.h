// A program on the built-in two-monitor desk with the stand-in's window table attached as its small
// windows, the events it sends recorded, and helpers to look at the overlays.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "monitor_control/command_rows.h"
#include "monitor_control/dimming.h"
#include "platform/sim/desk.h"
#include "platform/sim/world.h"
#include "shell/shell_world.h"
#include "shell/small_windows.h"
#include "shell/window_table.h"
#include "shell/windows.h"
#include "support/support.h"

namespace corvane::test {

class OverlayWorld : public ShellWorld {
protected:
    void SetUp() override {
        ShellWorld::SetUp();
        shell::WindowHost host;
        host.emit = [this](std::string_view name, std::string payload) {
            std::lock_guard lock(events_mutex);
            events.emplace_back(std::string(name), std::move(payload));
        };
        shell::attach_window_host(app->windows, host);
        ASSERT_TRUE(shell::open_window(table, shell::WindowRecord{.label = "main", .page = "index.html"}).has_value());
        shell::attach_small_windows(app->small_windows, &table);
    }
    void TearDown() override {
        shell::attach_small_windows(app->small_windows, nullptr);
        shell::attach_window_host(app->windows, {});
        ShellWorld::TearDown();
    }

    monitor_control::CommandContext context() { return {app->state, app->monitor_control}; }
    monitor_control::MonitorControlState& control() { return *app->monitor_control; }
    std::vector<display::MonitorInfo> monitors() { return monitor_control::connected_monitors(*app->state); }

    std::optional<shell::WindowRecord> window(std::string_view label) { return shell::find_window(table, label); }
    // The labels of the open windows starting with "overlay-".
    std::vector<std::string> overlay_labels() {
        std::vector<std::string> out;
        for (const auto& w : shell::list_windows(table))
            if (w.label.starts_with("overlay-")) out.push_back(w.label);
        return out;
    }
    std::vector<std::pair<std::string, std::string>> take_events() {
        std::lock_guard lock(events_mutex);
        return std::exchange(events, {});
    }
    template <class F>
    void with_desk(F&& f) {
        auto lock = platform::sim::lock_world();
        f(platform::sim::desk());
    }

    // Every later save of settings.json fails (once, or `times` times).
    void fail_settings_saves(int times = -1) {
        auto lock = platform::sim::lock_world();
        platform::sim::world().fsFaults.push_back({data_path("settings.json"), platform::sim::FsOp::rename, 5, times});
    }
    void clear_fs_faults() {
        auto lock = platform::sim::lock_world();
        platform::sim::world().fsFaults.clear();
    }
    // settings.json as saved; default settings when it is missing or unreadable.
    settings::Settings saved_settings() {
        auto v = json::parse(read_all(data_path("settings.json")));
        if (!v) return settings::default_settings();
        auto s = settings::settings_from_value(*v);
        return s ? *s : settings::default_settings();
    }
    settings::DimLevels stored_levels() {
        std::lock_guard lock(app->state->settings_mutex);
        return app->state->settings.dim.levels;
    }
    std::set<std::string> blackouts() {
        std::lock_guard lock(app->state->settings_mutex);
        return app->state->blackout_set;
    }

    shell::WindowTable table;
    std::mutex events_mutex;
    std::vector<std::pair<std::string, std::string>> events;
};

inline constexpr const char* kLeft = "\\\\.\\DISPLAY1";
inline constexpr const char* kRight = "\\\\.\\DISPLAY2";

}  // namespace corvane::test
