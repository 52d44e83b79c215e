// The desktop's folder view over the shell's COM objects: CoCreateInstance of ShellWindows
// (IShellWindows::FindWindowSW), IDispatch::QueryInterface for IServiceProvider,
// IServiceProvider::QueryService(SID_STopLevelBrowser), IShellBrowser::QueryActiveShellView,
// IShellView::QueryInterface for IFolderView2 and IOleWindow::GetWindow, IFolderView::GetFolder, Items,
// GetItemPosition, GetSpacing and SelectAndPositionItems, IFolderView2::GetCurrentFolderFlags and
// SetCurrentFolderFlags, IEnumIDList::Next, IShellFolder::GetDisplayNameOf, StrRetToStrW, GetErrorInfo
// (with IRestrictedErrorInfo::GetErrorDetails where offered), FindWindowExW and ClientToScreen.
// Interface pointers are released with IUnknown::Release, item ID lists with CoTaskMemFree, and a STRRET
// (kept on the heap) with its text.
#include "platform/desktop_folder.h"

#include "platform/win32/gdi_handles.h"
#include "platform/win32/win.h"

#include <exdisp.h>
#include <objbase.h>
#include <oleauto.h>
#include <servprov.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <vector>

namespace {

// IRestrictedErrorInfo, which the cross compiler's headers do not declare: GetErrorDetails and
// GetReference after IUnknown's three methods.
struct RestrictedErrorInfo : IUnknown {
    // The slot order must match the interface: these two follow IUnknown's three methods, and a
    // call through this struct goes by position, not by name.
    virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restricted,
                                                      BSTR* capability_sid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) = 0;
};

// Used only as the interface id when asking an IErrorInfo for this restricted form.
constexpr GUID kRestrictedErrorInfo = {0x82BA7092, 0x4C88, 0x427D, {0xA7, 0xBC, 0x16, 0xDD, 0x93, 0xFE, 0xB6, 0x7E}};
// Used as the class id for CoCreateInstance in create_shell_windows.
constexpr GUID kShellWindowsClass = {0x9BA05972, 0xF6A8, 0x11CF, {0xA4, 0x42, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x39}};
// Used as the service id for QueryService in query_top_level_browser.
constexpr GUID kTopLevelBrowser = {0x4C96BE40, 0x915C, 0x11CF, {0x99, 0xD3, 0x00, 0xAA, 0x00, 0x4A, 0xE8, 0x37}};

}  // namespace

namespace corvane::platform {
namespace {

// Handles carry raw pointers as 64-bit values; the cast goes through uintptr_t so it is exact on
// both 32- and 64-bit builds.
template <class T>
T* object_of(std::uint64_t v) {
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(v));
}

// The inverse of object_of: a pointer stored in a handle's 64-bit value.
std::uint64_t value_of(const void* p) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

// Reads the raw pointer out of a typed handle without taking ownership; the handle still releases
// it.
template <class T, ComKind K>
T* interface_of(const ComHandle<K>& h) {
    return object_of<T>(h.get());
}

// An interface a call gave, into its handle: a success without a pointer leaves the handle empty.
template <ComKind K>
std::int32_t take(HRESULT hr, void* p, ComHandle<K>& out) {
    // On failure the handle is left as the caller reset it, so a failed query never leaves a stale
    // interface behind; the result code goes back unchanged.
    if (SUCCEEDED(hr) && p) out = ComHandle<K>(value_of(p));
    return hr;
}

using win32::hwnd_of;
using win32::window_id;

// A reset ItemIdList gives a null child pointer, which is passed on to the shell as is.
PCUITEMID_CHILD item_of(const ItemIdList& item) {
    return object_of<const ITEMIDLIST>(item.get());
}

std::u16string text_of_bstr(BSTR text) {
    if (!text) return {};
    // The length comes from SysStringLen, not from a terminator, so embedded nulls are kept; the
    // string is not freed here.
    return std::u16string(reinterpret_cast<const char16_t*>(text), ::SysStringLen(text));
}

}  // namespace

