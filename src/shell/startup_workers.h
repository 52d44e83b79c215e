// The long-lived workers of a start, in the order they start: one row per worker with its thread name, its
// log target and what its failure line calls it. A row may also be a step of the start itself (no thread)
// that must run at its place between two workers.
#pragma once

#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "result.h"
#include "shell/thread_census.h"

namespace corvane::shell {

struct App;

struct WorkerRow {
    std::string_view name;    // the thread's name; for a step, what the debug line calls it
    std::string_view target;  // log target of the failure line
    std::string_view what;    // "foreground hook thread": the failure line is "cannot start the {what}: {e}"
    // The thread's work; it returns when the stop token asks it to. Empty for a step.
    std::function<void(std::stop_token)> body;
    // A step run on the calling thread at this place instead of a thread.
    std::function<void()> step;
};

// Runs the rows in order: a step is run, a worker started on a thread of its own (kept in `threads`,
// debug "started the {name} thread"). A thread that cannot be created gives its row's error line and the
// next row goes on.
void start_worker_rows(std::span<const WorkerRow> rows, std::stop_token stop, const ThreadSpawner& spawn,
                       std::vector<std::thread>& threads);

// The rows of this program, in their start order (after the tray, before the start's own command line).
std::vector<WorkerRow> startup_worker_rows(App& app);

// Starts "update-temp-cleanup" among the start's workers, before the stores are read; a thread that cannot
// be made is a warning and the start goes on.
void start_update_temp_cleanup(App& app);

// A thread without a name (counted in the census as `count_as`) whose creation the start cannot do
// without: a failure is a panic ("failed to spawn thread: {e}").
std::thread spawn_unnamed_or_panic(const CensusPtr& census, std::string_view count_as, std::function<void()> body);

}  // namespace corvane::shell
