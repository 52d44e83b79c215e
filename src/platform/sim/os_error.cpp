// The system's messages for the Windows error codes the simulation gives.
#include "platform/os_error.h"

#include <string>

namespace corvane::platform {

std::string os_error_message(std::uint32_t code) {
    switch (code) {
        case win_error::file_not_found:
            return "The system cannot find the file specified.";
        case win_error::path_not_found:
            return "The system cannot find the path specified.";
        case win_error::access_denied:
            return "Access is denied.";
        case win_error::invalid_handle:
            return "The handle is invalid.";
        case win_error::sharing_violation:
            return "The process cannot access the file because it is being used by another process.";
        case win_error::bad_netpath:
            return "The network path was not found.";
        case win_error::file_exists:
            return "The file exists.";
        case win_error::invalid_parameter:
            return "The parameter is incorrect.";
        case win_error::disk_full:
            return "There is not enough space on the disk.";
        case win_error::invalid_name:
            return "The filename, directory name, or volume label syntax is incorrect.";
        case win_error::dir_not_empty:
            return "The directory is not empty.";
        case win_error::already_exists:
            return "Cannot create a file when that file already exists.";
        case win_error::bad_exe_format:
            return "The program is not a valid Win32 application.";
        case win_error::filename_too_long:
            return "The filename or extension is too long.";
        case win_error::directory:
            return "The directory name is invalid.";
        case win_error::elevation_required:
            return "The requested operation requires elevation.";
        case win_error::io_device:
            return "The request could not be performed because of an I/O device error.";
        case win_error::hotkey_already_registered:
            return "Hot key is already registered.";
        case win_error::hotkey_not_registered:
            return "Hot key is not registered.";
        case win_error::cant_access_file:
            return "The file cannot be accessed by the system.";
        default:
            return "Unknown error " + std::to_string(code) + ".";
    }
}

std::string OsError::text() const {
    return message + " (os error " + std::to_string(code) + ")";
}

}  // namespace corvane::platform
