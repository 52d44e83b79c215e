// Starting programs through the shell and waiting for them: GetSystemDirectoryW, ShellExecuteExW (also
// with the "runas" verb), WaitForSingleObject and GetExitCodeProcess on the process handle it gives.
#include "platform/elevation.h"

#include "platform/win32/win.h"

#include <objbase.h>
#include <shellapi.h>

namespace corvane::platform {
namespace {

// ProcessHandle stores the handle as an integer, and this turns it back into the HANDLE that the
// calls take.
HANDLE process_of(const ProcessHandle& p) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(p.handle));
}

}  // namespace

// The call's count is returned unchanged: on success it is the length without the NUL, and path is
// set only then. A count at or above buffer_units means the buffer was too small, and path stays
// as it was. Zero means failure.
std::uint32_t get_system_directory(std::uint32_t buffer_units, std::string& path) {
    std::wstring buffer(buffer_units, L'\0');
    const UINT n = ::GetSystemDirectoryW(buffer.data(), buffer_units);
    if (n > 0 && n < buffer_units) {
        buffer.resize(n);
        path = win32::narrow(buffer);
    }
    return n;
}

// Any handle this object held is closed before it takes over the other's, and the other is zeroed
// so its destructor closes nothing.
ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        if (handle) ::CloseHandle(process_of(*this));
        handle = other.handle;
        other.handle = 0;
    }
    return *this;
}

ProcessHandle::~ProcessHandle() {
    if (handle) ::CloseHandle(process_of(*this));
}

OsResult<std::optional<ProcessHandle>> shell_execute_ex(const ShellExecuteRequest& request) {
    // CoUninitialize runs only when this initialization succeeded; if COM is already set up
    // differently on this thread, the shell call still runs.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring verb = win32::wide(request.verb);
    const std::wstring file = win32::wide(request.file);
    const std::wstring parameters = win32::wide(request.parameters);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = request.mask;
    // An empty verb is passed as null, so the shell uses the file's default verb.
    info.lpVerb = verb.empty() ? nullptr : verb.c_str();
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = request.show;
    const BOOL ok = ::ShellExecuteExW(&info);
    // The error code is read before CoUninitialize runs, since later calls can overwrite it.
    const DWORD error = ok ? 0 : ::GetLastError();
    if (SUCCEEDED(com)) ::CoUninitialize();
    if (!ok) return os_fail(error);
    // A success without a process handle gives an empty optional rather than an error.
    if (!info.hProcess) return std::optional<ProcessHandle>();
    return std::optional<ProcessHandle>(ProcessHandle(reinterpret_cast<std::uintptr_t>(info.hProcess)));
}

// The wait's code is returned unchanged.
std::uint32_t wait_for_process(ProcessHandle& process, std::uint32_t milliseconds) {
    return ::WaitForSingleObject(process_of(process), milliseconds);
}

// A process that is still running reports STILL_ACTIVE, so the code means the exit status only
// after a wait has seen the process end.
OsResult<std::uint32_t> process_exit_code(ProcessHandle& process) {
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_of(process), &code)) return win32::last_failure();
    return static_cast<std::uint32_t>(code);
}

}  // namespace corvane::platform
