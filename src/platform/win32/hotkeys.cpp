// System-wide hotkeys (RegisterHotKey, UnregisterHotKey) on a hidden message-only window.
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
#include "platform/hotkeys.h"

#include "platform/win32/win.h"

namespace corvane::platform {

Hwnd create_hotkey_window(HotkeyWindowProc) { return 0; }
void destroy_hotkey_window(Hwnd) {}
WinCall register_hot_key(Hwnd, int, std::uint32_t, std::uint32_t) { return WinCall{false, win32::kNotImplemented}; }
WinCall unregister_hot_key(Hwnd, int) { return WinCall{false, win32::kNotImplemented}; }

}  // namespace corvane::platform
