#include "shell/exit.h"

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>

#include "json/value.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/console_ctrl.h"
#include "platform/fs.h"
#include "shell/event_loop.h"
#include "store/logging.h"
#include "store/settings_file.h"

namespace corvane::shell {
namespace {

struct ExitState {
    std::mutex steps_mutex;
    std::array<std::function<void()>, kExitStepCount> steps;

    std::mutex paths_mutex;
    std::optional<std::string> place_path;
    std::optional<std::string> marker_path;

    std::mutex place_mutex;
    std::optional<MainWindowPlace> place;
    std::atomic<bool> place_changed{false};

    std::mutex remover_mutex;
    std::function<void()> app_bar_remover;
};

ExitState& state() {
    static ExitState* s = new ExitState;
    return *s;
}

void delete_run_marker() {
    std::optional<std::string> path;
    {
        std::lock_guard lock(state().paths_mutex);
        path = state().marker_path;
    }
    // Gone already or not writable: either way there is nothing to report.
    if (path) (void)platform::remove_file(*path);
}

void install_built_in_steps(ExitState& s) {
    s.steps[static_cast<int>(ExitStep::save_main_window_place)] = save_main_window_place;
    s.steps[static_cast<int>(ExitStep::delete_run_marker)] = delete_run_marker;
}

std::once_flag built_in;

ExitState& ready_state() {
    ExitState& s = state();
    std::call_once(built_in, [&] {
        std::lock_guard lock(s.steps_mutex);
        install_built_in_steps(s);
    });
    return s;
}

}  // namespace

void set_exit_step(ExitStep step, std::function<void()> body) {
    ExitState& s = ready_state();
    std::lock_guard lock(s.steps_mutex);
    s.steps[static_cast<int>(step)] = std::move(body);
}

void run_exit_sequence() {
    ExitState& s = ready_state();
    for (int i = 0; i < kExitStepCount; ++i) {
        std::function<void()> step;
        {
            std::lock_guard lock(s.steps_mutex);
            step = s.steps[i];
        }
        if (!step) continue;
        try {
            step();
        } catch (...) {
            // A failing step must not keep the later ones (the run marker above all) from running.
            CV_ERROR("corvane_lib", "exit step {} failed", i + 1);
        }
    }
}

void exit_app_thread() {
    platform::sleep_for(std::chrono::milliseconds(600));
    run_exit_sequence();
    logging::flush_log();
    request_exit(0);
}

void set_main_window_place_path(std::string path) {
    std::lock_guard lock(state().paths_mutex);
    if (!state().place_path) state().place_path = std::move(path);
}

void set_run_marker_path(std::string path) {
    std::lock_guard lock(state().paths_mutex);
    if (!state().marker_path) state().marker_path = std::move(path);
}

void record_main_window_place(const MainWindowPlace& place) {
    {
        std::lock_guard lock(state().place_mutex);
        state().place = place;
    }
    state().place_changed.store(true);
}

std::string main_window_place_json(const MainWindowPlace& p) {
    json::Object o;
    o.emplace_back("x", static_cast<std::int64_t>(p.x));
    o.emplace_back("y", static_cast<std::int64_t>(p.y));
    o.emplace_back("width", static_cast<std::int64_t>(p.width));
    o.emplace_back("height", static_cast<std::int64_t>(p.height));
    o.emplace_back("maximized", p.maximized);
    return json::to_pretty(json::Value(std::move(o)));
}

void save_main_window_place() {
    ExitState& s = state();
    if (!s.place_changed.exchange(false)) return;
    std::optional<std::string> path;
    {
        std::lock_guard lock(s.paths_mutex);
        path = s.place_path;
    }
    if (!path) return;
    std::optional<MainWindowPlace> place;
    {
        std::lock_guard lock(s.place_mutex);
        place = s.place;
    }
    if (!place) return;
    if (auto written = store::write_file_atomic(*path, main_window_place_json(*place)); !written)
        CV_DEBUG("corvane_lib::mainwin113", "main window: cannot save its place: {}", written.error());
}

void set_app_bar_remover(std::function<void()> remover) {
    std::lock_guard lock(state().remover_mutex);
    state().app_bar_remover = std::move(remover);
}

void remove_app_bars_once() {
    std::function<void()> remover;
    {
        // Runs from the panic hook too, maybe on a thread that holds this lock already: only try it.
        std::unique_lock lock(state().remover_mutex, std::try_to_lock);
        if (!lock) return;
        remover = state().app_bar_remover;
    }
    if (remover) remover();
}

void reset_exit_state() {
    ExitState& s = ready_state();
    {
        std::lock_guard lock(s.steps_mutex);
        s.steps = {};
        install_built_in_steps(s);
    }
    {
        std::lock_guard lock(s.paths_mutex);
        s.place_path.reset();
        s.marker_path.reset();
    }
    {
        std::lock_guard lock(s.place_mutex);
        s.place.reset();
    }
    s.place_changed.store(false);
    set_app_bar_remover(nullptr);
}

void quit_on_console_events(bool on) {
    platform::ConsoleHandler handler;
    if (on)
        handler = [](platform::ConsoleEvent) {
            CV_INFO("corvane_lib", "quitting on a console signal");
            post_to_main([] {
                run_exit_sequence();
                request_exit(0);
            });
            return true;
        };
    if (auto set = platform::set_console_ctrl_handler(std::move(handler)); !set)
        CV_WARN("corvane_lib", "cannot handle console signals: {}", set.error().text());
}

}  // namespace corvane::shell
