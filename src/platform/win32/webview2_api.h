// Our own declarations of the few WebView2 interfaces the program uses: each an abstract class whose
// virtual functions stand in the interface's vtable slots, in order, after IUnknown's three. Slots the
// program never calls are kept as placeholders so that the ones after them land where the runtime has
// them. Written from the published interface ids and method order; no part of any SDK.
#pragma once

#include <objbase.h>
#include <objidl.h>

#include <cstdint>

namespace corvane::platform::win32::webview2 {

// Written by each add_ method below to name the registration; the matching remove_ slots are only
// placeholders in this header, so nothing declared here takes a token back.
struct EventRegistrationToken {
    // Zero until an add_ call fills it in.
    std::int64_t value = 0;
};

// COREWEBVIEW2_COLOR: four bytes in the order A, R, G, B.
struct Color {
    // All four channels default to 255, so a Color built without values is opaque white; A leads
    // because the struct follows the runtime's byte order, not RGBA.
    BYTE A = 255;
    BYTE R = 255;
    BYTE G = 255;
    BYTE B = 255;
};
// Color crosses the vtable by value in put_DefaultBackgroundColor (slot 27), so any padding or
// reordering would hand the runtime different bytes; the assertion stops any build where the
// struct is not exactly four bytes.
static_assert(sizeof(Color) == 4);

// Passed as the int context argument of AddWebResourceRequestedFilter (slot 57); plain int
// constants keep enum types out of the signatures.
inline constexpr int kWebResourceContextAll = 0;
// The reason handed to MoveFocus (slot 12), which likewise takes a plain int.
inline constexpr int kMoveFocusProgrammatic = 0;

// A slot of a method the program never calls.
#define TESSALY_WEBVIEW2_UNUSED(n) virtual HRESULT STDMETHODCALLTYPE unused_##n() = 0

// The completion handlers and ICoreWebView2Environment name these types before their bodies appear
// further down, so they are declared first.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceResponse;

// Implemented by the program rather than the runtime; Invoke is slot 3, right after IUnknown's
// QueryInterface, AddRef and Release, and receives the creation result together with the
// environment.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;
};

// Same shape as the environment handler, but it receives the controller once
// CreateCoreWebView2Controller (slot 3 of the environment) finishes.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};

// Slots 3 to 5 are the ones called; the placeholders 6 and 7 come after every used slot, so they
// shift nothing and only complete the declared table.
struct ICoreWebView2Environment : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;       // 3
    // Builds a response from a stream, an HTTP-style status number, a reason text and a headers
    // string; the result comes back through the last argument and can then be set with
    // put_Response.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                                LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;  // 4
    // The runtime allocates the returned text; by COM's convention for such out strings the caller
    // frees it with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;                  // 5
    TESSALY_WEBVIEW2_UNUSED(6);  // add_NewBrowserVersionAvailable
    TESSALY_WEBVIEW2_UNUSED(7);  // remove_NewBrowserVersionAvailable
};

// The view's window host: visibility, bounds, focus and closing, with get_CoreWebView2 at slot 25
// reaching the view itself.
struct ICoreWebView2Controller : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;  // 3
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;   // 4
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;      // 5
    // Bounds go by value as a whole RECT, so a resize passes the full rectangle rather than
    // editing one obtained from get_Bounds.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;       // 6
    // Slots 7 to 11 are the zoom members, never called but held so that MoveFocus lands at 12.
    TESSALY_WEBVIEW2_UNUSED(7);   // get_ZoomFactor
    TESSALY_WEBVIEW2_UNUSED(8);   // put_ZoomFactor
    TESSALY_WEBVIEW2_UNUSED(9);   // add_ZoomFactorChanged
    TESSALY_WEBVIEW2_UNUSED(10);  // remove_ZoomFactorChanged
    TESSALY_WEBVIEW2_UNUSED(11);  // SetBoundsAndZoomFactor
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;  // 12
    // Ten placeholders, 13 through 22, keep NotifyParentWindowPositionChanged at slot 23.
    TESSALY_WEBVIEW2_UNUSED(13);  // add_MoveFocusRequested
    TESSALY_WEBVIEW2_UNUSED(14);  // remove_MoveFocusRequested
    TESSALY_WEBVIEW2_UNUSED(15);  // add_GotFocus
    TESSALY_WEBVIEW2_UNUSED(16);  // remove_GotFocus
    TESSALY_WEBVIEW2_UNUSED(17);  // add_LostFocus
    TESSALY_WEBVIEW2_UNUSED(18);  // remove_LostFocus
    TESSALY_WEBVIEW2_UNUSED(19);  // add_AcceleratorKeyPressed
    TESSALY_WEBVIEW2_UNUSED(20);  // remove_AcceleratorKeyPressed
    TESSALY_WEBVIEW2_UNUSED(21);  // get_ParentWindow
    TESSALY_WEBVIEW2_UNUSED(22);  // put_ParentWindow
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;  // 23
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;                              // 24
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) = 0;  // 25
};

