// The exit sequence: what the program gives back and saves before it ends, in a fixed order. Subsystems
// fill their own steps; a step that is not set is skipped.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/event_loop.h"

namespace corvane::shell {

enum class ExitStep {
    revert_display_change,
    release_cursor_lock,
    release_physical_monitors,
    save_window_snapshots,
    save_main_window_place,
    stop_taskbars,
    stop_remote_server,
    stop_mcp_server,
    delete_run_marker,
};
inline constexpr int kExitStepCount = 9;

struct MainWindowPlace {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool maximized = false;
};

// The steps, the main window's place and the paths the exit writes to. Starts with the bodies of the
// main window's place and the run marker.
struct ExitState {
    std::mutex steps_mutex;
    std::array<std::function<void()>, kExitStepCount> steps;

    std::mutex paths_mutex;
    std::optional<std::string> place_path;
    std::optional<std::string> marker_path;

    std::mutex place_mutex;
    std::optional<MainWindowPlace> place;
    std::atomic<bool> place_changed{false};

    std::atomic<bool> session_ending{false};  // the end of the Windows session has asked for the quit

    // Once the exit has begun, the run takes no new work: later starts are turned away and work still
    // waiting for its turn is refused (begin_exit).
    std::mutex begin_mutex;
    bool begun = false;
    std::vector<std::function<void()>> on_begin;

    std::mutex remover_mutex;  // also guards the focus-session ender
    std::function<void()> app_bar_remover;
    std::function<void(const char* reason)> focus_session_ender;

    ExitState();
    ExitState(const ExitState&) = delete;
    ExitState& operator=(const ExitState&) = delete;
};

// Adds what refuses new work once the exit begins; runs it at once when the exit has begun already.
void on_exit_begin(ExitState& exit, std::function<void()> refuse);
// Marks the exit as begun, once, and runs what on_exit_begin added. Every way out calls it first: the
// exit sequence, the exit thread and the run's end.
void begin_exit(ExitState& exit);
// Runs `accept` unless the exit has begun, the exit kept from beginning meanwhile; gives whether it ran.
// For work that must either be taken whole before the exit or be turned away (a later start).
bool unless_exiting(ExitState& exit, const std::function<void()>& accept);

// Sets (or clears, with nullptr) the body of a step. The main window's place and the run marker have
// bodies from the start.
void set_exit_step(ExitState& exit, ExitStep step, std::function<void()> body);
// Begins the exit, then runs every step in order; none ends the sequence early. May run more than once.
void run_exit_sequence(ExitState& exit);
// Body of the exit thread: begins the exit, waits 600 ms, runs the sequence, flushes the log, asks the
// loop to end with 0.
void exit_app_thread(ExitState& exit, EventLoop& loop);

// ---- main window place ------------------------------------------------------------------------------

// Set once at start-up; later calls are ignored.
void set_main_window_place_path(ExitState& exit, std::string path);
void set_run_marker_path(ExitState& exit, std::string path);
// Records a move or resize of the main window and marks the place as changed.
void record_main_window_place(ExitState& exit, const MainWindowPlace& place);
// Writes main-window.json when the place changed since the last save.
void save_main_window_place(ExitState& exit);
// The JSON text written for a place.
std::string main_window_place_json(const MainWindowPlace& place);

// ---- app bars ---------------------------------------------------------------------------------------

// Set by the taskbars: gives the program's screen reservations back; must only try its locks.
void set_app_bar_remover(ExitState& exit, std::function<void()> remover);
void remove_app_bars_once(ExitState& exit);

struct App;

// Quits as the tray's Quit does: the sequence runs on the main thread, then the loop ends with 0 (and
// its exit event runs the sequence again).
void request_quit(App& app);

// With `on`, Ctrl+C and another program's request to end the process quit as the tray's Quit does (the
// sequence runs on the main thread, then the loop ends with 0); without, the default handling is back.
void quit_on_console_events(App& app, bool on);

}  // namespace corvane::shell
