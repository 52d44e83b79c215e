// Environment variables on Windows (GetEnvironmentVariableW), whose names Windows compares without
// regard to letter case.
#include "platform/env.h"

#include "platform/win32/win.h"

namespace corvane::platform {

std::optional<std::string> get_env_var(std::string_view name) {
    const std::wstring w = win32::wide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(0);
        const DWORD n = ::GetEnvironmentVariableW(w.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < value.size()) {
            value.resize(n);
            return win32::narrow(value);
        }
        value.resize(n);
    }
}

}  // namespace corvane::platform
