// WinEvent hooks on Windows: SetWinEventHook over every process and thread, UnhookWinEvent. One callback
// of this file receives the events of every hook and calls the program's procedure of that hook; out of
// context, Windows calls it on the installing thread from inside its message loop.
#include "platform/win_events.h"

#include "platform/win32/win.h"

#include <map>
#include <mutex>

namespace corvane::platform {
namespace {

struct Hooks {
    std::mutex mutex;
    std::map<WinEventHook, WinEventProc> procs;
};

Hooks& hooks() {
    static auto* h = new Hooks;
    return *h;
}

WinEventHook id_of(HWINEVENTHOOK h) {
    return static_cast<WinEventHook>(reinterpret_cast<std::uintptr_t>(h));
}

void CALLBACK on_event(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG object_id, LONG child_id, DWORD thread_id,
                       DWORD time_ms) {
    WinEventProc proc = nullptr;
    {
        std::lock_guard lock(hooks().mutex);
        auto it = hooks().procs.find(id_of(hook));
        if (it != hooks().procs.end()) proc = it->second;
    }
    if (proc)
        proc(id_of(hook), event, static_cast<Hwnd>(reinterpret_cast<std::intptr_t>(hwnd)), object_id, child_id,
             thread_id, time_ms);
}

}  // namespace

WinEventHook set_win_event_hook(std::uint32_t event_min, std::uint32_t event_max, WinEventProc proc, std::uint32_t flags) {
    if (!proc) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Out of context, no event of the new hook arrives before this thread looks at its messages again,
    // which is after its procedure is in the table.
    HWINEVENTHOOK h = ::SetWinEventHook(event_min, event_max, nullptr, on_event, 0, 0, flags & ~WINEVENT_INCONTEXT);
    if (!h) return 0;
    std::lock_guard lock(hooks().mutex);
    hooks().procs[id_of(h)] = proc;
    return id_of(h);
}

bool unhook_win_event(WinEventHook hook) {
    if (!::UnhookWinEvent(reinterpret_cast<HWINEVENTHOOK>(static_cast<std::uintptr_t>(hook)))) return false;
    std::lock_guard lock(hooks().mutex);
    hooks().procs.erase(hook);
    return true;
}

}  // namespace corvane::platform
