// The platform's hidden windows on threads of their own: RegisterClassExW, CreateWindowExW (HWND_MESSAGE
// for a message-only window), GetMessageW and DispatchMessageW, SendMessageW for the handed-over calls,
// DestroyWindow and PostQuitMessage at the end.
#include "platform/win32/window_thread.h"

namespace corvane::platform::win32 {
namespace {

// Carries a call over to the window's thread; lParam points at the work.
constexpr UINT kCallMessage = WM_APP + 0x3A0;
// Ends the thread from another one: the window is destroyed on its own thread.
constexpr UINT kStopMessage = WM_APP + 0x3A1;

}  // namespace

LRESULT CALLBACK WindowThread::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WindowThread*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
        if (message == kCallMessage) {
            (*reinterpret_cast<const std::function<void()>*>(lparam))();
            return 0;
        }
        if (message == kStopMessage) {
            ::DestroyWindow(hwnd);
            return 0;
        }
        if (self->proc_)
            if (auto answer = self->proc_(hwnd, message, wparam, lparam)) return *answer;
        if (message == WM_DESTROY) {
            ::PostQuitMessage(0);
            return 0;
        }
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

void WindowThread::run(const wchar_t* class_name, bool message_only, DWORD& error, HANDLE created) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name;
    if (::RegisterClassExW(&wc) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        error = ::GetLastError();
        ::SetEvent(created);
        return;
    }
    window_ = ::CreateWindowExW(message_only ? 0 : WS_EX_TOOLWINDOW, class_name, class_name, WS_POPUP, 0, 0, 0, 0,
                                message_only ? HWND_MESSAGE : nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    error = window_ ? 0 : ::GetLastError();
    ::SetEvent(created);
    if (!window_) return;
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

DWORD WindowThread::start(const wchar_t* class_name, bool message_only, Proc proc) {
    if (thread_.joinable()) return 0;
    proc_ = std::move(proc);
    Handle created(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!created.valid()) return ::GetLastError();
    DWORD error = 0;
    thread_ = std::thread([this, class_name, message_only, &error, event = created.get()] {
        run(class_name, message_only, error, event);
    });
    ::WaitForSingleObject(created.get(), INFINITE);
    if (error != 0) {
        thread_.join();
        window_ = nullptr;
    }
    return error;
}

void WindowThread::call(const std::function<void()>& work) {
    ::SendMessageW(window_, kCallMessage, 0, reinterpret_cast<LPARAM>(&work));
}

void WindowThread::stop() {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Only the window's own procedure could get here; the loop ends after it returns.
        ::DestroyWindow(window_);
        thread_.detach();
    } else {
        ::PostMessageW(window_, kStopMessage, 0, 0);
        thread_.join();
    }
    window_ = nullptr;
}

}  // namespace corvane::platform::win32
