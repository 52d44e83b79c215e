// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, for the Windows smoke suite under
// Wine (which has no runtime): it exports the environment-creating function and plays environment,
// controller, view and settings just far enough to drive the program's web view host, and writes what
// the host did to it as JSON lines to the file named by TESSALY_FAKE_WEBVIEW_LOG.
//
// Its objects are laid out by hand as tables of functions, one entry per vtable slot, numbered as the
// runtime numbers them: written apart from the program's own declarations, so that a slot or an interface
// id that the program got wrong shows here as a call that goes astray or an interface refused.
//
// How it "loads" a page, once the host navigates: NavigationStarting for the address; when not
// cancelled, a GET of it through the WebResourceRequested handler (for addresses the host's filter
// takes), then a GET of "app.js" beside it and a POST to "/ipc/invoke/get_settings" of its origin;
// NavigationStarting for an address of another site; and with TESSALY_FAKE_WEBVIEW_ANSWER set, for a page
// other than index.html, the page's answer: NavigationStarting and a GET for "<page>?<answer>".
// TESSALY_FAKE_WEBVIEW_FAIL makes the environment's creation fail with E_FAIL; TESSALY_FAKE_WEBVIEW_SILENT
// takes it and never answers, as a runtime that hangs while it starts.
//
// TESSALY_FAKE_WEBVIEW_HOLD names a folder through which a test holds the host's thread where it waits
// for messages: once a file "hold" appears there, the fake deletes it, records "held" with the view whose
// window is in front ("foreground", 0 for none) and each view's window ("windows": its handle, outer
// rectangle, visible, minimised and topmost), and keeps the thread (neither pumping nor answering) until a
// file "release" appears, which it deletes before it records "released". Both waits are on the folder's
// change notifications, never on a timer, so what the program does meanwhile is up to the test.
//
// TESSALY_FAKE_WEBVIEW_CRASH names a folder through which a test ends the browser process: each
// environment starts one ("browserStarted" with its id), rundll32 running this DLL's FakeBrowser, whose id
// the views give as their browser's; once a file "crash" appears there, the browser deletes it, records
// "browserExited" and ends (it also ends, quietly, with the program). Without it the views give the
// program's own process as their browser's, one that lives as long as they do.
//
// TESSALY_FAKE_WEBVIEW_EVENTS names a folder through which a test raises the view's events: a file "raise"
// holding "processFailed <view> <kind>" raises ProcessFailed of that kind (recorded as "processFailed"
// once the host's handler returned), and one holding "newWindow <view> <address>" NewWindowRequested
// ("newWindowRequested", with whether the host handled it or gave a view of its own; neither is a window
// the runtime opens itself, recorded as "popupOpened"). Reload loads the view's page again ("reload").
//
// TESSALY_FAKE_WEBVIEW_REFUSE_POSTS names a folder: while a file "refuse" there names a window class, the
// program's PostMessageW to windows of that class fails as with a full queue ("postRefused"). The program's
// import table is rewritten for it when the first environment is made ("postsRedirected").
#include <windows.h>
#include <objidl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Fn = void*;

// ---- the record ----------------------------------------------------------------------------------------

std::string narrow(const wchar_t* w) {
    if (!w) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, out.data(), n);
    return out;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// One line: {"event": ..., then the pairs given (values already JSON)}.
void record(const std::string& event, const std::vector<std::pair<std::string, std::string>>& fields = {}) {
    wchar_t path[1024];
    if (!GetEnvironmentVariableW(L"TESSALY_FAKE_WEBVIEW_LOG", path, 1024)) return;
    std::string line = "{\"event\":" + quoted(event);
    for (const auto& [k, v] : fields) line += "," + quoted(k) + ":" + v;
    line += "}\n";
    HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
}

std::string env_text(const wchar_t* name) {
    wchar_t buf[256];
    const DWORD n = GetEnvironmentVariableW(name, buf, 256);
    return n > 0 && n < 256 ? narrow(buf) : std::string();
}

// ---- interface ids, as the runtime gives them ----------------------------------------------------------

const GUID kUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID kEnvironment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
const GUID kController = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
const GUID kController2 = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
const GUID kWebView = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
const GUID kEnvironmentCompleted = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};

// ---- objects: a table of functions and a reference count ------------------------------------------------

struct Object {
    Fn* vtable;
    LONG refs = 1;
    const GUID* iid = nullptr;
    const GUID* iid2 = nullptr;  // a second interface on the same table (Controller2)
};

