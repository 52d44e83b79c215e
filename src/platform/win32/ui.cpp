// This program's windows and message loops on Windows: RegisterClassExW (the program's procedure kept in
// the class's extra bytes and called from one common procedure), CreateWindowExW (HWND_MESSAGE for a
// message-only window), DestroyWindow, DefWindowProcW, PeekMessageW, GetMessageW, TranslateMessage,
// DispatchMessageW, PostMessageW, PostThreadMessageW, PostQuitMessage, SendMessageW, SendMessageTimeoutW,
// SetTimer, KillTimer, InvalidateRect, MoveWindow, GetClassLongPtrW, WTSRegisterSessionNotification,
// SetLayeredWindowAttributes, GetCursorPos, SetCursorPos, ClipCursor, GetClipCursor and TrackMouseEvent.
#include "platform/ui.h"

#include "platform/win32/gdi_handles.h"
#include "platform/win32/program_icon.h"
#include "platform/win32/win.h"

#include <wtsapi32.h>

#include <map>
#include <mutex>

namespace corvane::platform {
namespace {

// Maps the atom of each class made by register_class to the program's procedure for it. Windows of
// any thread look it up, so every access takes the mutex.
struct Classes {
    std::mutex mutex;
    std::map<ATOM, WndProc> procs;
};

Classes& classes() {
    // Allocated once and never deleted, so the map is never destroyed and stays usable by messages
    // handled while static objects are torn down at exit.
    static auto* c = new Classes;
    return *c;
}

using win32::hwnd_of;
using win32::window_id;

// Every class of this program has this procedure; it calls the program's own for the class.
LRESULT CALLBACK common_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    WndProc proc = nullptr;
    {
        // GCW_ATOM gives the class of hwnd, which keys the map. When no procedure is found,
        // DefWindowProcW answers.
        const auto atom = static_cast<ATOM>(::GetClassWord(hwnd, GCW_ATOM));
        std::lock_guard lock(classes().mutex);
        if (auto it = classes().procs.find(atom); it != classes().procs.end()) proc = it->second;
    }
    // The lock is already released here. A procedure that registers a class or creates a window
    // sends messages back through common_proc, which would otherwise wait on a std::mutex its own
    // thread holds.
    if (!proc) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    return proc(window_id(hwnd), message, wparam, lparam);
}

// Only the window, the message and both parameters cross between MSG and Msg. to_msg leaves time
// and pt zero.
void from_msg(const MSG& m, Msg& out) {
    out.hwnd = window_id(m.hwnd);
    out.message = m.message;
    out.wParam = m.wParam;
    out.lParam = m.lParam;
}

MSG to_msg(const Msg& m) {
    MSG out{};
    out.hwnd = hwnd_of(m.hwnd);
    out.message = m.message;
    out.wParam = m.wParam;
    out.lParam = m.lParam;
    return out;
}

}  // namespace

std::uint32_t get_last_error() {
    return ::GetLastError();
}

void set_last_error(std::uint32_t code) {
    ::SetLastError(code);
}

std::uint32_t get_current_thread_id() {
    return ::GetCurrentThreadId();
}

// Every class gets common_proc as its procedure and the program's icons, and cls.proc is reached
// through the atom. name holds the wide class name until RegisterClassExW has read it.
std::uint16_t register_class(const WndClass& cls) {
    const std::wstring name = win32::wide(cls.className);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = cls.style;
    wc.lpfnWndProc = common_proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = cls.arrowCursor ? ::LoadCursorW(nullptr, IDC_ARROW) : nullptr;
    wc.hIcon = win32::program_icon(false);
    wc.hIconSm = win32::program_icon(true);
    wc.lpszClassName = name.c_str();
    // The lock spans registration and insertion, so no lookup finds the new atom without its
    // procedure. When RegisterClassExW fails, for example for a name already registered, it
    // returns 0, nothing is stored and 0 is returned.
    std::lock_guard lock(classes().mutex);
    const ATOM atom = ::RegisterClassExW(&wc);
    if (atom != 0) classes().procs[atom] = cls.proc;
    return atom;
}

