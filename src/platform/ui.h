// Windows of this program and the message loop of the threads that own them: window classes, creating
// and destroying windows, per-thread message queues (PostThreadMessage, GetMessage, PeekMessage,
// DispatchMessage), sent messages with a time-out (also to other programs' windows, as WM_GETICON and
// WM_CLOSE reach them), window timers (SetTimer), invalidation, moves, class icons, the cursor position
// and mouse-leave tracking. A window belongs to the thread that created it; its procedure runs there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/display_messages.h"
#include "platform/geometry.h"
#include "platform/monitors.h"

namespace corvane::platform {

using Wparam = std::uint64_t;
using Lparam = std::int64_t;
using Lresult = std::int64_t;
// HICON; 0 is none.
using Hicon = std::uint64_t;

using WndProc = Lresult (*)(Hwnd window, std::uint32_t message, Wparam wparam, Lparam lparam);

inline constexpr std::uint32_t wm_null = 0x0000;
inline constexpr std::uint32_t wm_create = 0x0001;
inline constexpr std::uint32_t wm_destroy = 0x0002;
inline constexpr std::uint32_t wm_activate = 0x0006;
inline constexpr std::uint32_t wm_paint = 0x000F;
inline constexpr std::uint32_t wm_close = 0x0010;
inline constexpr std::uint32_t wm_quit = 0x0012;
inline constexpr std::uint32_t wm_erasebkgnd = 0x0014;
inline constexpr std::uint32_t wm_windowposchanged = 0x0047;
inline constexpr std::uint32_t wm_geticon = 0x007F;
inline constexpr std::uint32_t wm_timer = 0x0113;
inline constexpr std::uint32_t wm_mouseactivate = 0x0021;
inline constexpr std::uint32_t wm_mousemove = 0x0200;
inline constexpr std::uint32_t wm_lbuttondown = 0x0201;
inline constexpr std::uint32_t wm_lbuttonup = 0x0202;
inline constexpr std::uint32_t wm_rbuttonup = 0x0205;
inline constexpr std::uint32_t wm_mouseleave = 0x02A3;
inline constexpr std::uint32_t wm_wtssession_change = 0x02B1;
inline constexpr std::uint32_t wm_dpichanged = 0x02E0;
inline constexpr std::uint32_t wm_user = 0x0400;
inline constexpr std::uint32_t wm_app = 0x8000;

inline constexpr std::uint32_t cs_dblclks = 0x0008;

inline constexpr std::uint32_t pm_noremove = 0x0000;
inline constexpr std::uint32_t pm_remove = 0x0001;

inline constexpr std::uint32_t smto_block = 0x0001;
inline constexpr std::uint32_t smto_abortifhung = 0x0002;

inline constexpr Wparam icon_small = 0;
inline constexpr Wparam icon_big = 1;
inline constexpr Wparam icon_small2 = 2;
inline constexpr int gclp_hicon = -14;
inline constexpr int gclp_hiconsm = -34;

inline constexpr std::uint32_t tme_leave = 0x00000002;

inline constexpr Lresult ma_noactivate = 3;

// WM_WTSSESSION_CHANGE codes (WM_POWERBROADCAST is in platform/power_status.h).
inline constexpr Wparam wts_session_lock = 7;
inline constexpr Wparam wts_session_unlock = 8;
inline constexpr std::uint32_t notify_for_this_session = 0;

inline constexpr std::uint32_t lwa_colorkey = 0x1;
inline constexpr std::uint32_t lwa_alpha = 0x2;

// Error codes these calls leave for get_last_error.
inline constexpr std::uint32_t error_invalid_window_handle = 1400;
inline constexpr std::uint32_t error_class_already_exists = 1410;
inline constexpr std::uint32_t error_cannot_find_wnd_class = 1407;
inline constexpr std::uint32_t error_invalid_thread_id = 1444;
inline constexpr std::uint32_t error_timeout = 1460;
inline constexpr std::uint32_t error_not_enough_quota = 1816;

// WNDCLASSEXW, as far as this program fills it.
struct WndClass {
    std::uint32_t style = 0;
    WndProc proc = nullptr;
    std::string className;
    bool arrowCursor = true;
};

// MSG.
struct Msg {
    Hwnd hwnd = 0;
    std::uint32_t message = 0;
    Wparam wParam = 0;
    Lparam lParam = 0;
};

// TRACKMOUSEEVENT.
struct TrackMouse {
    std::uint32_t flags = 0;
    Hwnd hwnd = 0;
    std::uint32_t hoverTime = 0;
};

// The error the last failing call of the calling thread left (GetLastError).
std::uint32_t get_last_error();
void set_last_error(std::uint32_t code);
// GetCurrentThreadId: never 0.
std::uint32_t get_current_thread_id();

// RegisterClassExW for this program's module; gives the class atom, 0 on failure (a class of that name
// exists already: error_class_already_exists).
std::uint16_t register_class(const WndClass& cls);
// CreateWindowExW of a top-level window of a registered class; the calling thread owns it. 0 on failure.
Hwnd create_window(std::uint32_t ex_style, std::string_view class_name, std::string_view title,
                   std::uint32_t style, int x, int y, int width, int height);
// CreateWindowExW with HWND_MESSAGE for parent: a message-only window of a registered class, which the
// calling thread owns. It is never shown, listed among the desktop's windows or sent broadcasts; what is
// posted to it reaches its procedure wherever the thread takes its messages, the modal loops of menus,
// moves, sizes and message boxes included. 0 on failure.
Hwnd create_message_window(std::string_view class_name);
// DestroyWindow: sends WM_DESTROY to the procedure, then the window is gone. Only the owning thread may
// destroy a window (others get access denied).
bool destroy_window(Hwnd window);
// DefWindowProcW: what Windows does by default (WM_CLOSE destroys the window, WM_PAINT validates it).
Lresult def_window_proc(Hwnd window, std::uint32_t message, Wparam wparam, Lparam lparam);

// PeekMessageW; with pm_noremove it only looks. Creates the calling thread's queue.
bool peek_message(Msg& msg, Hwnd window, std::uint32_t filter_min, std::uint32_t filter_max,
                  std::uint32_t remove);
// GetMessageW: waits on the platform clock for a posted message, a due timer or a needed paint; gives
// 0 for WM_QUIT, a positive value for any other message.
int get_message(Msg& msg, Hwnd window, std::uint32_t filter_min, std::uint32_t filter_max);
bool translate_message(const Msg& msg);
// DispatchMessageW: calls the window's procedure (WM_PAINT and WM_TIMER included).
Lresult dispatch_message(const Msg& msg);
bool post_message(Hwnd window, std::uint32_t message, Wparam wparam, Lparam lparam);
// Fails with error_invalid_thread_id when the thread has no queue (or has ended). The message is for no
// window: a modal loop that takes it dispatches it to no one and it is lost, so a thread that owns windows
// is asked through a window of its own instead (create_message_window).
bool post_thread_message(std::uint32_t thread_id, std::uint32_t message, Wparam wparam, Lparam lparam);
void post_quit_message(int exit_code);
// SendMessageW to a window of the calling thread: its procedure runs at once.
Lresult send_message(Hwnd window, std::uint32_t message, Wparam wparam, Lparam lparam);
// SendMessageTimeoutW: gives false (error_timeout) when the window does not answer in time or is hung
// and smto_abortifhung is set; `result` receives the answer.
bool send_message_timeout(Hwnd window, std::uint32_t message, Wparam wparam, Lparam lparam,
                          std::uint32_t flags, std::uint32_t timeout_ms, Lresult& result);

// SetTimer on a window of the calling thread: WM_TIMER with `id` every `elapse_ms`; setting it again
// restarts it. Gives the id, 0 on failure.
std::uint64_t set_timer(Hwnd window, std::uint64_t id, std::uint32_t elapse_ms);
bool kill_timer(Hwnd window, std::uint64_t id);

// InvalidateRect (null rectangle: the whole window); the window is painted when its thread's queue is
// empty.
bool invalidate_rect(Hwnd window, const RectL* rect, bool erase);
// MoveWindow of this program's window.
bool move_window(Hwnd window, int x, int y, int width, int height, bool repaint);

// GetClassLongPtrW with gclp_hicon or gclp_hiconsm: the class icons of any window; 0 when none.
std::uint64_t get_class_long_ptr(Hwnd window, int index);

// WTSRegisterSessionNotification: WM_WTSSESSION_CHANGE reaches the window from then on.
bool wts_register_session_notification(Hwnd window, std::uint32_t flags);
// SetLayeredWindowAttributes of a layered window of this program (lwa_alpha: constant alpha; lwa_colorkey:
// the pixels of that colour are left out).
bool set_layered_window_attributes(Hwnd window, std::uint32_t colour_key, std::uint8_t alpha, std::uint32_t flags);

// GetCursorPos.
bool get_cursor_pos(PointL& point);
// SetCursorPos: the cursor lands inside the clip rectangle and the screen.
bool set_cursor_pos(std::int32_t x, std::int32_t y);
// ClipCursor: holds the cursor inside `rect` (moving it in), or frees it with null.
bool clip_cursor(const RectL* rect);
// GetClipCursor: the clip rectangle, the bounds of the screen when the cursor is free.
bool get_clip_cursor(RectL& rect);
// TrackMouseEvent with tme_leave: WM_MOUSELEAVE is posted once the mouse leaves the window.
bool track_mouse_event(const TrackMouse& track);

// The signed low and high words of an lParam (GET_X_LPARAM, GET_Y_LPARAM).
inline std::int32_t x_of_lparam(Lparam lparam) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lparam & 0xFFFF));
}
inline std::int32_t y_of_lparam(Lparam lparam) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((lparam >> 16) & 0xFFFF));
}
inline Lparam make_lparam(std::int32_t x, std::int32_t y) {
    return static_cast<Lparam>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(x))) |
                               (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16));
}

