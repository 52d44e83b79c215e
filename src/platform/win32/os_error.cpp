// The system's messages for Windows error codes and HRESULTs (FormatMessageW from the system's table).
#include "platform/os_error.h"

#include "platform/win32/win.h"

#include <fmt/format.h>

namespace corvane::platform {
namespace {

// The system's sentence for a message id without its line end; empty when the system has none.
std::string system_message(DWORD id) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, id,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0 || !text) return {};
    std::wstring_view view(text, n);
    while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' '))
        view.remove_suffix(1);
    std::string out = win32::narrow(view);
    ::LocalFree(text);
    return out;
}

}  // namespace

std::string os_error_message(std::uint32_t code) {
    std::string m = system_message(code);
    return m.empty() ? "Unknown error " + std::to_string(code) + "." : m;
}

std::string hresult_message(std::int32_t hresult) {
    const auto hr = static_cast<std::uint32_t>(hresult);
    std::string m = system_message(hr);
    if (!m.empty()) return m;
    // Win32 codes wrapped in an HRESULT carry the message of the plain code.
    if ((hr & 0xFFFF0000u) == 0x80070000u) return os_error_message(hr & 0xFFFFu);
    return fmt::format("Unknown error 0x{:08X}.", hr);
}

std::string OsError::text() const {
    return message + " (os error " + std::to_string(code) + ")";
}

}  // namespace corvane::platform
