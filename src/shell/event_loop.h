// The main thread's event loop: work posted from any thread runs on the main thread in order, until an
// exit is requested; then the exit event is delivered and the loop gives the exit code.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace corvane::shell {

enum class RunEvent { ready, exit };

struct EventLoop {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    std::optional<int> exit_code;
    bool ended = false;  // the exit event has been handled
};

void post_to_main(EventLoop& loop, std::function<void()> work);
// Ends the loop after the work already posted; the first request's code wins.
void request_exit(EventLoop& loop, int code);
// Runs on the calling (main) thread until request_exit; calls `on_run_event` with ready once at the start
// and with exit at the end; gives the requested code.
int run_event_loop(EventLoop& loop, const std::function<void(RunEvent)>& on_run_event);
// Waits on another thread until the loop has ended and its exit event has been handled; at once when
// that is done already. Never returns when the loop never runs or never ends.
void wait_for_loop_end(EventLoop& loop);

}  // namespace corvane::shell
