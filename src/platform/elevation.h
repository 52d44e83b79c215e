// Starting a program through the shell with the "runas" verb (ShellExecuteExW), so that Windows asks the
// user for consent; waiting for it and reading its exit code; and the system folder (GetSystemDirectoryW).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/os_error.h"
#include "platform/windows.h"  // sw_hide

namespace corvane::platform {

inline constexpr std::uint32_t see_mask_nocloseprocess = 0x40;
inline constexpr std::uint32_t see_mask_noasync = 0x100;
inline constexpr std::uint32_t see_mask_flag_no_ui = 0x400;
inline constexpr std::uint32_t error_cancelled = 1223;
inline constexpr std::uint32_t wait_object_0 = 0;
inline constexpr std::uint32_t wait_timeout = 258;
inline constexpr std::uint32_t wait_failed = 0xFFFFFFFF;

// GetSystemDirectoryW into a buffer of `buffer_units` UTF-16 units: the units written (the path is then
// set), the size needed when the buffer is too small, or 0 on failure.
std::uint32_t get_system_directory(std::uint32_t buffer_units, std::string& path);

struct ShellExecuteRequest {
    std::uint32_t mask = 0;
    std::string verb;
    std::string file;
    std::string parameters;
    std::int32_t show = 0;
};

// A process handle given by the shell; closed when it goes out of scope.
struct ProcessHandle {
    std::uint64_t handle = 0;
    ProcessHandle() = default;
    explicit ProcessHandle(std::uint64_t h) : handle(h) {}
    ProcessHandle(ProcessHandle&& other) noexcept : handle(other.handle) { other.handle = 0; }
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle();
};

// ShellExecuteExW: the started process's handle when the mask asks for it and the shell gives one (none
// otherwise), or the error (error_cancelled when the user declined the elevation prompt).
[[nodiscard]] OsResult<std::optional<ProcessHandle>> shell_execute_ex(const ShellExecuteRequest& request);
// WaitForSingleObject: wait_object_0 when the process ended, wait_timeout, or wait_failed.
std::uint32_t wait_for_process(ProcessHandle& process, std::uint32_t milliseconds);
// GetExitCodeProcess.
[[nodiscard]] OsResult<std::uint32_t> process_exit_code(ProcessHandle& process);

}  // namespace corvane::platform
