// What the Windows side of the platform shares: the Windows headers, UTF-8 <-> UTF-16 for the W calls,
// path texts for the file calls, failures from GetLastError, and an owned HANDLE.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os_error.h"

namespace corvane::platform::win32 {

// UTF-16 of UTF-8 text for a W call; invalid sequences become U+FFFD.
std::wstring wide(std::string_view text);
// UTF-8 of UTF-16 text from a W call; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);
// A path text for the file calls: either separator taken, and a long absolute path given the "\\?\"
// form that lifts the 260-character limit.
std::wstring wide_path(std::string_view path);

// The failure the calling thread's last call left.
inline std::unexpected<OsError> last_failure() {
    return os_fail(static_cast<std::uint32_t>(::GetLastError()));
}
// An HRESULT as the seam reports it: a wrapped Win32 code as that code, anything else as itself.
std::uint32_t hresult_code(HRESULT hr);

// A HANDLE closed when it goes out of scope; INVALID_HANDLE_VALUE and null are none.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (valid()) ::CloseHandle(h_);
        h_ = nullptr;
    }
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_ = nullptr;
};

// The error code for calls of a facility this build does not reach yet: what Windows answers for a
// function it does not provide.
inline constexpr std::uint32_t kNotImplemented = ERROR_CALL_NOT_IMPLEMENTED;
inline constexpr std::int32_t kNotImplementedHresult = static_cast<std::int32_t>(0x80004001);  // E_NOTIMPL

}  // namespace corvane::platform::win32
