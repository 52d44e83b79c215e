// Processes: this process's identity, starting programs directly (no shell, no elevation) and the image
// path of another process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_error.h"

namespace corvane::platform {

std::uint32_t current_process_id();
// Full path of the running executable (GetModuleFileNameW); empty when it cannot be read.
std::string current_exe_path();
// The process's working folder (GetCurrentDirectoryW); empty when it cannot be read.
std::string current_directory();

struct ProcessStart {
    std::string program;                        // full path of the .exe
    std::vector<std::string> args;              // each quoted on its own by the platform, never a shell line
    std::optional<std::string> working_folder;  // none: this process's current folder
    std::uint32_t creation_flags = 0;           // CreateProcessW's dwCreationFlags
};

// The creation flag that lets the child leave the job its parent runs in.
inline constexpr std::uint32_t kCreateBreakawayFromJob = 0x01000000;

// Starts a program with standard handles on the null device and no other handle of this process
// (CreateProcessW); gives its process id. The program is not watched: its handles are closed at once.
[[nodiscard]] OsResult<std::uint32_t> create_process(const ProcessStart& start);

// Full image path of a process (OpenProcess with limited query rights, QueryFullProcessImageNameW).
// Fails with invalid_parameter for an unknown id or 0 and access_denied for a protected process.
[[nodiscard]] OsResult<std::string> process_image_path(std::uint32_t pid);

// Whether a process runs elevated (OpenProcess with limited query rights, OpenProcessToken with
// TOKEN_QUERY, TokenElevation): 0 no, 1 yes, 2 the token could not be read. Fails when the process
// cannot be opened. Pid 0 asks for this process.
[[nodiscard]] OsResult<std::uint32_t> process_elevation(std::uint32_t pid);

}  // namespace corvane::platform
