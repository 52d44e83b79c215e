// Single instance per user on Windows. The claim is ownership of the named mutex "Local\<name>-<user SID>",
// taken by the starting thread and held for the life of the process (a process that dies leaves it
// abandoned, which the next start takes as free); the message goes over the named pipe
// "\\.\pipe\<name>-<user SID>-<session>", whose descriptor lets only this user in. The running instance
// asks for the first pipe instance (FILE_FLAG_FIRST_PIPE_INSTANCE) and always keeps one instance
// listening; a later start checks that the pipe's server runs as the same user, lets it take the
// foreground (AllowSetForegroundWindow), sends its message and waits for a one-byte answer: taken, or
// quitting. A start that meets a quitting instance, or one that does not listen yet, waits on the mutex.
// The pipe is made of the calls of platform/pipes.h.
#include "platform/instance_pipe.h"

#include "platform/win32/win.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/pipes.h"

namespace corvane::platform {
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;
constexpr std::uint32_t kIoTimeoutMs = 5000;
// Between two tries to hand over, the mutex is waited on this long: a quitting instance that lets go
// meanwhile makes this start the running one at once.
constexpr DWORD kClaimWaitMs = 100;
// The answers a later start reads.
constexpr char kTakenAck = 1;
constexpr char kQuittingAck = 2;

struct Instance {
    std::mutex mutex;
    win32::Handle claim;  // owned by the thread that claimed it
    bool listening = false;
    Event stop;
    std::thread server;
};

Instance& instance() {
    static auto* i = new Instance;
    return *i;
}

// The whole message of one client; none when it is too large, broken or late.
std::optional<std::string> read_message(Pipe& pipe) {
    std::string message;
    char buffer[65536];
    for (;;) {
        const PipeIoResult r = read_pipe(pipe, buffer, kIoTimeoutMs);
        if (r.status != PipeIo::done && r.status != PipeIo::more_data) return std::nullopt;
        message.append(buffer, r.bytes);
        if (message.size() > kMaxMessage) return std::nullopt;
        if (r.status == PipeIo::done) return message;
    }
}

void serve_client(Pipe& client, std::uint32_t session, const InstanceMessageHandler& on_message) {
    auto peer_session = pipe_client_session_id(client);
    if (!peer_session || *peer_session != session) return;
    auto message = read_message(client);
    if (!message) return;
    HandOver answer = HandOver::taken;
    try {
        answer = on_message(std::move(*message));
    } catch (...) {
        // The handler reports its own failures; the pipe keeps serving.
    }
    const char ack = answer == HandOver::taken ? kTakenAck : kQuittingAck;
    (void)write_pipe(client, std::string_view(&ack, 1), kIoTimeoutMs);
}

void serve(Pipe listening, std::string name, std::string sddl, std::uint32_t session, Event stop,
           InstanceMessageHandler on_message) {
    for (;;) {
        const PipeIoResult connected = connect_named_pipe(listening, stop);
        if (connected.status == PipeIo::stopped) return;
        // The next instance first, so that the name stays held while this client is served.
        auto next = create_named_pipe(name, sddl, false);
        if (connected.status == PipeIo::done) {
            Pipe client = std::move(listening);
            serve_client(client, session, on_message);
        }
        if (!next) return;
        listening = std::move(*next);
    }
}

// What one try to hand the message over came to.
enum class Reached { taken, quitting, nobody };

OsResult<Reached> hand_over_once(const std::string& name, const std::string& sid, std::string_view message) {
    auto pipe = open_pipe(name);
    if (!pipe) {
        const std::uint32_t code = pipe.error().code;
        // Between two pipe instances: wait for the next one, then try again.
        if (code == win_error::pipe_busy) {
            (void)wait_named_pipe(name, 200);
            return Reached::nobody;
        }
        // Not listening yet, or not any more on its way out.
        if (code == win_error::file_not_found) return Reached::nobody;
        return std::unexpected(pipe.error());
    }
    // Only a server of this user may hear the command line.
    auto server = pipe_server_process_id(*pipe);
    if (!server) return std::unexpected(server.error());
    auto server_sid = process_user_sid(*server);
    if (!server_sid || *server_sid != sid) return os_fail(win_error::access_denied);
    // The running instance shows its main window for this start, but Windows lets only the process the
    // user just started bring a window to the front: hand it that right first. Refused when this start
    // has no such right itself; the window then only flashes.
    (void)::AllowSetForegroundWindow(static_cast<DWORD>(*server));
    if (auto mode = set_pipe_message_mode(*pipe); !mode) return std::unexpected(mode.error());
    // A pipe closed before the answer: the instance stopped listening before it took the message.
    if (write_pipe(*pipe, message, kIoTimeoutMs).status != PipeIo::done) return Reached::nobody;
    char ack = 0;
    const PipeIoResult r = read_pipe(*pipe, std::span<char>(&ack, 1), kIoTimeoutMs);
    if (r.status != PipeIo::done || r.bytes != 1) return Reached::nobody;
    if (ack == kTakenAck) return Reached::taken;
    if (ack == kQuittingAck) return Reached::quitting;
    return os_fail(win_error::no_data);
}

// Takes the mutex within `ms`; a mutex left by a process that died is taken too.
OsResult<bool> take_claim(const win32::Handle& claim, DWORD ms) {
    switch (::WaitForSingleObject(claim.get(), ms)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:
            return true;
        case WAIT_TIMEOUT:
            return false;
        default:
            return win32::last_failure();
    }
}

OsStatus listen_as_instance(Instance& inst, const std::string& pipe_name, const std::string& sddl,
                            std::uint32_t session, InstanceMessageHandler on_message) {
    // The name is held by someone while the claim is ours: not this user's instance.
    auto first = create_named_pipe(pipe_name, sddl, true);
    if (!first) return std::unexpected(first.error());
    auto stop = create_event();
    if (!stop) return std::unexpected(stop.error());
    inst.stop = *stop;
    inst.server = std::thread(serve, std::move(*first), pipe_name, sddl, session, *stop, std::move(on_message));
    inst.listening = true;
    return {};
}

void stop_listening(Instance& inst) {
    if (!inst.listening) return;
    set_event(inst.stop);
    if (inst.server.joinable()) inst.server.join();
    inst.listening = false;
}

}  // namespace