// ---- the end of the session and the message filter -------------------------------------------------

// Sent to every top-level window when the session ends (log-off, shut-down, restart, or an installer
// closing the program): WM_QUERYENDSESSION asks first, and the end may still be cancelled after it;
// WM_ENDSESSION then says whether it ends (wParam TRUE) or was cancelled (FALSE). Once every window has
// answered WM_ENDSESSION TRUE the process may be ended at any moment.
inline constexpr std::uint32_t wm_queryendsession = 0x0011;
inline constexpr std::uint32_t wm_endsession = 0x0016;
// Their lParam flags.
inline constexpr Lparam endsession_closeapp = 0x00000001;
inline constexpr Lparam endsession_critical = 0x40000000;
inline constexpr Lparam endsession_logoff = 0x80000000;

// ShutdownBlockReasonCreate: while a window of the program has a reason, Windows shows it to a user whose
// log-off or shut-down waits for the program, who may still end the session anyway. Only the thread
// that created the window may set or destroy its reason (others get access denied).
bool shutdown_block_reason_create(Hwnd window, std::string_view reason);
// ShutdownBlockReasonDestroy.
bool shutdown_block_reason_destroy(Hwnd window);

inline constexpr std::uint32_t msgflt_reset = 0;
inline constexpr std::uint32_t msgflt_allow = 1;
inline constexpr std::uint32_t msgflt_disallow = 2;

// ChangeWindowMessageFilterEx(window, message, action, nullptr) on a window of this program: whether
// `message` from a program of lower integrity reaches it. A program running as administrator hears the
// messages of ordinary programs (the shell's broadcasts among them) from WM_USER on only when allowed.
bool change_window_message_filter_ex(Hwnd window, std::uint32_t message, std::uint32_t action);

}  // namespace corvane::platform