// The kind decides how the raw value is freed: ID lists with CoTaskMemFree, a STRRET with its own
// text first and then delete, and every other kind as an IUnknown with Release. A zero value frees
// nothing.
void release_com(ComKind kind, std::uint64_t raw) {
    if (!raw) return;
    switch (kind) {
        case ComKind::item_id_list:
            ::CoTaskMemFree(object_of<void>(raw));
            return;
        case ComKind::str_ret: {
            STRRET* s = object_of<STRRET>(raw);
            if (s->uType == STRRET_WSTR) ::CoTaskMemFree(s->pOleStr);
            delete s;
            return;
        }
        default:
            object_of<IUnknown>(raw)->Release();
            return;
    }
}

std::int32_t create_shell_windows(ShellWindows& out) {
    // Each query resets its output first, so on any failure the caller holds an empty handle
    // rather than an earlier one.
    out.reset();
    void* p = nullptr;
    const HRESULT hr = ::CoCreateInstance(kShellWindowsClass, nullptr, CLSCTX_ALL, __uuidof(IShellWindows), &p);
    return take(hr, p, out);
}

std::int32_t find_window_sw(const ShellWindows& windows, std::int32_t location, std::int32_t window_class,
                            std::int32_t options, Hwnd& hwnd, Dispatch& out) {
    out.reset();
    // hwnd is written whatever the result: it is 0 unless the call filled found.
    hwnd = 0;
    if (!windows) return E_POINTER;
    // The location goes as a VT_I4 variant; root stays VT_EMPTY after VariantInit, and both are
    // cleared after the call.
    VARIANT where;
    ::VariantInit(&where);
    where.vt = VT_I4;
    where.lVal = location;
    VARIANT root;
    ::VariantInit(&root);
    LONG found = 0;
    IDispatch* dispatch = nullptr;
    const HRESULT hr =
        interface_of<IShellWindows>(windows)->FindWindowSW(&where, &root, window_class, &found, options, &dispatch);
    ::VariantClear(&where);
    ::VariantClear(&root);
    // The window handle comes as a LONG: handles fit in 32 bits, sign-extended.
    hwnd = static_cast<Hwnd>(found);
    return take(hr, dispatch, out);
}

std::int32_t query_service_provider(const Dispatch& dispatch, ServiceProvider& out) {
    out.reset();
    // A missing input handle gives E_POINTER without touching COM, in this and the other queries.
    if (!dispatch) return E_POINTER;
    void* p = nullptr;
    const HRESULT hr = interface_of<IDispatch>(dispatch)->QueryInterface(__uuidof(IServiceProvider), &p);
    return take(hr, p, out);
}

std::int32_t query_top_level_browser(const ServiceProvider& provider, ShellBrowser& out) {
    out.reset();
    if (!provider) return E_POINTER;
    void* p = nullptr;
    const HRESULT hr =
        interface_of<IServiceProvider>(provider)->QueryService(kTopLevelBrowser, __uuidof(IShellBrowser), &p);
    return take(hr, p, out);
}

std::int32_t query_active_shell_view(const ShellBrowser& browser, ShellView& out) {
    out.reset();
    if (!browser) return E_POINTER;
    IShellView* view = nullptr;
    const HRESULT hr = interface_of<IShellBrowser>(browser)->QueryActiveShellView(&view);
    return take(hr, view, out);
}

std::int32_t query_folder_view2(const ShellView& view, FolderView2& out) {
    out.reset();
    if (!view) return E_POINTER;
    void* p = nullptr;
    const HRESULT hr = interface_of<IShellView>(view)->QueryInterface(__uuidof(IFolderView2), &p);
    return take(hr, p, out);
}

// IShellView derives from IOleWindow, so GetWindow is called on the view itself; out is 0 unless
// the call succeeds.
std::int32_t get_view_window(const ShellView& view, Hwnd& out) {
    out = 0;
    if (!view) return E_POINTER;
    HWND window = nullptr;
    const HRESULT hr = interface_of<IShellView>(view)->GetWindow(&window);
    if (SUCCEEDED(hr)) out = window_id(window);
    return hr;
}

