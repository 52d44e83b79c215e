// The program's own WebView2 loader: the installed runtime's folder from its registry record
// (RegOpenKeyExW and RegQueryValueExW of "EBWebView" under EdgeUpdate\ClientState\{stable runtime} in the
// 32-bit view, the machine's record first, then the user's), its version from the folder's name,
// EmbeddedBrowserWebView.dll of this process's architecture beside it (LoadLibraryExW, GetProcAddress of
// CreateWebViewEnvironmentWithOptionsInternal), and the environment created through that function.
#include "platform/webview.h"

#include "platform/win32/webview2_api.h"
#include "platform/win32/webview_handlers.h"
#include "platform/win32/win.h"

#include <array>
#include <memory>
#include <mutex>

namespace corvane::platform {
namespace {

using namespace win32::webview2;

// The stable runtime's record; the preview channels are for developers and are not looked for.
constexpr wchar_t kRuntimeKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The oldest runtime whose interfaces match the ones declared here.
constexpr std::array<unsigned, 4> kOldestRuntime = {86, 0, 616, 0};

struct Runtime {
    std::wstring folder;   // the version folder
    std::string version;   // its last component
};

// "a.b.c.d" of decimal numbers; none for anything else.
std::optional<std::array<unsigned, 4>> parse_version(std::wstring_view text) {
    std::array<unsigned, 4> parts{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != L'.') return std::nullopt;
            ++at;
        }
        const std::size_t start = at;
        unsigned long long value = 0;
        while (at < text.size() && text[at] >= L'0' && text[at] <= L'9' && at - start < 9)
            value = value * 10 + static_cast<unsigned>(text[at++] - L'0');
        if (at == start) return std::nullopt;
        parts[i] = static_cast<unsigned>(value);
    }
    if (at != text.size()) return std::nullopt;
    return parts;
}

std::optional<std::wstring> registry_folder(HKEY root) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, kRuntimeKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return std::nullopt;
    std::wstring value(MAX_PATH, L'\0');
    std::optional<std::wstring> out;
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD type = 0;
        DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        const LONG rc =
            ::RegQueryValueExW(key, L"EBWebView", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes);
        if (rc == ERROR_MORE_DATA && attempt == 0) {
            value.assign(bytes / sizeof(wchar_t) + 1, L'\0');
            continue;
        }
        if (rc == ERROR_SUCCESS && type == REG_SZ) {
            value.resize(bytes / sizeof(wchar_t));
            // The stored text may or may not carry its NUL.
            while (!value.empty() && value.back() == L'\0') value.pop_back();
            if (!value.empty()) out = value;
        }
        break;
    }
    ::RegCloseKey(key);
    return out;
}

std::wstring dll_of(const std::wstring& folder) {
    return folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

// The installed runtime this program can drive, searched afresh at each call: it may be installed or
// updated while the program runs.
std::optional<Runtime> find_runtime() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        auto folder = registry_folder(root);
        if (!folder) continue;
        while (!folder->empty() && (folder->back() == L'\\' || folder->back() == L'/')) folder->pop_back();
        const auto cut = folder->find_last_of(L"\\/");
        const std::wstring name = cut == std::wstring::npos ? *folder : folder->substr(cut + 1);
        const auto version = parse_version(name);
        if (!version || *version < kOldestRuntime) continue;
        const DWORD attributes = ::GetFileAttributesW(dll_of(*folder).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        return Runtime{*folder, win32::narrow(name)};
    }
    return std::nullopt;
}

// The export of the runtime's DLL, loaded once; the DLL stays for the life of the process.
struct LoadedRuntime {
    std::mutex mutex;
    std::wstring dll;
    CreateEnvironmentInternal create = nullptr;
};

LoadedRuntime& loaded() {
    static auto* l = new LoadedRuntime;
    return *l;
}

HRESULT load_runtime(CreateEnvironmentInternal& create) {
    auto runtime = find_runtime();
    if (!runtime) return webview_no_runtime;
    LoadedRuntime& l = loaded();
    std::lock_guard lock(l.mutex);
    const std::wstring dll = dll_of(runtime->folder);
    if (l.create && l.dll == dll) {
        create = l.create;
        return S_OK;
    }
    HMODULE module = ::LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return HRESULT_FROM_WIN32(::GetLastError());
    auto found = reinterpret_cast<CreateEnvironmentInternal>(
        reinterpret_cast<void*>(::GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (!found) {
        const DWORD error = ::GetLastError();
        ::FreeLibrary(module);
        return HRESULT_FROM_WIN32(error ? error : ERROR_PROC_NOT_FOUND);
    }
    l.dll = dll;
    l.create = found;
    create = found;
    return S_OK;
}

// Whether the calling thread is a single-threaded apartment, as the runtime needs.
HRESULT apartment_check() {
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    const HRESULT hr = ::CoGetApartmentType(&type, &qualifier);
    if (FAILED(hr)) return hr;
    if (type != APTTYPE_STA && type != APTTYPE_MAINSTA) return RPC_E_CHANGED_MODE;
    return S_OK;
}

}  // namespace

std::int32_t get_available_core_webview2_browser_version_string(std::string& version) {
    version.clear();
    auto runtime = find_runtime();
    if (!runtime) return webview_no_runtime;
    version = runtime->version;
    return S_OK;
}

std::int32_t create_webview_environment(std::string_view user_data_folder, WebViewEnvironmentDone done) {
    if (const HRESULT hr = apartment_check(); FAILED(hr)) return hr;
    CreateEnvironmentInternal create = nullptr;
    if (const HRESULT hr = load_runtime(create); FAILED(hr)) return hr;
    // A creation refused at once answers through its result only, even should the runtime also call back.
    auto refused = std::make_shared<bool>(false);
    auto* handler = EnvironmentCompleted::make([done, refused](HRESULT result,
                                                               ICoreWebView2Environment* environment) -> HRESULT {
        if (*refused) return S_OK;
        WebViewEnvironment kept = 0;
        if (SUCCEEDED(result) && environment) {
            // Kept by its own interface: the runtime hands over a borrowed pointer.
            void* p = nullptr;
            if (SUCCEEDED(environment->QueryInterface(kIidEnvironment, &p)) && p)
                kept = static_cast<WebViewEnvironment>(reinterpret_cast<std::uintptr_t>(p));
            else
                result = E_NOINTERFACE;
        } else if (SUCCEEDED(result)) {
            result = E_POINTER;
        }
        if (done) done(result, kept);
        return S_OK;
    });
    const std::wstring folder = win32::wide_path(user_data_folder);
    // Join a browser of this data folder that is running already; the options are the runtime's own.
    const HRESULT hr = create(true, 0, folder.empty() ? nullptr : folder.c_str(), nullptr, handler);
    if (FAILED(hr)) *refused = true;
    handler->Release();
    return hr;
}

void release_webview_environment(WebViewEnvironment environment) {
    if (environment) reinterpret_cast<IUnknown*>(static_cast<std::uintptr_t>(environment))->Release();
}

}  // namespace corvane::platform
