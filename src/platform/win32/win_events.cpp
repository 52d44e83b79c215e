// WinEvent hooks (SetWinEventHook, UnhookWinEvent).
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
#include "platform/win_events.h"

#include "platform/win32/win.h"

namespace corvane::platform {

WinEventHook set_win_event_hook(std::uint32_t, std::uint32_t, WinEventProc, std::uint32_t) {
    ::SetLastError(win32::kNotImplemented);
    return 0;
}
bool unhook_win_event(WinEventHook) { return false; }

}  // namespace corvane::platform
