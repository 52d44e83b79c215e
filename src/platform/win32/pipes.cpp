// Named pipes in message mode on Windows: CreateEventW, SetEvent, WaitForSingleObject and
// WaitForMultipleObjects; CreateNamedPipeW with the security descriptor of an SDDL text
// (ConvertStringSecurityDescriptorToSecurityDescriptorW), ConnectNamedPipe, ReadFile and WriteFile on
// overlapped handles with GetOverlappedResult and CancelIoEx; CreateFileW, WaitNamedPipeW,
// SetNamedPipeHandleState, GetNamedPipeClientSessionId, GetNamedPipeServerProcessId,
// ProcessIdToSessionId, OpenProcessToken, GetTokenInformation(TokenUser) and ConvertSidToStringSidW.
#include "platform/pipes.h"

#include "platform/win32/win.h"

#include <sddl.h>

namespace corvane::platform {

// Shared by every copy of an Event; the handle closes when the last owner goes.
struct EventState {
    HANDLE handle = nullptr;
    ~EventState() {
        if (handle) ::CloseHandle(handle);
    }
};

// server is true only for ends from create_named_pipe, the only ones connect_named_pipe accepts;
// the handle closes with the last owner of this state.
struct PipeState {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool server = false;
    ~PipeState() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

namespace {

PipeIoResult failed(DWORD code) {
    return {PipeIo::failed, 0, os_error(code)};
}

// Waits for an overlapped operation begun on `handle`; on time-out or `stop` it is cancelled and its end
// awaited, so the buffer is no longer written to when this returns.
PipeIoResult finish(HANDLE handle, OVERLAPPED& ov, BOOL started, std::uint32_t timeout_ms, HANDLE stop) {
    DWORD bytes = 0;
    // Callers pass FALSE, so the last error of the call that began the operation picks the path,
    // and nothing may change it in between.
    if (!started) {
        const DWORD e = ::GetLastError();
        // In message mode a message longer than the buffer stops the read with this code: the
        // buffer holds the first part, and later reads return the rest.
        if (e == ERROR_MORE_DATA) {
            ::GetOverlappedResult(handle, &ov, &bytes, FALSE);
            return {PipeIo::more_data, bytes, {}};
        }
        if (e == ERROR_BROKEN_PIPE) return {PipeIo::closed, 0, {}};
        if (e != ERROR_IO_PENDING) return failed(e);
    }
    // The stop event is second, so WAIT_OBJECT_0 means the operation's own event.
    HANDLE waits[2] = {ov.hEvent, stop};
    const DWORD n = stop ? 2 : 1;
    const DWORD w = ::WaitForMultipleObjects(n, waits, FALSE, timeout_ms);
    // Time-out, stop and a failed wait all end as stopped; waiting after CancelIoEx keeps the
    // system from writing to the OVERLAPPED and buffer in the caller's frame after return.
    if (w != WAIT_OBJECT_0) {
        ::CancelIoEx(handle, &ov);
        ::GetOverlappedResult(handle, &ov, &bytes, TRUE);
        return {PipeIo::stopped, 0, {}};
    }
    if (::GetOverlappedResult(handle, &ov, &bytes, FALSE)) return {PipeIo::done, bytes, {}};
    const DWORD e = ::GetLastError();
    if (e == ERROR_MORE_DATA) return {PipeIo::more_data, bytes, {}};
    if (e == ERROR_BROKEN_PIPE) return {PipeIo::closed, 0, {}};
    if (e == ERROR_OPERATION_ABORTED) return {PipeIo::stopped, 0, {}};
    return failed(e);
}

// Each call gets its own manual-reset event, unset at start; if it cannot be made, hEvent stays
// null and callers fail with the last error.
struct Overlapped {
    OVERLAPPED ov{};
    Overlapped() { ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() {
        if (ov.hEvent) ::CloseHandle(ov.hEvent);
    }
};

// The name is only widened, so callers give the whole pipe path.
std::wstring pipe_path(std::string_view name) {
    return win32::wide(name);
}

}  // namespace

// Manual-reset, so once set it stays set for every later wait and poll.
OsResult<Event> create_event() {
    auto s = std::make_shared<EventState>();
    s->handle = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!s->handle) return win32::last_failure();
    return Event{std::move(s)};
}

void set_event(const Event& event) {
    if (event.state) ::SetEvent(event.state->handle);
}

bool event_is_set(const Event& event) {
    return event.state && ::WaitForSingleObject(event.state->handle, 0) == WAIT_OBJECT_0;
}

bool wait_event(const Event& event, std::uint32_t timeout_ms) {
    return event.state && ::WaitForSingleObject(event.state->handle, timeout_ms) == WAIT_OBJECT_0;
}

Pipe::~Pipe() {
    close();
}

void Pipe::close() {
    state_.reset();
}

// first_instance makes creation fail when a pipe of this name already exists.
OsResult<Pipe> create_named_pipe(std::string_view name, std::string_view sddl, bool first_instance) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(win32::wide(sddl).c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        return win32::last_failure();
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
    if (first_instance) open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
    // At most 4 instances, 64 KiB buffers each way, and clients on other machines refused.
    HANDLE h = ::CreateNamedPipeW(pipe_path(name).c_str(), open_mode,
                                  PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_REJECT_REMOTE_CLIENTS | PIPE_WAIT,
                                  4, 65536, 65536, 0, &sa);
    // Kept before LocalFree can change it.
    const DWORD error = ::GetLastError();
    ::LocalFree(descriptor);
    if (h == INVALID_HANDLE_VALUE) return os_fail(error);
    auto s = std::make_shared<PipeState>();
    s->handle = h;
    s->server = true;
    return Pipe(std::move(s));
}

// Waits without time-out for a client or stop; a client that came between creation and this call
// gives ERROR_PIPE_CONNECTED, counted as done.
PipeIoResult connect_named_pipe(Pipe& pipe, const Event& stop) {
    PipeState* p = pipe.state();
    if (!p || !p->server) return failed(ERROR_INVALID_HANDLE);
    Overlapped o;
    if (!o.ov.hEvent) return failed(::GetLastError());
    if (::ConnectNamedPipe(p->handle, &o.ov)) return {PipeIo::done, 0, {}};
    const DWORD e = ::GetLastError();
    if (e == ERROR_PIPE_CONNECTED) return {PipeIo::done, 0, {}};
    if (e != ERROR_IO_PENDING) return failed(e);
    ::SetLastError(ERROR_IO_PENDING);
    return finish(p->handle, o.ov, FALSE, INFINITE, stop.state ? stop.state->handle : nullptr);
}

// Returns one message, or with more_data its first part when the buffer is smaller.
PipeIoResult read_pipe(Pipe& pipe, std::span<char> buffer, std::uint32_t timeout_ms, const Event& stop) {
    PipeState* p = pipe.state();
    if (!p) return failed(ERROR_INVALID_HANDLE);
    Overlapped o;
    if (!o.ov.hEvent) return failed(::GetLastError());
    const BOOL started = ::ReadFile(p->handle, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &o.ov);
    // Completed at once: the count is final and read without waiting.
    if (started) {
        DWORD bytes = 0;
        ::GetOverlappedResult(p->handle, &o.ov, &bytes, FALSE);
        return {PipeIo::done, bytes, {}};
    }
    return finish(p->handle, o.ov, FALSE, timeout_ms, stop.state ? stop.state->handle : nullptr);
}

// There is no stop event here, so only timeout_ms ends a write that cannot finish.
PipeIoResult write_pipe(Pipe& pipe, std::string_view bytes, std::uint32_t timeout_ms) {
    PipeState* p = pipe.state();
    if (!p) return failed(ERROR_INVALID_HANDLE);
    Overlapped o;
    if (!o.ov.hEvent) return failed(::GetLastError());
    const BOOL started = ::WriteFile(p->handle, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &o.ov);
    if (started) {
        DWORD done = 0;
        ::GetOverlappedResult(p->handle, &o.ov, &done, FALSE);
        return {PipeIo::done, done, {}};
    }
    return finish(p->handle, o.ov, FALSE, timeout_ms, nullptr);
}

OsResult<std::uint32_t> pipe_client_session_id(Pipe& pipe) {
    PipeState* p = pipe.state();
    if (!p) return os_fail(win_error::invalid_handle);
    ULONG session = 0;
    if (!::GetNamedPipeClientSessionId(p->handle, &session)) return win32::last_failure();
    return static_cast<std::uint32_t>(session);
}

OsResult<std::uint32_t> pipe_server_process_id(Pipe& pipe) {
    PipeState* p = pipe.state();
    if (!p) return os_fail(win_error::invalid_handle);
    ULONG pid = 0;
    if (!::GetNamedPipeServerProcessId(p->handle, &pid)) return win32::last_failure();
    return static_cast<std::uint32_t>(pid);
}

// CreateFileW opens client ends in byte read mode; this switches to message reads so read_pipe
// keeps message boundaries.
OsStatus set_pipe_message_mode(Pipe& pipe) {
    PipeState* p = pipe.state();
    if (!p) return os_fail(win_error::invalid_handle);
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!::SetNamedPipeHandleState(p->handle, &mode, nullptr, nullptr)) return win32::last_failure();
    return {};
}

// Opens a client end only to an existing pipe; SECURITY_IDENTIFICATION lets the server learn the
// client's identity without acting as it toward other objects.
OsResult<Pipe> open_pipe(std::string_view name) {
    HANDLE h = ::CreateFileW(pipe_path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win32::last_failure();
    auto s = std::make_shared<PipeState>();
    s->handle = h;
    return Pipe(std::move(s));
}

// Does not connect: another client may take the free instance before open_pipe.
OsStatus wait_named_pipe(std::string_view name, std::uint32_t timeout_ms) {
    if (!::WaitNamedPipeW(pipe_path(name).c_str(), timeout_ms)) return win32::last_failure();
    return {};
}

OsResult<std::uint32_t> process_session_id(std::uint32_t pid) {
    DWORD session = 0;
    // A pid of 0 means this process.
    if (!::ProcessIdToSessionId(pid == 0 ? ::GetCurrentProcessId() : pid, &session)) return win32::last_failure();
    return static_cast<std::uint32_t>(session);
}

OsResult<std::string> process_user_sid(std::uint32_t pid) {
    win32::Handle opened;
    // The pseudo handle needs no closing; only a handle opened for another pid is owned by opened.
    HANDLE process = ::GetCurrentProcess();
    if (pid != 0) {
        opened = win32::Handle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        if (!opened.valid()) return win32::last_failure();
        process = opened.get();
    }
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return win32::last_failure();
    win32::Handle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    // Size 0 means that call failed for another reason, and a size over 4096 is refused; both
    // return the first call's last error.
    if (size == 0 || size > 4096) return win32::last_failure();
    std::string buffer(size, '\0');
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return win32::last_failure();
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    LPWSTR text = nullptr;
    // The system allocates the text; LocalFree releases it after the UTF-8 copy.
    if (!::ConvertSidToStringSidW(user->User.Sid, &text)) return win32::last_failure();
    std::string out = win32::narrow(text);
    ::LocalFree(text);
    return out;
}

}  // namespace corvane::platform