std::int32_t get_folder(const FolderView2& view, ShellFolder& out) {
    out.reset();
    if (!view) return E_POINTER;
    void* p = nullptr;
    const HRESULT hr = interface_of<IFolderView2>(view)->GetFolder(__uuidof(IShellFolder), &p);
    return take(hr, p, out);
}

std::int32_t folder_view_items(const FolderView2& view, std::uint32_t flags, EnumIdList& out) {
    out.reset();
    if (!view) return E_POINTER;
    void* p = nullptr;
    const HRESULT hr = interface_of<IFolderView2>(view)->Items(flags, __uuidof(IEnumIDList), &p);
    return take(hr, p, out);
}

// One item per call: a loop runs until the result is no longer S_OK, S_FALSE marking the end, and
// fetched is 1 only when an item was taken.
std::int32_t enum_next(const EnumIdList& items, ItemIdList& item, std::uint32_t& fetched) {
    item.reset();
    fetched = 0;
    if (!items) return E_POINTER;
    PITEMID_CHILD child = nullptr;
    ULONG n = 0;
    const HRESULT hr = interface_of<IEnumIDList>(items)->Next(1, &child, &n);
    // A child handed back alongside any other result is freed here, so only an item given with
    // S_OK leaves this function.
    if (hr == S_OK && child) {
        item = ItemIdList(value_of(child));
        fetched = 1;
    } else if (child) {
        ::CoTaskMemFree(child);
    }
    return hr;
}

std::int32_t get_display_name_of(const ShellFolder& folder, const ItemIdList& item, std::uint32_t flags,
                                 StrRet& out) {
    out.reset();
    if (!folder) return E_POINTER;
    // The STRRET lives on the heap because the StrRet handle owns it and release_com deletes it.
    // Presetting STRRET_OFFSET means a failed call that never wrote the record holds no text to
    // free.
    auto* name = new STRRET{};
    name->uType = STRRET_OFFSET;
    const HRESULT hr = interface_of<IShellFolder>(folder)->GetDisplayNameOf(item_of(item), flags, name);
    if (FAILED(hr)) {
        if (name->uType == STRRET_WSTR) ::CoTaskMemFree(name->pOleStr);
        delete name;
        return hr;
    }
    out = StrRet(value_of(name));
    return hr;
}

// A StrRet can be turned into text once: the handle is consumed whatever the result, and item is
// needed when the name is an offset into that item.
std::int32_t str_ret_to_str(StrRet& name, const ItemIdList& item, std::u16string& out) {
    out.clear();
    if (!name) return E_INVALIDARG;
    STRRET* s = object_of<STRRET>(name.get());
    LPWSTR text = nullptr;
    // StrRetToStrW frees the STRRET's own text, whatever its result: the record is left holding none.
    const HRESULT hr = ::StrRetToStrW(s, item_of(item), &text);
    // Marking the record as an offset keeps release_com, run by name.reset(), from freeing pOleStr
    // a second time.
    s->uType = STRRET_OFFSET;
    name.reset();
    if (text) {
        // The text is copied up to its terminator and then freed; out stays empty when
        // StrRetToStrW gave no text.
        out.assign(reinterpret_cast<const char16_t*>(text));
        ::CoTaskMemFree(text);
    }
    return hr;
}

// out is written only on success, so on failure it keeps what the caller had; get_spacing and
// get_current_folder_flags do the same.
std::int32_t get_item_position(const FolderView2& view, const ItemIdList& item, PointL& out) {
    if (!view) return E_POINTER;
    POINT at{};
    const HRESULT hr = interface_of<IFolderView2>(view)->GetItemPosition(item_of(item), &at);
    if (SUCCEEDED(hr)) out = PointL{at.x, at.y};
    return hr;
}

