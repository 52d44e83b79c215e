// The WebView2 runtime's version (GetAvailableCoreWebView2BrowserVersionString of the loader).
// To be completed by a later part of the Windows build, with the web view host: until then the answer is
// the loader's for a machine without the runtime, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
#include "platform/webview.h"

namespace corvane::platform {

std::int32_t get_available_core_webview2_browser_version_string(std::string& version) {
    version.clear();
    return static_cast<std::int32_t>(0x80070002);
}

}  // namespace corvane::platform
