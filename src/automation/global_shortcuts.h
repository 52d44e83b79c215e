// The global-shortcut facility: hotkey texts read as key combinations, and system-wide registrations of
// this program, each with a handler told of presses and releases. Registrations belong to one hidden
// window that lives on the main thread: a call from another thread is handed to the main thread and
// waits there for its answer, a call on the main thread runs at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/hotkeys.h"
#include "result.h"

namespace corvane::automation {

struct Shortcut {
    std::uint32_t modifiers = 0;  // MOD_ALT, MOD_CONTROL, MOD_SHIFT, MOD_WIN
    std::uint32_t vk = 0;
    bool operator==(const Shortcut&) const = default;
};

// Reads a hotkey text: modifiers (ctrl, control, alt, option, shift, super, cmd, command, meta and the
// cmdorctrl forms, any case) then one key: a letter, a digit, F1 to F24, an arrow (Left, Up, Right, Down),
// Space, Enter, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown, Escape, Minus, Equal,
// BracketLeft, BracketRight, Semicolon, Quote, Comma, Period, Slash, Backslash, Backquote, Numpad0 to
// Numpad9, NumpadAdd, NumpadSubtract, NumpadMultiply, NumpadDivide, NumpadDecimal. Fails with a text
// holding "unknown" for any other name, and for an empty part.
[[nodiscard]] Result<Shortcut> parse_shortcut(std::string_view text);

enum class ShortcutEvent { pressed, released };
using ShortcutHandler = std::function<void(ShortcutEvent)>;

struct GlobalShortcuts {
    // Hands work to the main thread's event loop; empty: every call runs on the calling thread.
    std::function<void(std::function<void()>)> post_to_main;
    std::thread::id main_thread;

    // The hidden window and its registrations by id; used on the main thread only.
    platform::Hwnd window = 0;
    int next_id = 1;
    struct Registration {
        Shortcut shortcut;
        ShortcutHandler handler;
    };
    std::map<int, Registration> registered;
    std::mutex registered_mutex;  // for the window procedure, which looks up a handler

    // Calls waiting for the main thread.
    std::mutex calls_mutex;
    std::condition_variable calls_cv;
    std::deque<std::function<void()>> calls;
    bool main_gone = false;  // under calls_mutex: the event loop has ended
};

// Creates the facility with its hidden window; `post_to_main` may be empty (see above).
std::shared_ptr<GlobalShortcuts> make_global_shortcuts(std::function<void(std::function<void()>)> post_to_main,
                                                       std::thread::id main_thread);
// Releases every registration and the window.
void close_global_shortcuts(GlobalShortcuts& facility);

// RegisterHotKey for the combination; a failure gives "Cannot register the hotkey: " and the system's
// text, e.g. "Hot key is already registered. (os error 1409)". `handler` may be empty.
[[nodiscard]] Status register_shortcut(GlobalShortcuts& facility, Shortcut shortcut, ShortcutHandler handler);
// Whether this program holds the combination.
bool is_shortcut_registered(GlobalShortcuts& facility, Shortcut shortcut);
[[nodiscard]] Status unregister_shortcut(GlobalShortcuts& facility, Shortcut shortcut);
// Releases every registration; the first failure is given after trying them all, and a registration
// that could not be released stays.
[[nodiscard]] Status unregister_all_shortcuts(GlobalShortcuts& facility);

// The main thread's event loop has ended: the calls waiting for it and every later call run on their
// own threads, so that a page command still under way at exit cannot wait forever.
void stop_serving_main_thread(GlobalShortcuts& facility);

// Runs the calls other threads handed to the main thread; on the main thread only.
void serve_main_thread_calls(GlobalShortcuts& facility);
// Locks `mutex` on the main thread while still serving handed-over calls, so that a thread that holds
// it and waits for the main thread can finish; elsewhere a plain lock.
std::unique_lock<std::mutex> lock_serving(GlobalShortcuts& facility, std::mutex& mutex);

}  // namespace corvane::automation
