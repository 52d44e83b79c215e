// Errors of the platform operations: the Windows error code and the system's message for it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace corvane::platform {

// Windows error codes the seam reports (the values of the Windows headers).
namespace win_error {
inline constexpr std::uint32_t file_not_found = 2;
inline constexpr std::uint32_t path_not_found = 3;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t invalid_handle = 6;
inline constexpr std::uint32_t sharing_violation = 32;
inline constexpr std::uint32_t bad_netpath = 53;
inline constexpr std::uint32_t file_exists = 80;
inline constexpr std::uint32_t invalid_parameter = 87;
inline constexpr std::uint32_t disk_full = 112;
inline constexpr std::uint32_t invalid_name = 123;
inline constexpr std::uint32_t dir_not_empty = 145;
inline constexpr std::uint32_t already_exists = 183;
inline constexpr std::uint32_t bad_exe_format = 193;
inline constexpr std::uint32_t filename_too_long = 206;
inline constexpr std::uint32_t directory = 267;
inline constexpr std::uint32_t elevation_required = 740;
inline constexpr std::uint32_t io_device = 1117;
inline constexpr std::uint32_t hotkey_already_registered = 1409;
inline constexpr std::uint32_t hotkey_not_registered = 1419;
inline constexpr std::uint32_t cant_access_file = 1920;
inline constexpr std::uint32_t broken_pipe = 109;
inline constexpr std::uint32_t sem_timeout = 121;
inline constexpr std::uint32_t bad_pipe = 230;
inline constexpr std::uint32_t pipe_busy = 231;
inline constexpr std::uint32_t no_data = 232;
inline constexpr std::uint32_t more_data = 234;
inline constexpr std::uint32_t pipe_connected = 535;
inline constexpr std::uint32_t operation_aborted = 995;
inline constexpr std::uint32_t io_pending = 997;
inline constexpr std::uint32_t no_token = 1008;
inline constexpr std::uint32_t invalid_sid = 1337;
inline constexpr std::uint32_t timeout = 1460;
}  // namespace win_error

struct OsError {
    std::uint32_t code = 0;
    std::string message;  // the system's sentence, e.g. "Access is denied."

    // "Access is denied. (os error 5)": the form error texts of the program embed as {e}.
    std::string text() const;
    bool not_found() const { return code == win_error::file_not_found || code == win_error::path_not_found; }
};

// The system's message for a Windows error code.
std::string os_error_message(std::uint32_t code);
// The system's message for an HRESULT (FormatMessageW), without the line end.
std::string hresult_message(std::int32_t hresult);
inline OsError os_error(std::uint32_t code) {
    return OsError{code, os_error_message(code)};
}

template <class T>
using OsResult = std::expected<T, OsError>;
using OsStatus = std::expected<void, OsError>;

inline std::unexpected<OsError> os_fail(std::uint32_t code) {
    return std::unexpected<OsError>(os_error(code));
}

}  // namespace corvane::platform
