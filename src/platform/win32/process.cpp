// Processes on Windows: GetCurrentProcessId, GetModuleFileNameW, GetCurrentDirectoryW, CreateProcessW
// with standard handles on the null device (NUL opened inheritable, STARTF_USESTDHANDLES) handed over
// alone (STARTUPINFOEXW with PROC_THREAD_ATTRIBUTE_HANDLE_LIST), OpenProcess with
// PROCESS_QUERY_LIMITED_INFORMATION, QueryFullProcessImageNameW, OpenProcessToken and
// GetTokenInformation(TokenElevation).
#include "platform/process.h"

#include "platform/win32/win.h"

#include <memory>

#include "platform/command_line.h"

namespace corvane::platform {
namespace {

// A thread attribute list of one attribute, deleted with its storage.
class AttributeList {
public:
    // The first call only reports the size for one attribute and fails by design; if the second
    // fails, list_ stays null and get() returns null, which create_process turns into the last
    // error.
    AttributeList() {
        SIZE_T size = 0;
        (void)::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_ = std::make_unique<unsigned char[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
        if (::InitializeProcThreadAttributeList(list, 1, 0, &size)) list_ = list;
    }
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    ~AttributeList() {
        if (list_) ::DeleteProcThreadAttributeList(list_);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::unique_ptr<unsigned char[]> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

std::uint32_t current_process_id() {
    return ::GetCurrentProcessId();
}

// A full buffer means the path was cut: the size doubles from MAX_PATH, 260, 520, 1040 up to
// 33280, where a path still cut gives an empty string, as does a failed call.
std::string current_exe_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return win32::narrow(path);
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

std::string current_directory() {
    // Asked with no buffer, the call returns the length with its terminating zero, 5 for C:\a; the
    // second returns it without, 4, so n at or above need means the directory changed between the
    // calls and an empty string is returned.
    const DWORD need = ::GetCurrentDirectoryW(0, nullptr);
    if (need == 0) return {};
    std::wstring path(need, L'\0');
    const DWORD n = ::GetCurrentDirectoryW(need, path.data());
    if (n == 0 || n >= need) return {};
    path.resize(n);
    return win32::narrow(path);
}

// Returns only the child's pid: both of its handles are closed here, so the caller cannot wait on
// the child through this call.
OsResult<std::uint32_t> create_process(const ProcessStart& start) {
    std::wstring program = win32::wide(start.program);
    std::wstring line = win32::wide(build_command_line(start.program, start.args));
    std::wstring folder = start.working_folder ? win32::wide(*start.working_folder) : std::wstring();

    // Inheritable, as a handle list may name only inheritable handles.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    win32::Handle null_in(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                        OPEN_EXISTING, 0, nullptr));
    win32::Handle null_out(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                         OPEN_EXISTING, 0, nullptr));
    if (!null_in.valid() || !null_out.valid()) return win32::last_failure();

    // Inheriting handles would hand the child every inheritable handle of this process, among them the
    // pipes a caller gave it as standard streams: they would stay open until the child ends, and whoever
    // reads them to their end would wait for it. The child gets the two NUL handles and nothing else.
    HANDLE inherited[] = {null_in.get(), null_out.get()};
    AttributeList attributes;
    if (!attributes.get()) return win32::last_failure();
    if (!::UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                     sizeof inherited, nullptr, nullptr))
        return win32::last_failure();

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = null_in.get();
    si.StartupInfo.hStdOutput = null_out.get();
    si.StartupInfo.hStdError = null_out.get();
    si.lpAttributeList = attributes.get();
    PROCESS_INFORMATION pi{};
    // bInheritHandles TRUE together with the handle list hands the child only the two NUL handles;
    // the command line goes as a writable buffer, as CreateProcessW asks, and an empty folder
    // leaves the child in this process's current directory.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                          start.creation_flags | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &si.StartupInfo, &pi))
        return win32::last_failure();
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    // null_in and null_out close this process's copies on return; the child holds its own.
    return static_cast<std::uint32_t>(pi.dwProcessId);
}

// Unlike process_elevation, a pid of 0 is refused instead of meaning this process. A path longer
// than 1024 units fails with the system's error rather than growing the buffer; size comes back as
// the units written.
OsResult<std::string> process_image_path(std::uint32_t pid) {
    if (pid == 0) return os_fail(win_error::invalid_parameter);
    win32::Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return win32::last_failure();
    std::wstring path(1024, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!::QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) return win32::last_failure();
    path.resize(size);
    return win32::narrow(path);
}

// Returns 1 for an elevated token, 0 for one that is not, and 2 when the token cannot be opened or
// read; only a process that cannot be opened gives an error.
OsResult<std::uint32_t> process_elevation(std::uint32_t pid) {
    win32::Handle opened;
    HANDLE process = ::GetCurrentProcess();
    if (pid != 0) {
        opened = win32::Handle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        if (!opened.valid()) return win32::last_failure();
        process = opened.get();
    }
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return 2u;
    win32::Handle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) return 2u;
    return elevation.TokenIsElevated ? 1u : 0u;
}

}  // namespace corvane::platform