HRESULT STDMETHODCALLTYPE query(Object* self, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualGUID(iid, kUnknown) || (self->iid && IsEqualGUID(iid, *self->iid)) ||
        (self->iid2 && IsEqualGUID(iid, *self->iid2))) {
        *out = self;
        ++self->refs;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE add_ref(Object* self) {
    return ++self->refs;
}
// Objects of the fake live as long as the process: a count that reaches 0 is only noted.
ULONG STDMETHODCALLTYPE release(Object* self) {
    return self->refs > 0 ? --self->refs : 0;
}
HRESULT STDMETHODCALLTYPE not_used(Object*) {
    record("unexpected call");
    return E_NOTIMPL;
}

std::vector<Fn> table(std::size_t slots) {
    std::vector<Fn> t(slots, reinterpret_cast<Fn>(&not_used));
    t[0] = reinterpret_cast<Fn>(&query);
    t[1] = reinterpret_cast<Fn>(&add_ref);
    t[2] = reinterpret_cast<Fn>(&release);
    return t;
}

// A table with the functions given at their slots.
template <class F>
std::pair<int, Fn> at(int slot, F* function) {
    return {slot, reinterpret_cast<Fn>(function)};
}
std::vector<Fn> table(std::size_t slots, std::initializer_list<std::pair<int, Fn>> filled) {
    std::vector<Fn> t = table(slots);
    for (const auto& [slot, function] : filled) t[slot] = function;
    return t;
}

// Calls slot `n` of a COM object the host made.
template <class R, class... A>
R call(void* object, int n, A... args) {
    Fn* vtable = *static_cast<Fn**>(object);
    return reinterpret_cast<R(STDMETHODCALLTYPE*)(void*, A...)>(vtable[n])(object, args...);
}

wchar_t* task_text(const std::string& s) {
    const std::wstring w = wide(s);
    auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
    std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
    return out;
}

// ---- event args the fake hands to the host's handlers ------------------------------------------------

struct NavigationArgs : Object {
    std::string uri;
    BOOL cancel = FALSE;
};
HRESULT STDMETHODCALLTYPE nav_uri(NavigationArgs* self, wchar_t** out) {
    *out = task_text(self->uri);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE nav_put_cancel(NavigationArgs* self, BOOL cancel) {
    self->cancel = cancel;
    return S_OK;
}
std::vector<Fn>& navigation_table() {
    static std::vector<Fn> t = table(10, {at(3, &nav_uri), at(8, &nav_put_cancel)});
    return t;
}

struct Request : Object {
    std::string uri, method;
};
HRESULT STDMETHODCALLTYPE request_uri(Request* self, wchar_t** out) {
    *out = task_text(self->uri);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE request_method(Request* self, wchar_t** out) {
    *out = task_text(self->method);
    return S_OK;
}
std::vector<Fn>& request_table() {
    static std::vector<Fn> t = table(10, {at(3, &request_uri), at(5, &request_method)});
    return t;
}

struct Response : Object {
    int status = 0;
    std::string reason, headers, body;
};
std::vector<Fn>& response_table() {
    static std::vector<Fn> t = table(10);
    return t;
}

struct ResourceArgs : Object {
    Request* request = nullptr;
    Response* response = nullptr;
};
HRESULT STDMETHODCALLTYPE resource_request(ResourceArgs* self, Object** out) {
    ++self->request->refs;
    *out = self->request;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE resource_put_response(ResourceArgs* self, Response* response) {
    ++response->refs;
    self->response = response;
    return S_OK;
}
std::vector<Fn>& resource_table() {
    static std::vector<Fn> t = table(8, {at(3, &resource_request), at(5, &resource_put_response)});
    return t;
}

// ---- settings, view, controller, environment -----------------------------------------------------------

struct Settings : Object {};
HRESULT STDMETHODCALLTYPE settings_put(int slot, BOOL on) {
    record("setting", {{"slot", std::to_string(slot)}, {"on", on ? "true" : "false"}});
    return S_OK;
}
template <int Slot>
HRESULT STDMETHODCALLTYPE settings_put_at(Settings*, BOOL on) {
    return settings_put(Slot, on);
}
std::vector<Fn>& settings_table() {
    static std::vector<Fn> t =
        table(21, {at(4, &settings_put_at<4>), at(6, &settings_put_at<6>), at(8, &settings_put_at<8>),
                   at(10, &settings_put_at<10>), at(12, &settings_put_at<12>), at(14, &settings_put_at<14>),
                   at(16, &settings_put_at<16>), at(18, &settings_put_at<18>), at(20, &settings_put_at<20>)});
    return t;
}

struct WebView : Object {
    int number = 0;
    DWORD browser = 0;      // the id of its environment's browser process
    HWND parent = nullptr;  // the host's window the view fills
    Settings settings;
    void* navigation_starting = nullptr;  // the host's handlers, one reference each
    void* resource_requested = nullptr;
    void* process_failed = nullptr;
    void* new_window_requested = nullptr;
    std::vector<std::string> filters;
    std::vector<std::string> navigations;  // waiting to be loaded
    std::string current;                   // the page loaded last, which Reload loads again
};

bool glob_match(const char* pattern, const char* text) {
    if (*pattern == '\0') return *text == '\0';
    if (*pattern == '*') return glob_match(pattern + 1, text) || (*text && glob_match(pattern, text + 1));
    if (*pattern == '?') return *text && glob_match(pattern + 1, text + 1);
    return *pattern == *text && glob_match(pattern + 1, text + 1);
}

std::string tag(const WebView* v) {
    return std::to_string(v->number);
}

// NavigationStarting through the host's handler: whether the host cancelled it.
bool navigation_cancelled(WebView* v, const std::string& uri) {
    if (!v->navigation_starting) return false;
    NavigationArgs args;
    args.vtable = navigation_table().data();
    args.uri = uri;
    call<HRESULT>(v->navigation_starting, 3, static_cast<void*>(v), static_cast<void*>(&args));
    record("navigationStarting",
           {{"view", tag(v)}, {"uri", quoted(uri)}, {"cancelled", args.cancel ? "true" : "false"}});
    return args.cancel != FALSE;
}

std::string header_value(const std::string& headers, const std::string& name) {
    std::size_t at = 0;
    while (at < headers.size()) {
        std::size_t end = headers.find('\n', at);
        if (end == std::string::npos) end = headers.size();
        std::string line = headers.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > name.size() + 1 && _strnicmp(line.c_str(), name.c_str(), name.size()) == 0 &&
            line[name.size()] == ':')
            return line.substr(line.find_first_not_of(' ', name.size() + 1));
        at = end + 1;
    }
    return {};
}

// A request of the page through the host's WebResourceRequested handler, when a filter takes it.
void request(WebView* v, const std::string& method, const std::string& uri) {
    bool filtered = false;
    for (const std::string& f : v->filters) filtered = filtered || glob_match(f.c_str(), uri.c_str());
    if (!filtered || !v->resource_requested) {
        record("request", {{"view", tag(v)}, {"method", quoted(method)}, {"uri", quoted(uri)}, {"filtered", "false"}});
        return;
    }
    Request req;
    req.vtable = request_table().data();
    req.uri = uri;
    req.method = method;
    ResourceArgs args;
    args.vtable = resource_table().data();
    args.request = &req;
    call<HRESULT>(v->resource_requested, 3, static_cast<void*>(v), static_cast<void*>(&args));
    std::vector<std::pair<std::string, std::string>> fields = {
        {"view", tag(v)}, {"method", quoted(method)}, {"uri", quoted(uri)}, {"filtered", "true"}};
    if (Response* r = args.response) {
        fields.emplace_back("status", std::to_string(r->status));
        fields.emplace_back("reason", quoted(r->reason));
        fields.emplace_back("contentType", quoted(header_value(r->headers, "Content-Type")));
        fields.emplace_back("policy", quoted(header_value(r->headers, "Content-Security-Policy")));
        fields.emplace_back("bytes", std::to_string(r->body.size()));
        fields.emplace_back("head", quoted(r->body.substr(0, 64)));
    } else {
        fields.emplace_back("answered", "false");
    }
    record("request", fields);
}

void load(WebView* v, const std::string& uri) {
    if (navigation_cancelled(v, uri)) return;
    v->current = uri;
    request(v, "GET", uri);
    const std::string address = uri.substr(0, uri.find_first_of("?#"));
    const std::string folder = address.substr(0, address.rfind('/') + 1);
    const std::size_t host_end = address.find('/', address.find("//") + 2);
    const std::string origin = address.substr(0, host_end);
    request(v, "GET", folder + "app.js");
    request(v, "POST", origin + "/ipc/invoke/get_settings");
    (void)navigation_cancelled(v, "https://example.com/");
    const std::string answer = env_text(L"TESSALY_FAKE_WEBVIEW_ANSWER");
    const std::string page = address.substr(address.rfind('/') + 1);
    if (!answer.empty() && page != "index.html") {
        const std::string answered = address + "?" + answer;
        if (!navigation_cancelled(v, answered)) request(v, "GET", answered);
    }
}

// Every view made, for the timers that load their pages.
std::vector<WebView*> views;

void CALLBACK load_waiting(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    for (WebView* v : views) {
        std::vector<std::string> waiting;
        waiting.swap(v->navigations);
        for (const std::string& uri : waiting) load(v, uri);
    }
}

HRESULT STDMETHODCALLTYPE view_settings(WebView* self, Object** out) {
    ++self->settings.refs;
    *out = &self->settings;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_navigate(WebView* self, const wchar_t* uri) {
    record("navigate", {{"view", tag(self)}, {"uri", quoted(narrow(uri))}});
    self->navigations.push_back(narrow(uri));
    // The page loads later, while the host's thread pumps its messages.
    SetTimer(nullptr, 0, 1, load_waiting);
    return S_OK;
}
// add_ of an event: the host's handler kept with a reference of its own, the token its slot's number.
HRESULT keep_handler(WebView* self, void*& kept, void* handler, INT64* token, INT64 slot, const char* event) {
    call<ULONG>(handler, 1);
    kept = handler;
    *token = slot;
    record(event, {{"view", tag(self)}});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_navigation_starting(WebView* self, void* handler, INT64* token) {
    return keep_handler(self, self->navigation_starting, handler, token, 7, "addNavigationStarting");
}
HRESULT STDMETHODCALLTYPE view_add_resource_requested(WebView* self, void* handler, INT64* token) {
    return keep_handler(self, self->resource_requested, handler, token, 55, "addWebResourceRequested");
}
HRESULT STDMETHODCALLTYPE view_add_process_failed(WebView* self, void* handler, INT64* token) {
    return keep_handler(self, self->process_failed, handler, token, 25, "addProcessFailed");
}
HRESULT STDMETHODCALLTYPE view_reload(WebView* self) {
    record("reload", {{"view", tag(self)}, {"uri", quoted(self->current)}});
    if (self->current.empty()) return S_OK;
    self->navigations.push_back(self->current);
    SetTimer(nullptr, 0, 1, load_waiting);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_new_window_requested(WebView* self, void* handler, INT64* token) {
    return keep_handler(self, self->new_window_requested, handler, token, 44, "addNewWindowRequested");
}
HRESULT STDMETHODCALLTYPE view_browser_process_id(WebView* self, UINT32* out) {
    *out = self->browser;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE view_add_filter(WebView* self, const wchar_t* uri, int context) {
    self->filters.push_back(narrow(uri));
    record("addFilter", {{"view", tag(self)}, {"uri", quoted(narrow(uri))}, {"context", std::to_string(context)}});
    return S_OK;
}
std::vector<Fn>& view_table() {
    static std::vector<Fn> t =
        table(61, {at(3, &view_settings), at(5, &view_navigate), at(7, &view_add_navigation_starting),
                   at(25, &view_add_process_failed), at(31, &view_reload), at(37, &view_browser_process_id),
                   at(44, &view_add_new_window_requested), at(55, &view_add_resource_requested),
                   at(57, &view_add_filter)});
    return t;
}

struct Controller : Object {
    WebView view;
    HWND parent = nullptr;
};
HRESULT STDMETHODCALLTYPE controller_put_visible(Controller* self, BOOL visible) {
    record("putIsVisible", {{"view", tag(&self->view)}, {"visible", visible ? "true" : "false"}});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_bounds(Controller* self, RECT r) {
    RECT client{};
    GetClientRect(self->parent, &client);
    const bool fits = r.left == client.left && r.top == client.top && r.right == client.right && r.bottom == client.bottom;
    record("putBounds", {{"view", tag(&self->view)}, {"width", std::to_string(r.right - r.left)},
                         {"height", std::to_string(r.bottom - r.top)}, {"fitsParent", fits ? "true" : "false"}});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_move_focus(Controller* self, int reason) {
    record("moveFocus", {{"view", tag(&self->view)}, {"reason", std::to_string(reason)}});
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_parent_moved(Controller*) {
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_close(Controller* self) {
    record("close", {{"view", tag(&self->view)}});
    // Close lets go of every handler.
    for (void** handler : {&self->view.navigation_starting, &self->view.resource_requested, &self->view.process_failed,
                           &self->view.new_window_requested}) {
        if (*handler) call<ULONG>(*handler, 2);
        *handler = nullptr;
    }
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_view(Controller* self, Object** out) {
    ++self->view.refs;
    *out = &self->view;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_background(Controller* self, UINT32 color) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\"%08X\"", color);
    record("putDefaultBackgroundColor", {{"view", tag(&self->view)}, {"bytes", buf}});
    return S_OK;
}
std::vector<Fn>& controller_table() {
    static std::vector<Fn> t =
        table(28, {at(4, &controller_put_visible), at(6, &controller_put_bounds),
                   at(12, &controller_move_focus), at(23, &controller_parent_moved),
                   at(24, &controller_close), at(25, &controller_view), at(27, &controller_put_background)});
    return t;
}

struct Pending {
    void* handler;  // one reference
    HRESULT result;
    void* object;
};
std::vector<Pending> pending;

// Completions come while the host's thread pumps its messages, as the runtime's do.
void CALLBACK complete_pending(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    std::vector<Pending> now;
    now.swap(pending);
    for (const Pending& p : now) {
        call<HRESULT>(p.handler, 3, p.result, p.object);
        call<ULONG>(p.handler, 2);
    }
}

void complete_later(void* handler, HRESULT result, void* object) {
    call<ULONG>(handler, 1);
    pending.push_back({handler, result, object});
    SetTimer(nullptr, 0, 1, complete_pending);
}

// ---- the hold of TESSALY_FAKE_WEBVIEW_HOLD -----------------------------------------------------------------

constexpr UINT kHoldMessage = WM_APP + 0x3A;

std::wstring hold_folder() {
    return wide(env_text(L"TESSALY_FAKE_WEBVIEW_HOLD"));
}

bool file_there(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string file_text(const std::wstring& path) {
    std::string out;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return out;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    CloseHandle(f);
    return out;
}

// Waits until `file` is in `folder`, then deletes it, with what it held in `text` when asked for; false
// when the folder cannot be watched. A test puts such a file whole (by a rename).
bool take_file(const std::wstring& folder, const std::wstring& file, std::string* text = nullptr) {
    const std::wstring path = folder + L"\\" + file;
    // Watched before the first look, so that a file made in between is not missed.
    HANDLE change = FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    if (change == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    while (ok && !file_there(path))
        ok = WaitForSingleObject(change, INFINITE) == WAIT_OBJECT_0 && FindNextChangeNotification(change);
    FindCloseChangeNotification(change);
    if (ok && text) *text = file_text(path);
    if (ok) DeleteFileW(path.c_str());
    return ok;
}

// Each view's window as it stands: [{"view","hwnd",x,y,width,height,"visible","minimized","topmost"}].
std::string windows_json() {
    std::string out = "[";
    for (const WebView* v : views) {
        if (!IsWindow(v->parent)) continue;
        RECT r{};
        GetWindowRect(v->parent, &r);
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "%s{\"view\":%d,\"hwnd\":%lld,\"x\":%ld,\"y\":%ld,\"width\":%ld,\"height\":%ld,"
                      "\"visible\":%s,\"minimized\":%s,\"topmost\":%s}",
                      out.size() > 1 ? "," : "", v->number,
                      static_cast<long long>(reinterpret_cast<INT_PTR>(v->parent)), r.left, r.top, r.right - r.left,
                      r.bottom - r.top, IsWindowVisible(v->parent) ? "true" : "false",
                      IsIconic(v->parent) ? "true" : "false",
                      (GetWindowLongPtrW(v->parent, GWL_EXSTYLE) & WS_EX_TOPMOST) ? "true" : "false");
        out += buf;
    }
    return out + "]";
}

// On the host's thread, which dispatched the hold's message.
LRESULT CALLBACK hold_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != kHoldMessage) return DefWindowProcW(hwnd, message, wparam, lparam);
    delete reinterpret_cast<std::string*>(lparam);
    // Which view's window is in front, 0 for none: the host has done everything asked before the hold.
    const HWND front = GetForegroundWindow();
    int foreground = 0;
    for (const WebView* v : views)
        if (v->parent == front) foreground = v->number;
    record("held", {{"foreground", std::to_string(foreground)}, {"windows", windows_json()}});
    if (!take_file(hold_folder(), L"release")) record("holdFailed", {{"error", std::to_string(GetLastError())}});
    record("released");
    return 0;
}

// A file a test drops in a folder, handed to a window of the host's thread: `message` with a new
// std::string of what the file held, which the window deletes.
struct Watch {
    std::wstring folder;
    std::wstring file;
    HWND window = nullptr;
    UINT message = 0;
    std::string failed;  // the event recorded when the folder cannot be watched
};

DWORD WINAPI watch_folder(void* param) {
    const Watch* w = static_cast<const Watch*>(param);
    std::string text;
    while (take_file(w->folder, w->file, &text))
        PostMessageW(w->window, w->message, 0, reinterpret_cast<LPARAM>(new std::string(text)));
    record(w->failed, {{"error", std::to_string(GetLastError())}});
    return 0;
}

// A message-only window of the calling thread (the host's) with `proc`, and a thread that watches for it.
void start_watch(const wchar_t* name, WNDPROC proc, Watch watch) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = name;
    RegisterClassExW(&cls);
    watch.window = CreateWindowExW(0, name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
    HANDLE watcher =
        watch.window ? CreateThread(nullptr, 0, watch_folder, new Watch(std::move(watch)), 0, nullptr) : nullptr;
    if (!watcher) {
        record(watch.failed, {{"error", std::to_string(GetLastError())}});
        return;
    }
    CloseHandle(watcher);
}

// A thread that posts to a window of the host's thread for each hold.
void start_holds() {
    static bool started = false;  // an environment made again keeps the first one's holds
    if (started || hold_folder().empty()) return;
    started = true;
    start_watch(L"FakeWebViewHold", hold_window_proc, Watch{hold_folder(), L"hold", nullptr, kHoldMessage, "holdFailed"});
}

// ---- the events of TESSALY_FAKE_WEBVIEW_EVENTS ------------------------------------------------------------

constexpr UINT kRaiseMessage = WM_APP + 0x3B;

struct FailureArgs : Object {
    int kind = 0;
};
HRESULT STDMETHODCALLTYPE failure_kind(FailureArgs* self, int* out) {
    *out = self->kind;
    return S_OK;
}
std::vector<Fn>& failure_table() {
    static std::vector<Fn> t = table(4, {at(3, &failure_kind)});
    return t;
}

struct NewWindowArgs : Object {
    std::string uri;
    BOOL handled = FALSE;
    bool new_window = false;  // the host gave a view of its own for it
};
HRESULT STDMETHODCALLTYPE new_window_uri(NewWindowArgs* self, wchar_t** out) {
    *out = task_text(self->uri);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_put_window(NewWindowArgs* self, void* view) {
    self->new_window = view != nullptr;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_get_window(NewWindowArgs*, void** out) {
    *out = nullptr;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_put_handled(NewWindowArgs* self, BOOL handled) {
    self->handled = handled;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_get_handled(NewWindowArgs* self, BOOL* out) {
    *out = self->handled;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_user_initiated(NewWindowArgs*, BOOL* out) {
    *out = TRUE;
    return S_OK;
}
std::vector<Fn>& new_window_table() {
    static std::vector<Fn> t = table(11, {at(3, &new_window_uri), at(4, &new_window_put_window),
                                          at(5, &new_window_get_window), at(6, &new_window_put_handled),
                                          at(7, &new_window_get_handled), at(8, &new_window_user_initiated)});
    return t;
}

void raise_process_failed(WebView* v, int kind) {
    FailureArgs args;
    args.vtable = failure_table().data();
    args.kind = kind;
    if (v->process_failed) call<HRESULT>(v->process_failed, 3, static_cast<void*>(v), static_cast<void*>(&args));
    record("processFailed", {{"view", tag(v)}, {"kind", std::to_string(kind)},
                             {"heard", v->process_failed ? "true" : "false"}});
}

// Left unhandled and without a view of the host's, the runtime would open a window of its own.
void raise_new_window(WebView* v, const std::string& uri) {
    NewWindowArgs args;
    args.vtable = new_window_table().data();
    args.uri = uri;
    if (v->new_window_requested)
        call<HRESULT>(v->new_window_requested, 3, static_cast<void*>(v), static_cast<void*>(&args));
    record("newWindowRequested", {{"view", tag(v)}, {"uri", quoted(uri)}, {"handled", args.handled ? "true" : "false"},
                                  {"newWindow", args.new_window ? "true" : "false"}});
    if (!args.handled && !args.new_window) record("popupOpened", {{"view", tag(v)}, {"uri", quoted(uri)}});
}

// "processFailed <view> <kind>" or "newWindow <view> <address>", on the host's thread as the runtime's
// events come.
LRESULT CALLBACK raise_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != kRaiseMessage) return DefWindowProcW(hwnd, message, wparam, lparam);
    const std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lparam));
    const std::size_t first = text->find(' ');
    const std::size_t second = text->find(' ', first == std::string::npos ? first : first + 1);
    const std::string event = text->substr(0, first);
    const int number = first == std::string::npos ? 0 : std::atoi(text->c_str() + first + 1);
    std::string argument = second == std::string::npos ? std::string() : text->substr(second + 1);
    while (!argument.empty() && (argument.back() == '\n' || argument.back() == '\r')) argument.pop_back();
    WebView* v = number >= 1 && number <= static_cast<int>(views.size()) ? views[number - 1] : nullptr;
    if (v && event == "processFailed")
        raise_process_failed(v, std::atoi(argument.c_str()));
    else if (v && event == "newWindow")
        raise_new_window(v, argument);
    else
        record("raiseFailed", {{"text", quoted(*text)}});
    return 0;
}

void start_raises() {
    static bool started = false;
    const std::wstring folder = wide(env_text(L"TESSALY_FAKE_WEBVIEW_EVENTS"));
    if (started || folder.empty()) return;
    started = true;
    start_watch(L"FakeWebViewRaise", raise_window_proc, Watch{folder, L"raise", nullptr, kRaiseMessage, "raiseFailed"});
}

// ---- the refused posts of TESSALY_FAKE_WEBVIEW_REFUSE_POSTS ----------------------------------------------

// While a file "refuse" is in the folder, PostMessageW of the program to a window of the class it names
// fails as it does when the window's queue is full (Wine keeps no limit), and is recorded: the program's
// calls are sent here through its import table, which the stand-in, loaded into it, rewrites.
using PostFn = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
PostFn real_post = nullptr;

BOOL WINAPI refusing_post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    const std::wstring refuse = wide(env_text(L"TESSALY_FAKE_WEBVIEW_REFUSE_POSTS")) + L"\\refuse";
    if (file_there(refuse)) {
        std::string refused = file_text(refuse);
        while (!refused.empty() && (refused.back() == '\n' || refused.back() == '\r')) refused.pop_back();
        wchar_t cls[128] = L"";
        GetClassNameW(window, cls, 128);
        if (!refused.empty() && narrow(cls) == refused) {
            record("postRefused", {{"class", quoted(refused)}, {"message", std::to_string(message)}});
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return FALSE;
        }
    }
    return real_post(window, message, wparam, lparam);
}

void refuse_posts() {
    static bool started = false;
    if (started || env_text(L"TESSALY_FAKE_WEBVIEW_REFUSE_POSTS").empty()) return;
    started = true;
    real_post = reinterpret_cast<PostFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "PostMessageW")));
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int patched = 0;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         real_post && imports.VirtualAddress && d->Name; ++d) {
        for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); slot->u1.Function; ++slot) {
            if (slot->u1.Function != reinterpret_cast<ULONG_PTR>(real_post)) continue;
            DWORD was = 0;
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &was);
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(&refusing_post);
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, was, &was);
            ++patched;
        }
    }
    record("postsRedirected", {{"slots", std::to_string(patched)}});
}

// ---- the browser process of TESSALY_FAKE_WEBVIEW_CRASH ------------------------------------------------------

// The browser process of the latest environment.
DWORD browser = 0;

std::wstring this_dll() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&record), &self);
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(self, path, MAX_PATH);
    return path;
}

