// The end of the session and User Interface Privilege Isolation on the simulated desk: the system's
// WM_QUERYENDSESSION and WM_ENDSESSION sent to this program's windows on their own threads, the shutdown
// block reasons the windows register meanwhile, and the shell's broadcasts that reach a program running
// as administrator only through its windows' message filters.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/sim/desk.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/ui_state.h"
#include "platform/sim/world.h"
#include "platform/ui.h"

namespace corvane::platform {

namespace sim {
namespace {

struct SentAnswer {
    bool running = false;
    bool done = false;
    Lresult result = 0;
};

// SendMessage as the system sends: the message waits in the owning thread's queue until its next
// GetMessage or PeekMessage runs the procedure, and the sender waits for the answer. None when the
// window or its thread goes before answering, or no answer comes in `real_timeout`.
std::optional<Lresult> send_and_wait(Hwnd window, std::uint32_t message, Wparam wparam, Lparam lparam,
                                     std::chrono::milliseconds real_timeout) {
    Ui& u = ui();
    auto answer = std::make_shared<SentAnswer>();
    std::uint32_t tid = 0;
    WndProc proc = nullptr;
    {
        std::lock_guard lock(u.m);
        auto w = u.windows.find(window);
        if (w == u.windows.end()) return std::nullopt;
        tid = w->second.tid;
        proc = w->second.proc;
        if (tid != self_thread_id()) {
            auto q = u.queues.find(tid);
            if (q == u.queues.end()) return std::nullopt;
            q->second->sent.push_back([window, message, wparam, lparam, proc, answer] {
                Ui& u = ui();
                {
                    std::lock_guard lock(u.m);
                    if (!u.windows.contains(window)) {
                        answer->done = true;
                        u.cv.notify_all();
                        return;
                    }
                    answer->running = true;
                }
                const Lresult result = proc(window, message, wparam, lparam);
                std::lock_guard lock(u.m);
                answer->result = result;
                answer->done = true;
                u.cv.notify_all();
            });
            signal_queue(u, *q->second);
        }
    }
    if (tid == self_thread_id()) return proc(window, message, wparam, lparam);
    wake_clock_waiters();
    std::unique_lock lock(u.m);
    (void)u.cv.wait_for(lock, real_timeout, [&] {
        return answer->done || (!answer->running && (!u.windows.contains(window) || !u.queues.contains(tid)));
    });
    if (!answer->done || !answer->running) return std::nullopt;
    return answer->result;
}

UiWindow* window_of_this_program(Ui& u, Hwnd window) {
    auto it = u.windows.find(window);
    return it == u.windows.end() ? nullptr : &it->second;
}

// A window handle that is not this program's: another program's window, or none at all.
std::uint32_t not_own_error(Hwnd window) {
    auto lock = lock_world();
    return find_window(desk(), window) ? win_error::access_denied : error_invalid_window_handle;
}

bool take_ui_fault(std::string_view op) {
    auto lock = lock_world();
    if (auto code = take_fault(desk(), op, "", {})) {
        set_last_error(static_cast<std::uint32_t>(*code));
        return true;
    }
    return false;
}

}  // namespace

SessionEndResult end_session(const SessionEnd& how, std::chrono::milliseconds real_timeout) {
    std::vector<Hwnd> windows;
    {
        Ui& u = ui();
        std::lock_guard lock(u.m);
        // Message-only windows are not top-level windows and hear nothing of the session.
        for (const auto& [hwnd, w] : u.windows)
            if (!w.messageOnly) windows.push_back(hwnd);
    }
    SessionEndResult out;
    std::vector<Hwnd> agreed;
    for (Hwnd h : windows) {
        const auto answer = send_and_wait(h, wm_queryendsession, 0, how.flags, real_timeout);
        if (!answer) {
            Ui& u = ui();
            std::lock_guard lock(u.m);
            if (u.windows.contains(h)) out.unanswered.push_back(h);
            continue;
        }
        if (*answer == 0) {
            // The system asks no further once a window says no.
            out.refused = h;
            break;
        }
        agreed.push_back(h);
    }
    out.ended = !out.refused && !how.cancel;
    for (Hwnd h : agreed)
        if (!send_and_wait(h, wm_endsession, out.ended ? 1 : 0, how.flags, real_timeout)) {
            Ui& u = ui();
            std::lock_guard lock(u.m);
            if (u.windows.contains(h)) out.unanswered.push_back(h);
        }
    return out;
}

std::optional<std::string> shutdown_block_reason(Hwnd window) {
    Ui& u = ui();
    std::lock_guard lock(u.m);
    UiWindow* w = window_of_this_program(u, window);
    return w ? w->blockReason : std::nullopt;
}

std::size_t post_from_shell(std::uint32_t message, Wparam wparam, Lparam lparam) {
    std::size_t reached = 0;
    {
        auto world_lock = lock_world();
        const bool elevated = desk().options.elevated;
        Ui& u = ui();
        std::lock_guard lock(u.m);
        for (auto& [hwnd, w] : u.windows) {
            if (w.messageOnly) continue;
            if (elevated && message >= wm_user && !w.allowedMessages.contains(message)) continue;
            if (post_to_own(u, hwnd, message, wparam, lparam)) ++reached;
        }
    }
    wake_clock_waiters();
    return reached;
}

}  // namespace sim

using namespace sim;

namespace {

// The reason lives on a window of the calling thread, as Windows keeps it; another thread's window is
// refused, and a window of another program (or none) fails as the real calls do.
bool set_block_reason(Hwnd window, std::optional<std::string> reason) {
    Ui& u = ui();
    {
        std::lock_guard lock(u.m);
        if (UiWindow* w = window_of_this_program(u, window)) {
            if (w->tid != self_thread_id()) {
                set_last_error(win_error::access_denied);
                return false;
            }
            w->blockReason = std::move(reason);
            return true;
        }
    }
    set_last_error(not_own_error(window));
    return false;
}

}  // namespace

bool shutdown_block_reason_create(Hwnd window, std::string_view reason) {
    if (take_ui_fault("shutdownBlockReasonCreate")) return false;
    return set_block_reason(window, std::string(reason));
}

bool shutdown_block_reason_destroy(Hwnd window) {
    if (take_ui_fault("shutdownBlockReasonDestroy")) return false;
    return set_block_reason(window, std::nullopt);
}

bool change_window_message_filter_ex(Hwnd window, std::uint32_t message, std::uint32_t action) {
    if (take_ui_fault("changeWindowMessageFilterEx")) return false;
    if (action != msgflt_allow && action != msgflt_disallow && action != msgflt_reset) {
        set_last_error(win_error::invalid_parameter);
        return false;
    }
    Ui& u = ui();
    {
        std::lock_guard lock(u.m);
        if (UiWindow* w = window_of_this_program(u, window)) {
            if (action == msgflt_allow)
                w->allowedMessages.insert(message);
            else if (action == msgflt_disallow)
                w->allowedMessages.erase(message);
            else
                w->allowedMessages.clear();
            return true;
        }
    }
    set_last_error(not_own_error(window));
    return false;
}

}  // namespace corvane::platform
