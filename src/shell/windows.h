// What the shell needs of the window table and the page events, as operations the window host provides.
// Until a host is attached, the operations do nothing and report no window.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/monitors.h"  // Hwnd
#include "shell/window_table.h"

namespace corvane::shell {

struct WindowHost {
    std::function<bool(std::string_view label)> exists;
    std::function<bool(std::string_view label)> unminimize;
    std::function<bool(std::string_view label)> show;
    std::function<bool(std::string_view label)> focus;
    // Opens the window again after it was closed, and shows it to the user.
    std::function<bool(std::string_view label)> reopen;
    // The window as it is now (place, visible, minimised, maximised), none when it is not open.
    std::function<std::optional<WindowRecord>(std::string_view label)> read;
    // The outer frame in physical pixels.
    std::function<bool(std::string_view label, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height)>
        place;
    std::function<bool(std::string_view label)> maximize;
    std::function<bool(std::string_view label)> unmaximize;
    std::function<bool(std::string_view label)> minimize;
    std::function<bool(std::string_view label)> hide;
    std::function<bool(std::string_view label, bool on)> set_on_top;
    // Destroys the window.
    std::function<bool(std::string_view label)> close;
    // Sends an event with a JSON payload to the main window's pages.
    std::function<void(std::string_view name, std::string payload_json)> emit;
    // The window's own native window, which a dialog of its page belongs to; 0 when it is not open or
    // another program (a browser) shows its page.
    std::function<platform::Hwnd(std::string_view label)> native_window;
};

// The host attached to one program.
struct WindowHostSlot {
    mutable std::mutex mutex;
    WindowHost host;
};

void attach_window_host(WindowHostSlot& slot, WindowHost host);
WindowHost window_host(const WindowHostSlot& slot);

// Un-minimises, shows and focuses the main window, opening it again first when it was closed; each step
// runs even when the one before failed.
void show_main_window(const WindowHostSlot& slot);
// The native window of the window labelled `label` (see WindowHost::native_window); 0 without a host.
platform::Hwnd native_window(const WindowHostSlot& slot, std::string_view label);
// Sends an event to the pages (dropped without a host).
void emit_event(const WindowHostSlot& slot, std::string_view name, std::string payload_json);
// The "action-run" event {action, ok, error}; a failure is also logged, its paths removed.
void report_action_result(const WindowHostSlot& slot, std::string_view action, bool ok, std::string_view error);

}  // namespace corvane::shell