// Derives from ICoreWebView2Controller so its first new method takes slot 26, directly after
// get_CoreWebView2; it is reached through QueryInterface with kIidController2 below.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color* color) = 0;  // 26
    // Takes Color by value; the four-byte layout asserted above is what crosses into the runtime.
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) = 0;   // 27
};

// Every slot the program calls is a put_, and each getter in front of it is a placeholder;
// dropping one would shift every later setter down a slot.
struct ICoreWebView2Settings : IUnknown {
    TESSALY_WEBVIEW2_UNUSED(3);                                                        // get_IsScriptEnabled
    TESSALY_WEBVIEW2_UNUSED(4);                                                        // put_IsScriptEnabled
    TESSALY_WEBVIEW2_UNUSED(5);                                                        // get_IsWebMessageEnabled
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL on) = 0;            // 6
    TESSALY_WEBVIEW2_UNUSED(7);                                                        // get_AreDefaultScriptDialogsEnabled
    TESSALY_WEBVIEW2_UNUSED(8);                                                        // put_AreDefaultScriptDialogsEnabled
    TESSALY_WEBVIEW2_UNUSED(9);                                                        // get_IsStatusBarEnabled
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) = 0;             // 10
    TESSALY_WEBVIEW2_UNUSED(11);                                                       // get_AreDevToolsEnabled
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) = 0;             // 12
    TESSALY_WEBVIEW2_UNUSED(13);                                                       // get_AreDefaultContextMenusEnabled
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) = 0;  // 14
    TESSALY_WEBVIEW2_UNUSED(15);                                                       // get_AreHostObjectsAllowed
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL on) = 0;          // 16
    TESSALY_WEBVIEW2_UNUSED(17);                                                       // get_IsZoomControlEnabled
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) = 0;           // 18
    TESSALY_WEBVIEW2_UNUSED(19);                                                       // get_IsBuiltInErrorPageEnabled
    TESSALY_WEBVIEW2_UNUSED(20);                                                       // put_IsBuiltInErrorPageEnabled
};

// Four placeholders between get_Uri at slot 3 and put_Cancel keep the latter at slot 8.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
    TESSALY_WEBVIEW2_UNUSED(4);                                  // get_IsUserInitiated
    TESSALY_WEBVIEW2_UNUSED(5);                                  // get_IsRedirected
    TESSALY_WEBVIEW2_UNUSED(6);                                  // get_RequestHeaders
    TESSALY_WEBVIEW2_UNUSED(7);                                  // get_Cancel
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;  // 8
};

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

// Declared only up to get_Method at slot 5; no later slot can be called through this class.
struct ICoreWebView2WebResourceRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;        // 3
    TESSALY_WEBVIEW2_UNUSED(4);                                        // put_Uri
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;  // 5
};

