// Windows of this program that show a page in a WebView2 view: RegisterClassExW and CreateWindowExW of a
// top-level window, SetWindowPos, ShowWindow, SetForegroundWindow, SetLayeredWindowAttributes,
// GetWindowRect, IsWindowVisible, IsIconic, IsZoomed, GetForegroundWindow, SetWindowTextW and
// DestroyWindow; in the window, the view of ICoreWebView2Environment::CreateCoreWebView2Controller with
// its settings (ICoreWebView2Settings), background (ICoreWebView2Controller2), bounds, focus and
// navigation (Navigate, NavigationStarting, Reload), the page's requests answered in the program
// (AddWebResourceRequestedFilter, WebResourceRequested, CreateWebResourceResponse over an SHCreateMemStream
// stream), its new-window requests (NewWindowRequested, each answered as handled) and its failed processes
// (ProcessFailed). The browser process behind a view (get_BrowserProcessId) is watched through OpenProcess
// and RegisterWaitForSingleObject, so that its end is heard. Everything runs on the thread that owns the
// environment.
#include "platform/webview.h"

#include "platform/win32/program_icon.h"
#include "platform/win32/webview2_api.h"
#include "platform/win32/webview_handlers.h"
#include "platform/win32/win.h"

#include <shlwapi.h>

#include <map>
#include <memory>