std::int32_t get_spacing(const FolderView2& view, PointL& out) {
    if (!view) return E_POINTER;
    POINT spacing{};
    const HRESULT hr = interface_of<IFolderView2>(view)->GetSpacing(&spacing);
    if (SUCCEEDED(hr)) out = PointL{spacing.x, spacing.y};
    return hr;
}

std::int32_t get_current_folder_flags(const FolderView2& view, std::uint32_t& out) {
    if (!view) return E_POINTER;
    DWORD flags = 0;
    const HRESULT hr = interface_of<IFolderView2>(view)->GetCurrentFolderFlags(&flags);
    if (SUCCEEDED(hr)) out = flags;
    return hr;
}

// Only the bits set in mask change; the others keep their current value.
std::int32_t set_current_folder_flags(const FolderView2& view, std::uint32_t mask, std::uint32_t flags) {
    if (!view) return E_POINTER;
    return interface_of<IFolderView2>(view)->SetCurrentFolderFlags(mask, flags);
}

// items and points are parallel arrays: two items with three points give E_INVALIDARG before any
// call, as does a null or empty item anywhere in the list.
std::int32_t select_and_position_items(const FolderView2& view, std::span<const ItemIdList* const> items,
                                       std::span<const PointL> points, std::uint32_t flags) {
    if (!view) return E_POINTER;
    if (items.size() != points.size()) return E_INVALIDARG;
    // These vectors borrow the ID lists still owned by the caller's handles and must live until
    // SelectAndPositionItems returns.
    std::vector<PCUITEMID_CHILD> list;
    std::vector<POINT> at;
    list.reserve(items.size());
    at.reserve(points.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i] || !*items[i]) return E_INVALIDARG;
        list.push_back(item_of(*items[i]));
        at.push_back(POINT{points[i].x, points[i].y});
    }
    return interface_of<IFolderView2>(view)->SelectAndPositionItems(static_cast<UINT>(list.size()), list.data(),
                                                                      at.data(), flags);
}

// GetErrorInfo hands over the thread's current error object, so a second call right after finds
// none; a result other than S_OK or a null object gives nullopt.
std::optional<std::u16string> take_error_info() {
    IErrorInfo* info = nullptr;
    if (::GetErrorInfo(0, &info) != S_OK || !info) return std::nullopt;
    std::optional<std::u16string> text;
    RestrictedErrorInfo* restricted = nullptr;
    if (SUCCEEDED(info->QueryInterface(kRestrictedErrorInfo, reinterpret_cast<void**>(&restricted))) && restricted) {
        BSTR description = nullptr, detail = nullptr, sid = nullptr;
        HRESULT code = S_OK;
        // A non-empty restricted detail is preferred, then the restricted description; the three
        // strings are freed whichever was used.
        if (SUCCEEDED(restricted->GetErrorDetails(&description, &code, &detail, &sid))) {
            if (detail && ::SysStringLen(detail) > 0)
                text = text_of_bstr(detail);
            else if (description)
                text = text_of_bstr(description);
        }
        ::SysFreeString(description);
        ::SysFreeString(detail);
        ::SysFreeString(sid);
        restricted->Release();
    }
    // Without text from the restricted form, the plain description is tried; when neither gives
    // text the result is nullopt.
    if (!text) {
        BSTR description = nullptr;
        if (SUCCEEDED(info->GetDescription(&description)) && description) text = text_of_bstr(description);
        ::SysFreeString(description);
    }
    info->Release();
    return text;
}

Hwnd find_child_window(Hwnd parent, std::u16string_view class_name) {
    // Each UTF-16 unit is copied into a wchar_t, which is 16-bit on Windows, so no conversion
    // takes place.
    const std::wstring name(class_name.begin(), class_name.end());
    return window_id(::FindWindowExW(hwnd_of(parent), nullptr, name.c_str(), nullptr));
}

// The point is converted in place and left unchanged when ClientToScreen fails.
bool client_to_screen(Hwnd window, PointL& point) {
    POINT at{point.x, point.y};
    if (!::ClientToScreen(hwnd_of(window), &at)) return false;
    point = PointL{at.x, at.y};
    return true;
}

}  // namespace corvane::platform