// No parent, menu or creation data. When creation fails, the null HWND is what goes to window_id.
Hwnd create_window(std::uint32_t ex_style, std::string_view class_name, std::string_view title, std::uint32_t style,
                   int x, int y, int width, int height) {
    HWND h = ::CreateWindowExW(ex_style, win32::wide(class_name).c_str(), win32::wide(title).c_str(), style, x, y,
                               width, height, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    return window_id(h);
}

// HWND_MESSAGE as parent makes a message-only window: it is never shown but still receives posted
// and sent messages.
Hwnd create_message_window(std::string_view class_name) {
    HWND h = ::CreateWindowExW(0, win32::wide(class_name).c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               ::GetModuleHandleW(nullptr), nullptr);
    return window_id(h);
}

bool destroy_window(Hwnd window) {
    return ::DestroyWindow(hwnd_of(window)) != 0;
}

Lresult def_window_proc(Hwnd window, std::uint32_t message, Wparam wparam, Lparam lparam) {
    return ::DefWindowProcW(hwnd_of(window), message, wparam, lparam);
}

bool peek_message(Msg& msg, Hwnd window, std::uint32_t filter_min, std::uint32_t filter_max, std::uint32_t remove) {
    MSG m{};
    if (!::PeekMessageW(&m, hwnd_of(window), filter_min, filter_max, remove)) return false;
    from_msg(m, msg);
    return true;
}

// GetMessageW gives a positive value for a message, 0 for WM_QUIT and -1 on failure. msg is filled
// only in the first case, and the raw value is returned so the three cases can be told apart.
int get_message(Msg& msg, Hwnd window, std::uint32_t filter_min, std::uint32_t filter_max) {
    MSG m{};
    const BOOL r = ::GetMessageW(&m, hwnd_of(window), filter_min, filter_max);
    if (r > 0) from_msg(m, msg);
    return r;
}

// TranslateMessage posts character messages made from key messages, and returns nonzero only when
// it translated one.
bool translate_message(const Msg& msg) {
    const MSG m = to_msg(msg);
    return ::TranslateMessage(&m) != 0;
}

Lresult dispatch_message(const Msg& msg) {
    const MSG m = to_msg(msg);
    return ::DispatchMessageW(&m);
}

bool post_message(Hwnd window, std::uint32_t message, Wparam wparam, Lparam lparam) {
    return ::PostMessageW(hwnd_of(window), message, wparam, lparam) != 0;
}

// The target thread needs a message queue, or the post fails.
bool post_thread_message(std::uint32_t thread_id, std::uint32_t message, Wparam wparam, Lparam lparam) {
    return ::PostThreadMessageW(thread_id, message, wparam, lparam) != 0;
}

void post_quit_message(int exit_code) {
    ::PostQuitMessage(exit_code);
}

Lresult send_message(Hwnd window, std::uint32_t message, Wparam wparam, Lparam lparam) {
    return ::SendMessageW(hwnd_of(window), message, wparam, lparam);
}

// result is assigned even when the call fails or times out, so the return value has to be checked
// before result is used.
bool send_message_timeout(Hwnd window, std::uint32_t message, Wparam wparam, Lparam lparam, std::uint32_t flags,
                          std::uint32_t timeout_ms, Lresult& result) {
    DWORD_PTR answer = 0;
    const LRESULT ok = ::SendMessageTimeoutW(hwnd_of(window), message, wparam, lparam, flags, timeout_ms, &answer);
    result = static_cast<Lresult>(answer);
    return ok != 0;
}

// With no callback, each elapse posts WM_TIMER to window. The return is the timer's id, or 0 on
// failure, and the same window and id replace an existing timer.
std::uint64_t set_timer(Hwnd window, std::uint64_t id, std::uint32_t elapse_ms) {
    return ::SetTimer(hwnd_of(window), id, elapse_ms, nullptr);
}

bool kill_timer(Hwnd window, std::uint64_t id) {
    return ::KillTimer(hwnd_of(window), id) != 0;
}

// A null rect marks the whole client area. erase asks for the background to be erased before
// painting.
bool invalidate_rect(Hwnd window, const RectL* rect, bool erase) {
    RECT r{};
    if (rect) r = RECT{rect->left, rect->top, rect->right, rect->bottom};
    return ::InvalidateRect(hwnd_of(window), rect ? &r : nullptr, erase) != 0;
}

bool move_window(Hwnd window, int x, int y, int width, int height, bool repaint) {
    return ::MoveWindow(hwnd_of(window), x, y, width, height, repaint) != 0;
}

// LONG_PTR is signed, so a negative class value comes back as a large unsigned number.
std::uint64_t get_class_long_ptr(Hwnd window, int index) {
    return static_cast<std::uint64_t>(::GetClassLongPtrW(hwnd_of(window), index));
}

// The window then receives WM_WTSSESSION_CHANGE, and flags choose between this session and all
// sessions.
bool wts_register_session_notification(Hwnd window, std::uint32_t flags) {
    return ::WTSRegisterSessionNotification(hwnd_of(window), flags) != 0;
}

bool set_layered_window_attributes(Hwnd window, std::uint32_t colour_key, std::uint8_t alpha, std::uint32_t flags) {
    return ::SetLayeredWindowAttributes(hwnd_of(window), colour_key, alpha, flags) != 0;
}

bool get_cursor_pos(PointL& point) {
    POINT p{};
    if (!::GetCursorPos(&p)) return false;
    point = PointL{p.x, p.y};
    return true;
}

bool set_cursor_pos(std::int32_t x, std::int32_t y) {
    return ::SetCursorPos(x, y) != 0;
}

// A null rect lets the cursor move anywhere again.
bool clip_cursor(const RectL* rect) {
    if (!rect) return ::ClipCursor(nullptr) != 0;
    const RECT r{rect->left, rect->top, rect->right, rect->bottom};
    return ::ClipCursor(&r) != 0;
}

bool get_clip_cursor(RectL& rect) {
    RECT r{};
    if (!::GetClipCursor(&r)) return false;
    rect = RectL{r.left, r.top, r.right, r.bottom};
    return true;
}

// With TME_LEAVE or TME_HOVER in flags, the window later receives WM_MOUSELEAVE or WM_MOUSEHOVER.
// hoverTime sets the hover delay.
bool track_mouse_event(const TrackMouse& track) {
    TRACKMOUSEEVENT t{};
    t.cbSize = sizeof t;
    t.dwFlags = track.flags;
    t.hwndTrack = hwnd_of(track.hwnd);
    t.dwHoverTime = track.hoverTime;
    return ::TrackMouseEvent(&t) != 0;
}

// ---- the end of the session and the message filter: ShutdownBlockReasonCreate and -Destroy,
// ChangeWindowMessageFilterEx.

bool shutdown_block_reason_create(Hwnd window, std::string_view reason) {
    // The reason text is shown to the user while the end of the session waits on this window.
    return ::ShutdownBlockReasonCreate(hwnd_of(window), win32::wide(reason).c_str()) != 0;
}

bool shutdown_block_reason_destroy(Hwnd window) {
    return ::ShutdownBlockReasonDestroy(hwnd_of(window)) != 0;
}

// The null CHANGEFILTERSTRUCT means the extended result of the change is not asked for. action
// applies to message for this window only.
bool change_window_message_filter_ex(Hwnd window, std::uint32_t message, std::uint32_t action) {
    return ::ChangeWindowMessageFilterEx(hwnd_of(window), message, action, nullptr) != 0;
}

}  // namespace corvane::platform