// The program's own process, or with TESSALY_FAKE_WEBVIEW_CRASH a browser process of its own.
DWORD start_browser() {
    if (env_text(L"TESSALY_FAKE_WEBVIEW_CRASH").empty()) return GetCurrentProcessId();
    std::wstring command = L"rundll32.exe \"" + this_dll() + L"\",FakeBrowser " + std::to_wstring(GetCurrentProcessId());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        record("browserFailed", {{"error", std::to_string(GetLastError())}});
        return 0;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    record("browserStarted", {{"pid", std::to_string(pi.dwProcessId)}});
    return pi.dwProcessId;
}

struct Environment : Object {};
Environment environment;

HRESULT STDMETHODCALLTYPE environment_create_controller(Environment*, HWND parent, void* handler) {
    auto* c = new Controller;
    c->vtable = controller_table().data();
    c->iid = &kController;
    c->iid2 = &kController2;
    c->parent = parent;
    c->view.vtable = view_table().data();
    c->view.iid = &kWebView;
    c->view.number = static_cast<int>(views.size()) + 1;
    c->view.browser = browser;
    c->view.parent = parent;
    c->view.settings.vtable = settings_table().data();
    views.push_back(&c->view);
    wchar_t cls[64] = L"";
    GetClassNameW(parent, cls, 64);
    const LONG_PTR ex = GetWindowLongPtrW(parent, GWL_EXSTYLE);
    record("createController", {{"view", tag(&c->view)}, {"parentClass", quoted(narrow(cls))},
                                {"hwnd", std::to_string(reinterpret_cast<INT_PTR>(parent))},
                                {"topmost", (ex & WS_EX_TOPMOST) ? "true" : "false"},
                                {"toolWindow", (ex & WS_EX_TOOLWINDOW) ? "true" : "false"}});
    complete_later(handler, S_OK, c);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE environment_create_response(Environment*, IStream* content, int status, const wchar_t* reason,
                                                      const wchar_t* headers, Object** out) {
    auto* r = new Response;
    r->vtable = response_table().data();
    r->status = status;
    r->reason = narrow(reason);
    r->headers = narrow(headers);
    if (content) {
        char buf[4096];
        ULONG n = 0;
        while (SUCCEEDED(content->Read(buf, sizeof buf, &n)) && n > 0) r->body.append(buf, n);
    }
    *out = r;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE environment_version(Environment*, wchar_t** out) {
    *out = task_text("120.0.0.0");
    return S_OK;
}
std::vector<Fn>& environment_table() {
    static std::vector<Fn> t = table(8, {at(3, &environment_create_controller),
                                         at(4, &environment_create_response), at(5, &environment_version)});
    return t;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, const wchar_t* user_data_folder, IUnknown* options, void* handler) {
    record("createEnvironment", {{"checkRunningInstance", check_running_instance ? "true" : "false"},
                                 {"runtimeType", std::to_string(runtime_type)},
                                 {"userDataFolder", quoted(narrow(user_data_folder))},
                                 {"options", options ? "true" : "false"}});
    // The runtime asks the handler for its own interface before it calls it.
    void* asked = nullptr;
    if (FAILED(call<HRESULT>(handler, 0, &kEnvironmentCompleted, &asked)) || !asked) {
        record("handlerRefused");
        return E_NOINTERFACE;
    }
    call<ULONG>(asked, 2);
    if (!env_text(L"TESSALY_FAKE_WEBVIEW_SILENT").empty()) {
        // The handler is kept, as by a runtime that will answer some day.
        call<ULONG>(handler, 1);
        record("silent");
        return S_OK;
    }
    if (!env_text(L"TESSALY_FAKE_WEBVIEW_FAIL").empty()) {
        complete_later(handler, E_FAIL, nullptr);
        return S_OK;
    }
    start_holds();
    start_raises();
    refuse_posts();
    browser = start_browser();
    environment.vtable = environment_table().data();
    environment.iid = &kEnvironment;
    complete_later(handler, S_OK, &environment);
    return S_OK;
}

// The browser process of TESSALY_FAKE_WEBVIEW_CRASH, run by rundll32 with the program's process id: ends
// when a file "crash" appears in the folder, or when the program ends.
extern "C" __declspec(dllexport) void CALLBACK FakeBrowser(HWND, HINSTANCE, LPSTR args, int) {
    HANDLE program = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::strtoul(args, nullptr, 10)));
    const std::wstring folder = wide(env_text(L"TESSALY_FAKE_WEBVIEW_CRASH"));
    const std::wstring crash = folder + L"\\crash";
    HANDLE change = FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    if (!program || change == INVALID_HANDLE_VALUE) {
        record("browserFailed", {{"error", std::to_string(GetLastError())}});
        return;
    }
    const HANDLE both[] = {change, program};
    for (;;) {
        // Deleted by whichever browser takes it: one crash ends one browser.
        if (file_there(crash) && DeleteFileW(crash.c_str())) {
            record("browserExited", {{"pid", std::to_string(GetCurrentProcessId())}});
            ExitProcess(1);
        }
        if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0 || !FindNextChangeNotification(change))
            return;
    }
}