OsResult<InstanceRole> claim_instance(std::string_view name, std::string_view message,
                                      InstanceMessageHandler on_message) {
    if (message.size() > kMaxMessage) return os_fail(win_error::invalid_parameter);
    auto sid = process_user_sid(0);
    if (!sid) return std::unexpected(sid.error());
    auto session = process_session_id(0);
    if (!session) return std::unexpected(session.error());
    const std::string pipe_name =
        "\\\\.\\pipe\\" + std::string(name) + "-" + *sid + "-" + std::to_string(*session);
    // Protected: only this user, with full access.
    const std::string sddl = "D:P(A;;GA;;;" + *sid + ")";

    Instance& inst = instance();
    std::lock_guard guard(inst.mutex);
    if (inst.claim.valid()) return InstanceRole::primary;

    const std::wstring claim_name = win32::wide("Local\\" + std::string(name) + "-" + *sid);
    win32::Handle claim(::CreateMutexW(nullptr, FALSE, claim_name.c_str()));
    if (!claim.valid()) return win32::last_failure();
    const auto deadline = std::chrono::steady_clock::now() + kInstancePatience;
    auto ours = take_claim(claim, 0);
    while (ours && !*ours) {
        auto reached = hand_over_once(pipe_name, *sid, message);
        if (!reached) return std::unexpected(reached.error());
        if (*reached == Reached::taken) return InstanceRole::handed_over;
        // Starting up or quitting: wait for it to listen, or to let go.
        if (std::chrono::steady_clock::now() >= deadline) return os_fail(win_error::timeout);
        ours = take_claim(claim, kClaimWaitMs);
    }
    if (!ours) return std::unexpected(ours.error());
    if (auto listening = listen_as_instance(inst, pipe_name, sddl, *session, std::move(on_message)); !listening) {
        (void)::ReleaseMutex(claim.get());
        return std::unexpected(listening.error());
    }
    inst.claim = std::move(claim);
    return InstanceRole::primary;
}

void stop_instance_pipe() {
    Instance& inst = instance();
    std::lock_guard guard(inst.mutex);
    stop_listening(inst);
}

void release_instance() {
    Instance& inst = instance();
    std::lock_guard guard(inst.mutex);
    stop_listening(inst);
    if (!inst.claim.valid()) return;
    // Only the thread that took it can let go; on another, the system frees it when that thread ends.
    (void)::ReleaseMutex(inst.claim.get());
    inst.claim.reset();
}

}  // namespace corvane::platform
