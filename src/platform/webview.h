// The installed WebView2 runtime, as the loader reports it.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::platform {

// GetAvailableCoreWebView2BrowserVersionString with no browser folder: an HRESULT (0 on success) and the
// runtime's version text; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when no runtime is installed.
[[nodiscard]] std::int32_t get_available_core_webview2_browser_version_string(std::string& version);

}  // namespace corvane::platform
