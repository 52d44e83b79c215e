// The system's messages for the Windows error codes the simulation gives.
#include "platform/os_error.h"

#include <fmt/format.h>

#include <string>

namespace corvane::platform {

// Any code without a case here gets the default text, so a new win_error constant reads, for
// example, "Unknown error 123456." until it is given a case.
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
        case win_error::broken_pipe:
            return "The pipe has been ended.";
        case win_error::sem_timeout:
            return "The semaphore timeout period has expired.";
        case win_error::timeout:
            return "This operation returned because the timeout period expired.";
        case win_error::bad_pipe:
            return "The pipe state is invalid.";
        case win_error::pipe_busy:
            return "All pipe instances are busy.";
        case win_error::no_data:
            return "The pipe is being closed.";
        case win_error::more_data:
            return "More data is available.";
        case win_error::pipe_connected:
            return "There is a process on other end of the pipe.";
        case win_error::operation_aborted:
            return "The I/O operation has been aborted because of either a thread exit or an application request.";
        case win_error::io_pending:
            return "Overlapped I/O operation is in progress.";
        case win_error::no_token:
            return "An attempt was made to reference a token that does not exist.";
        case win_error::invalid_sid:
            return "The security ID structure is invalid.";
        case win_error::cant_access_file:
            return "The file cannot be accessed by the system.";
        default:
            return "Unknown error " + std::to_string(code) + ".";
    }
}

// The signed HRESULT is reinterpreted as unsigned so the cases can be written as hex literals. For
// example -2147467259 becomes 0x80004005 and gives "Unspecified error".
std::string hresult_message(std::int32_t hresult) {
    const auto hr = static_cast<std::uint32_t>(hresult);
    switch (hr) {
        case 0x80004005u:
            return "Unspecified error";
        case 0x80004003u:
            return "Invalid pointer";
        case 0x80004002u:
            return "No such interface supported";
        case 0x80010108u:
            return "The object invoked has disconnected from its clients.";
        case 0x80010106u:
            return "Cannot change thread mode after it is set.";
        case 0x8001010Eu:
            return "The application called an interface that was marshalled for a different thread.";
        case 0x800401F0u:
            return "CoInitialize has not been called.";
        case 0x80040154u:
            return "Class not registered";
        case 0x80010001u:
            return "Call was rejected by callee.";
        case 0x8001010Au:
            return "The message filter indicated that the application is busy.";
        // This code also lies in the wrapped-Win32 range handled below, but it is answered by its
        // own case before the mask test is reached.
        case 0x80070057u:
            return "The parameter is incorrect.";
        case 0x8007000Eu:
            return "Not enough memory resources are available to complete this operation.";
        default:
            break;
    }
    // Win32 codes wrapped in an HRESULT carry the message of the plain code.
    if ((hr & 0xFFFF0000u) == 0x80070000u) return os_error_message(hr & 0xFFFFu);
    // Uppercase hex, padded to eight digits: 0x8000FFFF matches no case and is not in the
    // wrapped-Win32 range, so it gives "Unknown error 0x8000FFFF.".
    return fmt::format("Unknown error 0x{:08X}.", hr);
}

// The code is printed in decimal after the message: message "X." with code 32 gives "X. (os error
// 32)".
std::string OsError::text() const {
    return message + " (os error " + std::to_string(code) + ")";
}

}  // namespace corvane::platform
