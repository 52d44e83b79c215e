/*
 * Keeps the exit's shared state consistent across threads. Each group of fields has its own mutex,
 * and callers copy a value out under that lock and act on the copy after releasing it. begin_exit
 * sets the begun flag once under begin_mutex and then runs the stored refusals; unless_exiting
 * runs its work under that same lock, so no work can get past the flag. run_exit_sequence copies
 * each step body under steps_mutex and runs it unlocked, so a step may call set_exit_step without
 * deadlocking.
 */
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
#include "shell/app.h"
#include "shell/event_loop.h"
#include "store/logging.h"
#include "store/settings_file.h"

namespace corvane::shell {
namespace {

// The path is copied under paths_mutex and the file is removed after unlocking, so the file system
// call never holds the lock.
void delete_run_marker(ExitState& s) {
    std::optional<std::string> path;
    {
        std::lock_guard lock(s.paths_mutex);
        path = s.marker_path;
    }
    // Gone already or not writable: either way there is nothing to report.
    if (path) (void)platform::remove_file(*path);
}

}  // namespace

ExitState::ExitState() {
    // Only these two steps start with bodies. The lambdas capture this, so the state must stay
    // where it was built, and copying is deleted.
    steps[static_cast<int>(ExitStep::save_main_window_place)] = [this] { save_main_window_place(*this); };
    steps[static_cast<int>(ExitStep::delete_run_marker)] = [this] { delete_run_marker(*this); };
}

void set_exit_step(ExitState& s, ExitStep step, std::function<void()> body) {
    std::lock_guard lock(s.steps_mutex);
    s.steps[static_cast<int>(step)] = std::move(body);
}

// When the exit has begun, `refuse` runs after begin_mutex is released, so a refusal that takes
// begin_mutex itself does not deadlock.
void on_exit_begin(ExitState& s, std::function<void()> refuse) {
    {
        std::lock_guard lock(s.begin_mutex);
        if (!s.begun) {
            s.on_begin.push_back(std::move(refuse));
            return;
        }
    }
    refuse();
}

// Only the first call runs the refusals. Swapping them out leaves on_begin empty, and later
// on_exit_begin calls then run their refusal at once.
void begin_exit(ExitState& s) {
    std::vector<std::function<void()>> refusals;
    {
        std::lock_guard lock(s.begin_mutex);
        if (s.begun) return;
        s.begun = true;
        refusals.swap(s.on_begin);
    }
    for (const auto& refuse : refusals)
        refuse();
}

// `accept` runs while begin_mutex is held, so begin_exit waits for it to finish. It must not call
// on_exit_begin, begin_exit or unless_exiting on the same state, since that would lock begin_mutex
// twice.
bool unless_exiting(ExitState& s, const std::function<void()>& accept) {
    std::lock_guard lock(s.begin_mutex);
    if (s.begun) return false;
    accept();
    return true;
}

void run_exit_sequence(ExitState& s) {
    // A repeated begin_exit returns early, so refusals never run twice. Steps run in ExitStep
    // order, index 0 to 8, which puts delete_run_marker last.
    begin_exit(s);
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

void exit_app_thread(ExitState& exit, EventLoop& loop) {
    // The exit begins before the 600 ms pause, so new work is already refused while it passes. The
    // sequence and the log flush both finish before the loop is asked to end.
    begin_exit(exit);
    platform::sleep_for(std::chrono::milliseconds(600));
    run_exit_sequence(exit);
    logging::flush_log();
    request_exit(loop, 0);
}

void set_main_window_place_path(ExitState& s, std::string path) {
    std::lock_guard lock(s.paths_mutex);
    if (!s.place_path) s.place_path = std::move(path);
}

void set_run_marker_path(ExitState& s, std::string path) {
    std::lock_guard lock(s.paths_mutex);
    if (!s.marker_path) s.marker_path = std::move(path);
}

void record_main_window_place(ExitState& s, const MainWindowPlace& place) {
    {
        std::lock_guard lock(s.place_mutex);
        s.place = place;
    }
    // The flag is set after the place is stored, so a saver that sees it reads a place at least
    // that new.
    s.place_changed.store(true);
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

void save_main_window_place(ExitState& s) {
    // exchange clears the flag before writing. A second run of the sequence writes nothing unless
    // a move was recorded in between, and a failed write is not retried.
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

void set_app_bar_remover(ExitState& s, std::function<void()> remover) {
    std::lock_guard lock(s.remover_mutex);
    s.app_bar_remover = std::move(remover);
}

void remove_app_bars_once(ExitState& s) {
    std::function<void()> remover;
    {
        // Runs from the panic hook too, maybe on a thread that holds this lock already: only try it.
        std::unique_lock lock(s.remover_mutex, std::try_to_lock);
        if (!lock) return;
        remover = s.app_bar_remover;
    }
    // The remover is called after the lock is released.
    if (remover) remover();
}

void request_quit(App& app) {
    // The task captures app by reference, so app must outlive the posted task.
    post_to_main(app.loop, [&app] {
        run_exit_sequence(app.exit);
        request_exit(app.loop, 0);
    });
}

void quit_on_console_events(App& app, bool on) {
    platform::ConsoleHandler handler;
    if (on)
        handler = [&app](platform::ConsoleEvent) {
            CV_INFO("corvane_lib", "quitting on a console signal");
            request_quit(app);
            return true;
        };
    if (auto set = platform::set_console_ctrl_handler(std::move(handler)); !set)
        CV_WARN("corvane_lib", "cannot handle console signals: {}", set.error().text());
}

}  // namespace corvane::shell
