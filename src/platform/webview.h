// The WebView2 runtime and windows of this program that show a page in a WebView2 view. The runtime is
// found and started by the program's own loader (the runtime's folder from its registry record, its
// EmbeddedBrowserWebView.dll, the environment created through it); each view fills a top-level window of
// this program. Everything but the version query runs on one thread that owns the environment and its
// windows: a single-threaded COM apartment that pumps messages (platform/ui.h), on which every callback
// below also runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/geometry.h"
#include "platform/monitors.h"  // Hwnd
#include "platform/os_error.h"

namespace corvane::platform {

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): no runtime is installed.
inline constexpr std::int32_t webview_no_runtime = static_cast<std::int32_t>(0x80070002);

// GetAvailableCoreWebView2BrowserVersionString with no browser folder: an HRESULT (0 on success) and the
// runtime's version text; webview_no_runtime when no runtime is installed (or only one older than the
// oldest this program drives, 86.0.616.0).
[[nodiscard]] std::int32_t get_available_core_webview2_browser_version_string(std::string& version);

// An ICoreWebView2Environment; 0 is none.
using WebViewEnvironment = std::uint64_t;
// Called once with the HRESULT of the creation and the environment (0 on failure), which the callee
// releases with release_webview_environment.
using WebViewEnvironmentDone = std::function<void(std::int32_t result, WebViewEnvironment environment)>;
// Starts creating the environment with `user_data_folder` for the browser's own data; `done` comes
// while the thread pumps messages. Fails at once (and `done` never comes) with webview_no_runtime, the
// loader's error for a runtime it cannot load, or CO_E_NOTINITIALIZED / RPC_E_CHANGED_MODE when the thread
// is not a single-threaded apartment.
[[nodiscard]] std::int32_t create_webview_environment(std::string_view user_data_folder, WebViewEnvironmentDone done);
void release_webview_environment(WebViewEnvironment environment);

// How a window that shows a page looks and behaves; fixed when it is created.
struct WebViewLook {
    std::string title;
    bool decorations = true;     // a caption and a sizing frame; else a bare popup
    bool transparent = false;    // what the page leaves transparent shows the desktop behind
    bool click_through = false;  // the mouse reaches the windows below
    bool focusable = true;       // clicks may activate it
    bool taskbar_entry = true;
};

// Where a window is and how it shows: the outer frame in physical pixels of the virtual screen.
struct WebViewPlace {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool on_top = false;
};

// The window as it is now, as the user left it.
struct WebViewState {
    WebViewPlace place;
    bool focused = false;
};

// One resource request of the view's page (for the addresses of the window's filter).
struct WebResourceRequest {
    std::string uri;
    std::string method;
};
// An answer made in the program: the status, its reason text, the header lines ("Name: value", one a
// line) and the body.
struct WebResource {
    int status = 200;
    std::string reason = "OK";
    std::string headers;
    std::string body;
};

// What failed behind a view, as the runtime numbers it (COREWEBVIEW2_PROCESS_FAILED_KIND).
enum class WebViewProcessFailure : std::int32_t {
    browser_exited = 0,       // every view of the environment is gone (browser_ended comes too)
    render_exited = 1,        // the main frame's renderer: the view shows the runtime's error page
    render_unresponsive = 2,  // the main frame's renderer does not answer; told again every few seconds
    frame_render_exited = 3,  // a subframe's renderer only
    // 4 to 9: utility, sandbox helper, GPU, plugin, plugin broker or another process, which the runtime
    // starts again by itself; the page is unaffected.
};

struct WebViewEvents {
    // The addresses (a wildcard: * any run, ? one character) whose requests `resource` sees first.
    std::string resource_filter;
    // An answer for a request, or none to let it go to the network.
    std::function<std::optional<WebResource>(const WebResourceRequest& request)> resource;
    // Whether the page may go to this address (a top-level navigation); refused ones are cancelled.
    std::function<bool(std::string_view uri)> may_navigate;
    // The user moved, sized, minimised, maximised, restored, activated or left the window.
    std::function<void()> changed;
    // The user asked to close the window (its close button, Alt+F4); it stays until it is destroyed.
    std::function<void()> close_requested;
    // A process behind the view failed (ProcessFailed); the runtime's own recovery is under way for the
    // kinds it recovers from.
    std::function<void(WebViewProcessFailure kind)> process_failed;
    // The page asked for a new window for `uri` (window.open, a link or form with a target). None opens
    // either way, neither the runtime's own nor one of this program: the function may hand the address
    // elsewhere.
    std::function<void(std::string_view uri)> new_window;
    // The view could not be made (the window stays, empty): the HRESULT.
    std::function<void(std::int32_t result)> failed;
    // The browser process behind the view ended (it failed or was ended): the view shows nothing any
    // more, and neither does any other view of the same environment; they have to be made again, from a
    // new environment. Comes once, on the environment's thread.
    std::function<void()> browser_ended;
};

// A window with a view; 0 is none.
using WebViewWindow = std::uint64_t;

// Creates the window on the calling thread (the environment's), placed and shown as `place` says, and
// starts its view, which loads `uri` once it is there. Fails with the window's creation error.
[[nodiscard]] OsResult<WebViewWindow> create_webview_window(WebViewEnvironment environment, const WebViewLook& look,
                                                            const WebViewPlace& place, std::string uri,
                                                            WebViewEvents events);
// Closes the view and destroys the window; no event comes from it afterwards.
void destroy_webview_window(WebViewWindow window);
// Puts the window where `place` says and shows it so; false when a call failed.
bool place_webview_window(WebViewWindow window, const WebViewPlace& place);
// Loads the view's page again, as it is now (its address and key); false when the window has no view
// (yet) or the runtime refused.
bool reload_webview_window(WebViewWindow window);
// Brings the window to the front with the keyboard focus in its page.
bool focus_webview_window(WebViewWindow window);
bool set_webview_window_title(WebViewWindow window, std::string_view title);
// The window's native handle (its HWND), which its page's dialogs belong to; 0 when it is gone.
Hwnd webview_window_handle(WebViewWindow window);
// The window as it is now; none when it is gone.
std::optional<WebViewState> read_webview_window(WebViewWindow window);

}  // namespace corvane::platform
