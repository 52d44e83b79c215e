// Named pipes in message mode, kept close to the Windows calls so that the retries, pieces, limits and
// deadlines of their users stay in portable code: CreateNamedPipeW, ConnectNamedPipe, ReadFile and
// WriteFile on overlapped handles with the wait for their completion, CreateFileW and WaitNamedPipeW on
// the client side, the peer's process id and Windows session, and the user SID of a process token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace corvane::platform {

// WaitForMultipleObjects' INFINITE.
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

// A manual-reset event (CreateEventW: unnamed, manual reset, not signalled at first); copies share it.
struct Event {
    std::shared_ptr<struct EventState> state;
};
[[nodiscard]] OsResult<Event> create_event();
void set_event(const Event& event);   // SetEvent
bool event_is_set(const Event& event);  // WaitForSingleObject with 0 ms
// Waits up to `timeout_ms` (kInfinite: no limit) for the event; true when it is set.
bool wait_event(const Event& event, std::uint32_t timeout_ms);

// One pipe handle, server instance or client end; closed (CloseHandle) when the last owner lets go.
class Pipe {
public:
    Pipe() = default;
    explicit Pipe(std::shared_ptr<struct PipeState> state) : state_(std::move(state)) {}
    Pipe(Pipe&&) noexcept = default;
    Pipe& operator=(Pipe&&) noexcept = default;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe();
    bool valid() const { return state_ != nullptr; }
    PipeState* state() const { return state_.get(); }
    void close();

private:
    std::shared_ptr<PipeState> state_;
};

// CreateNamedPipeW with PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED (plus FILE_FLAG_FIRST_PIPE_INSTANCE when
// `first_instance`), PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_REJECT_REMOTE_CLIENTS | PIPE_WAIT,
// 4 instances, 65,536-byte buffers, the default time-out and the security descriptor of the SDDL text.
// Fails with access_denied when the first instance's name is taken or the descriptor does not allow
// this user, pipe_busy when 4 instances exist, invalid_parameter for a bad SDDL text.
[[nodiscard]] OsResult<Pipe> create_named_pipe(std::string_view name, std::string_view sddl, bool first_instance);

enum class PipeIo {
    done,       // finished: `bytes` moved (a whole message, or the end of one)
    more_data,  // ERROR_MORE_DATA: `bytes` read and the message goes on
    closed,     // ERROR_BROKEN_PIPE: the other side closed its end
    stopped,    // the time ran out or the stop event fired; the operation was cancelled (CancelIoEx)
    failed,     // any other error
};
struct PipeIoResult {
    PipeIo status = PipeIo::failed;
    std::size_t bytes = 0;
    OsError error;  // with failed
};

// ConnectNamedPipe on the overlapped handle, waiting without limit for a client or for `stop`. A client
// that came before the call counts as connected (ERROR_PIPE_CONNECTED); failed when it went away.
PipeIoResult connect_named_pipe(Pipe& pipe, const Event& stop);
// ReadFile of up to `buffer.size()` bytes of the current message, then its wait of `timeout_ms` or for
// `stop` (stopped either way).
PipeIoResult read_pipe(Pipe& pipe, std::span<char> buffer, std::uint32_t timeout_ms, const Event& stop = {});
// WriteFile of `bytes` as one message, then its wait of `timeout_ms`.
PipeIoResult write_pipe(Pipe& pipe, std::string_view bytes, std::uint32_t timeout_ms);

// GetNamedPipeClientSessionId on a server instance.
[[nodiscard]] OsResult<std::uint32_t> pipe_client_session_id(Pipe& pipe);
// GetNamedPipeServerProcessId on a client end.
[[nodiscard]] OsResult<std::uint32_t> pipe_server_process_id(Pipe& pipe);
// SetNamedPipeHandleState with PIPE_READMODE_MESSAGE on a client end.
[[nodiscard]] OsStatus set_pipe_message_mode(Pipe& pipe);

// CreateFileW of the pipe with GENERIC_READ | GENERIC_WRITE, no sharing, OPEN_EXISTING,
// FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION. Fails with file_not_found when
// no instance exists, pipe_busy when none is free, access_denied when the descriptor refuses this user.
[[nodiscard]] OsResult<Pipe> open_pipe(std::string_view name);
// WaitNamedPipeW: succeeds once an instance is free; sem_timeout after `timeout_ms`, file_not_found
// when the pipe does not exist.
[[nodiscard]] OsStatus wait_named_pipe(std::string_view name, std::uint32_t timeout_ms);

// ProcessIdToSessionId of a process (0: this one).
[[nodiscard]] OsResult<std::uint32_t> process_session_id(std::uint32_t pid);
// The user SID of a process token as ConvertSidToStringSidW writes it: OpenProcess with
// PROCESS_QUERY_LIMITED_INFORMATION (pid 0: GetCurrentProcess), OpenProcessToken with TOKEN_QUERY,
// GetTokenInformation(TokenUser) with a buffer of 1 to 4,096 bytes.
[[nodiscard]] OsResult<std::string> process_user_sid(std::uint32_t pid);

}  // namespace corvane::platform
