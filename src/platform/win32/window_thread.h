// A hidden window of the platform's own on a thread of its own that runs the thread's message loop:
// what receives the broadcasts of the display listener and owns the hotkeys. Work is handed to the
// thread with `call`, which waits for it (SendMessageW), so calls that Windows ties to a window's thread
// (RegisterHotKey) run there.
#pragma once

#include "platform/win32/win.h"

#include <functional>
#include <optional>
#include <thread>

namespace corvane::platform::win32 {

class WindowThread {
public:
    // Sees every message of the window on its thread; none lets DefWindowProcW answer.
    using Proc = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

    WindowThread() = default;
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;
    ~WindowThread() { stop(); }

    // Starts the thread and creates the window of class `class_name` (registered once per process):
    // a message-only window, or a hidden top-level one, which alone receives broadcasts. Gives the
    // error of the failed step (RegisterClassExW, CreateWindowExW) or 0.
    DWORD start(const wchar_t* class_name, bool message_only, Proc proc);
    // Runs `work` on the window's thread and returns once it has run (at once on that thread).
    void call(const std::function<void()>& work);
    // Destroys the window, ends the loop and joins the thread; nothing when it is not running.
    void stop();

    HWND window() const { return window_; }

private:
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    void run(const wchar_t* class_name, bool message_only, DWORD& error, HANDLE created);

    Proc proc_;
    std::thread thread_;
    HWND window_ = nullptr;
};

}  // namespace corvane::platform::win32