namespace corvane::platform {
namespace {

using namespace win32::webview2;

constexpr wchar_t kClassName[] = L"TessalyWebViewWindow";
// Posted to a view's window from the thread pool when its browser process has ended.
constexpr UINT kBrowserEnded = WM_APP + 1;

struct ViewWindow {
    WebViewWindow id = 0;
    HWND hwnd = nullptr;
    ICoreWebView2Environment* environment = nullptr;  // one reference of its own
    ICoreWebView2Controller* controller = nullptr;    // once made; one reference of its own
    ICoreWebView2* view = nullptr;
    WebViewLook look;
    WebViewEvents events;
    std::wstring uri;
    HANDLE browser = nullptr;       // the browser process, for its end
    HANDLE browser_wait = nullptr;  // the thread pool's wait on it
    bool quiet = false;  // no events once its end began
    // Told it loses the activation: GetForegroundWindow still names it until the next window has it.
    bool deactivating = false;
};

// The windows of this process's web-view thread, by id.
struct Windows {
    std::map<WebViewWindow, std::unique_ptr<ViewWindow>> by_id;
    WebViewWindow next = 1;
};

Windows& windows() {
    static auto* w = new Windows;
    return *w;
}

ViewWindow* find(WebViewWindow id) {
    auto it = windows().by_id.find(id);
    return it == windows().by_id.end() ? nullptr : it->second.get();
}

std::string text_of(LPWSTR text) {
    if (!text) return {};
    std::string out = win32::narrow(text);
    ::CoTaskMemFree(text);
    return out;
}

void fit_view(ViewWindow& w) {
    if (!w.controller) return;
    RECT client{};
    if (::GetClientRect(w.hwnd, &client)) (void)w.controller->put_Bounds(client);
}

void notify_changed(ViewWindow& w) {
    if (!w.quiet && w.events.changed) w.events.changed();
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
    ViewWindow* w = find(static_cast<WebViewWindow>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
    if (!w) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
        case WM_SIZE:
            if (wparam != SIZE_MINIMIZED) fit_view(*w);
            notify_changed(*w);
            return 0;
        case WM_MOVE:
            if (w->controller) (void)w->controller->NotifyParentWindowPositionChanged();
            notify_changed(*w);
            return 0;
        case WM_ACTIVATE: {
            const WebViewWindow id = w->id;
            w->deactivating = LOWORD(wparam) == WA_INACTIVE;
            notify_changed(*w);
            if (ViewWindow* still = find(id)) still->deactivating = false;
            break;
        }
        case WM_SETFOCUS:
            if (w->controller) (void)w->controller->MoveFocus(kMoveFocusProgrammatic);
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case kBrowserEnded:
            if (!w->quiet && w->events.browser_ended) w->events.browser_ended();
            return 0;
        case WM_CLOSE:
            // The program decides: the window goes only when it is destroyed.
            if (!w->quiet && w->events.close_requested) w->events.close_requested();
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

bool register_class() {
    static const bool registered = [] {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = window_proc;
        cls.hInstance = ::GetModuleHandleW(nullptr);
        cls.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        cls.hIcon = win32::program_icon(false);
        cls.hIconSm = win32::program_icon(true);
        cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        cls.lpszClassName = kClassName;
        return ::RegisterClassExW(&cls) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

void set_top(HWND hwnd, bool on_top) {
    ::SetWindowPos(hwnd, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

// Answers a request of the page from the program, or leaves it to the network.
HRESULT answer_request(ViewWindow& w, ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (w.quiet || !w.events.resource || !args) return S_OK;
    ICoreWebView2WebResourceRequest* request = nullptr;
    if (FAILED(args->get_Request(&request)) || !request) return S_OK;
    LPWSTR uri = nullptr, method = nullptr;
    WebResourceRequest asked;
    if (SUCCEEDED(request->get_Uri(&uri))) asked.uri = text_of(uri);
    if (SUCCEEDED(request->get_Method(&method))) asked.method = text_of(method);
    request->Release();
    std::optional<WebResource> answer = w.events.resource(asked);
    if (!answer) return S_OK;
    IStream* content = nullptr;
    if (!answer->body.empty()) {
        content = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(answer->body.data()),
                                      static_cast<UINT>(answer->body.size()));
        if (!content) return E_OUTOFMEMORY;
    }
    ICoreWebView2WebResourceResponse* response = nullptr;
    const HRESULT hr = w.environment->CreateWebResourceResponse(content, answer->status, win32::wide(answer->reason).c_str(),
                                                                win32::wide(answer->headers).c_str(), &response);
    if (content) content->Release();
    if (FAILED(hr) || !response) return S_OK;
    (void)args->put_Response(response);
    response->Release();
    return S_OK;
}

VOID CALLBACK browser_ended(PVOID window, BOOLEAN) {
    ::PostMessageW(static_cast<HWND>(window), kBrowserEnded, 0, 0);
}

// A browser process that ends leaves its views blank for good, and no call on them says so: its process
// handle does.
void watch_browser(ViewWindow& w) {
    UINT32 pid = 0;
    if (FAILED(w.view->get_BrowserProcessId(&pid)) || pid == 0) return;
    w.browser = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!w.browser) {
        // No process has that id any more: it ended already.
        if (::GetLastError() == ERROR_INVALID_PARAMETER) ::PostMessageW(w.hwnd, kBrowserEnded, 0, 0);
        return;
    }
    if (!::RegisterWaitForSingleObject(&w.browser_wait, w.browser, browser_ended, w.hwnd, INFINITE,
                                       WT_EXECUTEONLYONCE)) {
        w.browser_wait = nullptr;
        ::CloseHandle(w.browser);
        w.browser = nullptr;
    }
}

void unwatch_browser(ViewWindow& w) {
    // Waits for a callback under way, which only posts.
    if (w.browser_wait) ::UnregisterWaitEx(w.browser_wait, INVALID_HANDLE_VALUE);
    if (w.browser) ::CloseHandle(w.browser);
    w.browser_wait = nullptr;
    w.browser = nullptr;
}

HRESULT check_navigation(ViewWindow& w, ICoreWebView2NavigationStartingEventArgs* args) {
    if (!args || !w.events.may_navigate) return S_OK;
    LPWSTR uri = nullptr;
    const std::string to = SUCCEEDED(args->get_Uri(&uri)) ? text_of(uri) : std::string();
    if (w.quiet || !w.events.may_navigate(to)) (void)args->put_Cancel(TRUE);
    return S_OK;
}

// Every new-window request is answered as handled without a new view: the runtime then opens no window
// of its own, which this program could not control and which would hold the page's key.
HRESULT answer_new_window(ViewWindow& w, ICoreWebView2NewWindowRequestedEventArgs* args) {
    if (!args) return S_OK;
    (void)args->put_Handled(TRUE);
    LPWSTR uri = nullptr;
    const std::string to = SUCCEEDED(args->get_Uri(&uri)) ? text_of(uri) : std::string();
    if (!w.quiet && w.events.new_window) w.events.new_window(to);
    return S_OK;
}

HRESULT tell_process_failed(ViewWindow& w, ICoreWebView2ProcessFailedEventArgs* args) {
    int kind = 0;
    if (!args || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    if (!w.quiet && w.events.process_failed) w.events.process_failed(static_cast<WebViewProcessFailure>(kind));
    return S_OK;
}

// The view's event handlers; each finds its window again by id, as the window may go before they do.
void add_handlers(ViewWindow& w) {
    const WebViewWindow id = w.id;
    EventRegistrationToken token;
    auto* starting = NavigationStarting::make([id](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        ViewWindow* w = find(id);
        return w ? check_navigation(*w, args) : S_OK;
    });
    (void)w.view->add_NavigationStarting(starting, &token);
    starting->Release();
    auto* new_window = NewWindowRequested::make([id](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        ViewWindow* w = find(id);
        // A window already gone still refuses the runtime's own.
        if (!w) return args ? args->put_Handled(TRUE) : S_OK;
        return answer_new_window(*w, args);
    });
    (void)w.view->add_NewWindowRequested(new_window, &token);
    new_window->Release();
    auto* failed = ProcessFailed::make([id](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        ViewWindow* w = find(id);
        return w ? tell_process_failed(*w, args) : S_OK;
    });
    (void)w.view->add_ProcessFailed(failed, &token);
    failed->Release();
    if (w.events.resource_filter.empty()) return;
    auto* requested = WebResourceRequested::make([id](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        ViewWindow* w = find(id);
        return w ? answer_request(*w, args) : S_OK;
    });
    if (SUCCEEDED(w.view->add_WebResourceRequested(requested, &token)))
        (void)w.view->AddWebResourceRequestedFilter(win32::wide(w.events.resource_filter).c_str(), kWebResourceContextAll);
    requested->Release();
}

// The view is there: its settings, background, handlers and page.
HRESULT take_controller(WebViewWindow id, HRESULT result, ICoreWebView2Controller* controller) {
    ViewWindow* w = find(id);
    if (!w) {
        // The window went while its view was being made.
        if (SUCCEEDED(result) && controller) (void)controller->Close();
        return S_OK;
    }
    if (FAILED(result) || !controller) {
        if (!w->quiet && w->events.failed) w->events.failed(FAILED(result) ? result : E_POINTER);
        return S_OK;
    }
    controller->AddRef();
    w->controller = controller;
    if (FAILED(controller->get_CoreWebView2(&w->view)) || !w->view) {
        w->view = nullptr;
        if (!w->quiet && w->events.failed) w->events.failed(E_NOINTERFACE);
        return S_OK;
    }
    watch_browser(*w);
    if (w->look.transparent) {
        ICoreWebView2Controller2* second = nullptr;
        if (SUCCEEDED(controller->QueryInterface(kIidController2, reinterpret_cast<void**>(&second))) && second) {
            (void)second->put_DefaultBackgroundColor(Color{0, 0, 0, 0});
            second->Release();
        }
    }
    ICoreWebView2Settings* settings = nullptr;
    if (SUCCEEDED(w->view->get_Settings(&settings)) && settings) {
        // The pages talk to the program through its command endpoint only: no host objects, no web
        // messages, no developer tools, no status bar and no zoom of the layout.
        (void)settings->put_AreHostObjectsAllowed(FALSE);
        (void)settings->put_IsWebMessageEnabled(FALSE);
        (void)settings->put_AreDevToolsEnabled(FALSE);
        (void)settings->put_IsStatusBarEnabled(FALSE);
        (void)settings->put_IsZoomControlEnabled(FALSE);
        settings->Release();
    }
    add_handlers(*w);
    fit_view(*w);
    (void)controller->put_IsVisible(TRUE);
    const HRESULT navigated = w->view->Navigate(w->uri.c_str());
    if (FAILED(navigated) && !w->quiet && w->events.failed) w->events.failed(navigated);
    return S_OK;
}

}  // namespace

OsResult<WebViewWindow> create_webview_window(WebViewEnvironment environment, const WebViewLook& look,
                                              const WebViewPlace& place, std::string uri, WebViewEvents events) {
    if (!environment) return os_fail(ERROR_INVALID_PARAMETER);
    if (!register_class()) return win32::last_failure();
    DWORD style = look.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP;
    style |= WS_CLIPCHILDREN;
    DWORD ex_style = 0;
    if (!look.taskbar_entry) ex_style |= WS_EX_TOOLWINDOW;
    if (look.taskbar_entry && !look.decorations) ex_style |= WS_EX_APPWINDOW;
    if (!look.focusable) ex_style |= WS_EX_NOACTIVATE;
    if (look.click_through) ex_style |= WS_EX_LAYERED | WS_EX_TRANSPARENT;
    // Without a surface of its own the window shows only what the view draws, so the page's transparent
    // parts show the desktop.
    if (look.transparent) ex_style |= WS_EX_NOREDIRECTIONBITMAP;
    if (place.on_top) ex_style |= WS_EX_TOPMOST;

    auto window = std::make_unique<ViewWindow>();
    ViewWindow& w = *window;
    w.id = windows().next++;
    w.look = look;
    w.events = std::move(events);
    w.uri = win32::wide(uri);
    w.environment = reinterpret_cast<ICoreWebView2Environment*>(static_cast<std::uintptr_t>(environment));
    w.environment->AddRef();
    windows().by_id[w.id] = std::move(window);

    w.hwnd = ::CreateWindowExW(ex_style, kClassName, win32::wide(look.title).c_str(), style, place.x, place.y,
                               place.width, place.height, nullptr, nullptr, ::GetModuleHandleW(nullptr),
                               reinterpret_cast<void*>(static_cast<std::uintptr_t>(w.id)));
    if (!w.hwnd) {
        const DWORD error = ::GetLastError();
        w.environment->Release();
        windows().by_id.erase(w.id);
        return os_fail(error ? error : ERROR_INVALID_WINDOW_HANDLE);
    }
    if (look.click_through) ::SetLayeredWindowAttributes(w.hwnd, 0, 255, LWA_ALPHA);
    const WebViewWindow id = w.id;
    (void)place_webview_window(id, place);

    auto* created = ControllerCompleted::make(
        [id](HRESULT result, ICoreWebView2Controller* controller) { return take_controller(id, result, controller); });
    const HRESULT hr = w.environment->CreateCoreWebView2Controller(w.hwnd, created);
    created->Release();
    if (FAILED(hr) && w.events.failed) w.events.failed(hr);
    return id;
}

void destroy_webview_window(WebViewWindow window) {
    ViewWindow* w = find(window);
    if (!w) return;
    w->quiet = true;
    unwatch_browser(*w);
    // Close first: it lets go of every handler and so of the cycles through them.
    if (w->controller) (void)w->controller->Close();
    if (w->view) w->view->Release();
    if (w->controller) w->controller->Release();
    w->view = nullptr;
    w->controller = nullptr;
    if (w->hwnd) ::DestroyWindow(w->hwnd);
    if (w->environment) w->environment->Release();
    windows().by_id.erase(window);
}

bool place_webview_window(WebViewWindow window, const WebViewPlace& place) {
    ViewWindow* w = find(window);
    if (!w) return false;
    HWND hwnd = w->hwnd;
    bool ok = true;
    const UINT quiet = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
    if (!place.visible) {
        ::ShowWindow(hwnd, SW_HIDE);
        ok = ::SetWindowPos(hwnd, nullptr, place.x, place.y, place.width, place.height, quiet) != FALSE;
    } else if (place.minimized) {
        if (!::IsIconic(hwnd)) ::ShowWindow(hwnd, SW_SHOWMINNOACTIVE);
    } else if (place.maximized) {
        if (!::IsZoomed(hwnd)) ::ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    } else {
        // A minimised or maximised window comes back to its normal place first.
        if (::IsIconic(hwnd) || ::IsZoomed(hwnd)) ::ShowWindow(hwnd, SW_SHOWNOACTIVATE);
        ok = ::SetWindowPos(hwnd, nullptr, place.x, place.y, place.width, place.height, quiet | SWP_SHOWWINDOW) !=
             FALSE;
    }
    set_top(hwnd, place.on_top);
    return ok;
}

bool reload_webview_window(WebViewWindow window) {
    ViewWindow* w = find(window);
    return w && w->view && SUCCEEDED(w->view->Reload());
}

bool focus_webview_window(WebViewWindow window) {
    ViewWindow* w = find(window);
    if (!w || !::IsWindowVisible(w->hwnd)) return false;
    if (::IsIconic(w->hwnd)) ::ShowWindow(w->hwnd, SW_RESTORE);
    const bool front = ::SetForegroundWindow(w->hwnd) != FALSE;
    if (w->controller) (void)w->controller->MoveFocus(kMoveFocusProgrammatic);
    return front;
}

bool set_webview_window_title(WebViewWindow window, std::string_view title) {
    ViewWindow* w = find(window);
    return w && ::SetWindowTextW(w->hwnd, win32::wide(title).c_str()) != FALSE;
}

Hwnd webview_window_handle(WebViewWindow window) {
    ViewWindow* w = find(window);
    return w ? static_cast<Hwnd>(reinterpret_cast<std::intptr_t>(w->hwnd)) : 0;
}

std::optional<WebViewState> read_webview_window(WebViewWindow window) {
    ViewWindow* w = find(window);
    if (!w) return std::nullopt;
    WebViewState s;
    RECT r{};
    if (::GetWindowRect(w->hwnd, &r)) {
        s.place.x = r.left;
        s.place.y = r.top;
        s.place.width = r.right - r.left;
        s.place.height = r.bottom - r.top;
    }
    s.place.visible = ::IsWindowVisible(w->hwnd) != FALSE;
    s.place.minimized = ::IsIconic(w->hwnd) != FALSE;
    s.place.maximized = ::IsZoomed(w->hwnd) != FALSE;
    s.place.on_top = (::GetWindowLongPtrW(w->hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    s.focused = !w->deactivating && ::GetForegroundWindow() == w->hwnd;
    return s;
}

}  // namespace corvane::platform
