// Console events on the host: SIGINT is Ctrl+C and SIGTERM the request of another program to end
// (CTRL_BREAK_EVENT, the console event that such a request is sent as). A signal handler may do almost
// nothing, so it only writes the signal into a pipe; a watcher thread reads it and runs the handler.
#include "platform/console_ctrl.h"

#include "platform/console_handler_slot.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

namespace corvane::platform {
namespace {

struct Console {
    ConsoleHandlerSlot slot;
    bool watching = false;  // guarded by the slot's `mutex`
};

// Never destroyed: the watcher thread and a late signal may still use it while the process ends.
Console& console() {
    static Console* c = new Console;
    return *c;
}

int pipe_fds[2] = {-1, -1};

void on_signal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    (void)!::write(pipe_fds[1], &byte, 1);
    errno = saved;
}

void set_action(void (*action)(int)) {
    struct sigaction sa {};
    sa.sa_handler = action;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

void watch() {
    for (;;) {
        unsigned char sig = 0;
        const ssize_t n = ::read(pipe_fds[0], &sig, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        const ConsoleEvent event = sig == SIGINT ? ConsoleEvent::ctrl_c : ConsoleEvent::ctrl_break;
        if (run_console_handler(console().slot, event)) continue;
        // Not handled: the default handling, which ends the process.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
}

}  // namespace

OsStatus set_console_ctrl_handler(ConsoleHandler handler) {
    Console& c = console();
    // A handler being replaced or removed has finished running when this returns, so whatever it reaches
    // may go away afterwards.
    std::lock_guard calling(c.slot.calling);
    std::lock_guard lock(c.slot.mutex);
    if (!handler) {
        c.slot.handler = nullptr;
        set_action(SIG_DFL);
        return {};
    }
    if (!c.watching) {
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return os_fail(win_error::invalid_handle);
        // Lives as long as the process: it only waits on the pipe.
        std::thread(watch).detach();
        c.watching = true;
    }
    c.slot.handler = std::move(handler);
    set_action(on_signal);
    return {};
}

}  // namespace corvane::platform
