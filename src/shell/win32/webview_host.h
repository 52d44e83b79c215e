// The windows of the Windows build in WebView2 when its runtime is installed: a thread of its own (a
// single-threaded apartment with a message loop) keeps one window with a view for every window of the
// stand-in's table, the native window following the record and the record following what the user does
// (moves, sizes, minimises, activates, closes). The views take their pages from the program itself (the
// stand-in's page reads, with the same keys and answers as over loopback); commands and event streams
// go to the stand-in's loopback address under its checks. A view may leave only for its own window's
// address, and no new window it asks for opens: an outside web address goes to the opener under its allow
// list, as the page itself does. A view whose main frame's renderer ends, or stays unresponsive, loads its
// page again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/monitors.h"  // Hwnd
#include "result.h"

namespace corvane::shell {

struct App;
struct Standin;
struct WebViewHost;

// Starts the host: the runtime's environment with `user_data_folder` for the browser's data, then a
// window for every open record. Fails, with the reason, when no runtime is installed or its environment
// cannot be made or does not come within a few seconds; the pages are then for the browser to show.
// When the runtime's browser process ends, the windows are made again from a new environment; after a
// few times, or when that fails, the host closes them and calls `fall_back` on its thread to leave the
// pages to the browser.
[[nodiscard]] Result<std::shared_ptr<WebViewHost>> start_webview_host(App& app, Standin& standin,
                                                                     std::string user_data_folder,
                                                                     std::function<void()> fall_back);
// The native window that shows the window labelled `label`, from any thread; 0 when it has none (yet).
platform::Hwnd webview_native_window(const WebViewHost& host, std::string_view label);
// Asks the thread to destroy every window and end; does not wait.
void ask_webview_host_to_stop(WebViewHost& host);
// Waits until the thread has ended or `deadline` passes on the platform clock, and joins it when it
// ended; false when it still runs then (a modal loop on it, a runtime that hangs in a call): it is left
// running, not joined, and the process must end with the host and the stand-in still there. Before the
// stand-in stops.
[[nodiscard]] bool join_webview_host_by(WebViewHost& host, platform::MonoTime deadline);

}  // namespace corvane::shell