// No methods beyond IUnknown's are declared, so a pointer of this type can only be passed on, as
// from CreateWebResourceResponse to put_Response, or released.
struct ICoreWebView2WebResourceResponse : IUnknown {};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;     // 3
    TESSALY_WEBVIEW2_UNUSED(4);                                                                      // get_Response
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;  // 5
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// Only the first method is declared, so the failed process's kind is all this class can report.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    // 3: COREWEBVIEW2_PROCESS_FAILED_KIND, a 32-bit enum.
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* kind) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// put_Handled at slot 6 follows two placeholders for the NewWindow pair.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
    TESSALY_WEBVIEW2_UNUSED(4);                                  // put_NewWindow
    TESSALY_WEBVIEW2_UNUSED(5);                                  // get_NewWindow
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;  // 6
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// The view itself: navigation, reload, the browser process id and four event registrations, each
// at a fixed slot among many placeholders.
struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 3
    TESSALY_WEBVIEW2_UNUSED(4);                                                             // get_Source
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;                            // 5
    TESSALY_WEBVIEW2_UNUSED(6);                                                             // NavigateToString
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;  // 7
    // Seventeen unnamed placeholders, 8 through 24, hold the other event pairs and methods so
    // add_ProcessFailed lands at slot 25.
    TESSALY_WEBVIEW2_UNUSED(8);
    TESSALY_WEBVIEW2_UNUSED(9);
    TESSALY_WEBVIEW2_UNUSED(10);
    TESSALY_WEBVIEW2_UNUSED(11);
    TESSALY_WEBVIEW2_UNUSED(12);
    TESSALY_WEBVIEW2_UNUSED(13);
    TESSALY_WEBVIEW2_UNUSED(14);
    TESSALY_WEBVIEW2_UNUSED(15);
    TESSALY_WEBVIEW2_UNUSED(16);
    TESSALY_WEBVIEW2_UNUSED(17);
    TESSALY_WEBVIEW2_UNUSED(18);
    TESSALY_WEBVIEW2_UNUSED(19);
    TESSALY_WEBVIEW2_UNUSED(20);
    TESSALY_WEBVIEW2_UNUSED(21);
    TESSALY_WEBVIEW2_UNUSED(22);
    TESSALY_WEBVIEW2_UNUSED(23);
    TESSALY_WEBVIEW2_UNUSED(24);
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                        EventRegistrationToken* token) = 0;  // 25
    // Slot 26 and the four placeholders after it put Reload at 31.
    TESSALY_WEBVIEW2_UNUSED(26);                                                             // remove_
    TESSALY_WEBVIEW2_UNUSED(27);
    TESSALY_WEBVIEW2_UNUSED(28);
    TESSALY_WEBVIEW2_UNUSED(29);
    TESSALY_WEBVIEW2_UNUSED(30);
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;  // 31
    // Five placeholders, 32 through 36, keep get_BrowserProcessId at 37.
    TESSALY_WEBVIEW2_UNUSED(32);
    TESSALY_WEBVIEW2_UNUSED(33);
    TESSALY_WEBVIEW2_UNUSED(34);
    TESSALY_WEBVIEW2_UNUSED(35);
    TESSALY_WEBVIEW2_UNUSED(36);
    // 37: the id of the browser process behind the view, a Windows process id (32 bits).
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) = 0;
    // Six placeholders, 38 through 43, keep add_NewWindowRequested at 44.
    TESSALY_WEBVIEW2_UNUSED(38);
    TESSALY_WEBVIEW2_UNUSED(39);
    TESSALY_WEBVIEW2_UNUSED(40);
    TESSALY_WEBVIEW2_UNUSED(41);
    TESSALY_WEBVIEW2_UNUSED(42);
    TESSALY_WEBVIEW2_UNUSED(43);
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;  // 44
    // Ten placeholders, 45 through 54, keep add_WebResourceRequested at 55.
    TESSALY_WEBVIEW2_UNUSED(45);                                                                  // remove_
    TESSALY_WEBVIEW2_UNUSED(46);
    TESSALY_WEBVIEW2_UNUSED(47);
    TESSALY_WEBVIEW2_UNUSED(48);
    TESSALY_WEBVIEW2_UNUSED(49);
    TESSALY_WEBVIEW2_UNUSED(50);
    TESSALY_WEBVIEW2_UNUSED(51);
    TESSALY_WEBVIEW2_UNUSED(52);
    TESSALY_WEBVIEW2_UNUSED(53);
    TESSALY_WEBVIEW2_UNUSED(54);
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;  // 55
    TESSALY_WEBVIEW2_UNUSED(56);                                                                    // remove_
    // Takes a URI pattern and an int resource context such as kWebResourceContextAll, declared
    // above for this call.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) = 0;  // 57
    // These three trailing placeholders follow the last used slot and move nothing.
    TESSALY_WEBVIEW2_UNUSED(58);  // RemoveWebResourceRequestedFilter
    TESSALY_WEBVIEW2_UNUSED(59);  // add_WindowCloseRequested
    TESSALY_WEBVIEW2_UNUSED(60);  // remove_WindowCloseRequested
};

#undef TESSALY_WEBVIEW2_UNUSED

// The interface ids.
inline constexpr GUID kIidEnvironment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// Each completion or event id is the Iid of one Handler alias in webview_handlers.h, whose
// QueryInterface answers only this id and IUnknown's, so a handler is reachable only by its
// matching id.
inline constexpr GUID kIidEnvironmentCompleted = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID kIidControllerCompleted = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
// Asked for through QueryInterface on a controller to reach ICoreWebView2Controller2 and its
// background colour slots.
inline constexpr GUID kIidController2 = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr GUID kIidNavigationStarting = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID kIidWebResourceRequested = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr GUID kIidProcessFailed = {0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr GUID kIidNewWindowRequested = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};

// The function EmbeddedBrowserWebView.dll exports for starting an environment: whether to join a
// runtime already running on the same data folder, the runtime's kind (0: the installed one), the data
// folder, the options (may be null) and the completion handler.
using CreateEnvironmentInternal = HRESULT(STDAPICALLTYPE*)(bool check_running_instance, int runtime_type,
                                                           LPCWSTR user_data_folder, IUnknown* options,
                                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*
                                                               handler);

}  // namespace corvane::platform::win32::webview2
