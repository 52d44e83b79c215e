// Single instance per user on Windows. The claim is the named mutex "Local\<name>-<user SID>" (CreateMutexW:
// ERROR_ALREADY_EXISTS when another start holds it), kept for the life of the process; the message goes
// over the named pipe "\\.\pipe\<name>-<user SID>-<session>", whose descriptor lets only this user in. The
// running instance also asks for the first pipe instance (FILE_FLAG_FIRST_PIPE_INSTANCE) and always keeps
// one instance listening; a later start checks that the pipe's server runs as the same user, lets it take
// the foreground (AllowSetForegroundWindow), sends its message and waits for a one-byte receipt. The pipe is made of the calls of platform/pipes.h.
#include "platform/instance_pipe.h"

#include "platform/win32/win.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/pipes.h"

namespace corvane::platform {
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;
constexpr std::uint32_t kIoTimeoutMs = 5000;
constexpr auto kConnectPatience = std::chrono::seconds(5);

struct Instance {
    std::mutex mutex;
    bool running = false;
    win32::Handle claim;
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

void serve(Pipe listening, std::string name, std::string sddl, std::uint32_t session, Event stop,
           InstanceMessageHandler on_message) {
    for (;;) {
        const PipeIoResult connected = connect_named_pipe(listening, stop);
        if (connected.status == PipeIo::stopped) return;
        // The next instance first, so that the name stays held while this client is served.
        auto next = create_named_pipe(name, sddl, false);
        if (connected.status == PipeIo::done) {
            Pipe client = std::move(listening);
            auto peer_session = pipe_client_session_id(client);
            if (peer_session && *peer_session == session) {
                if (auto message = read_message(client)) {
                    (void)write_pipe(client, std::string_view("\x01", 1), kIoTimeoutMs);
                    client.close();
                    try {
                        on_message(std::move(*message));
                    } catch (...) {
                        // The handler reports its own failures; the pipe keeps serving.
                    }
                }
            }
        }
        if (!next) return;
        listening = std::move(*next);
    }
}

OsStatus hand_over(const std::string& name, const std::string& sid, std::string_view message) {
    if (message.size() > kMaxMessage) return os_fail(win_error::invalid_parameter);
    const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
    for (;;) {
        auto pipe = open_pipe(name);
        if (pipe) {
            // Only a server of this user may hear the command line.
            auto server = pipe_server_process_id(*pipe);
            if (!server) return std::unexpected(server.error());
            auto server_sid = process_user_sid(*server);
            if (!server_sid || *server_sid != sid) return os_fail(win_error::access_denied);
            // The running instance shows its main window for this start, but Windows lets only the
            // process the user just started bring a window to the front: hand it that right first.
            // Refused when this start has no such right itself; the window then only flashes.
            (void)::AllowSetForegroundWindow(static_cast<DWORD>(*server));
            if (auto mode = set_pipe_message_mode(*pipe); !mode) return mode;
            if (write_pipe(*pipe, message, kIoTimeoutMs).status != PipeIo::done) return os_fail(win_error::no_data);
            char ack = 0;
            const PipeIoResult r = read_pipe(*pipe, std::span<char>(&ack, 1), kIoTimeoutMs);
            if (r.status != PipeIo::done || r.bytes != 1 || ack != 1) return os_fail(win_error::no_data);
            return {};
        }
        const std::uint32_t code = pipe.error().code;
        // The running instance may be between two pipe instances, or still starting up.
        if ((code != win_error::pipe_busy && code != win_error::file_not_found) ||
            std::chrono::steady_clock::now() >= deadline)
            return std::unexpected(pipe.error());
        if (code == win_error::pipe_busy)
            (void)wait_named_pipe(name, 200);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

OsResult<InstanceRole> claim_instance(std::string_view name, std::string_view message,
                                      InstanceMessageHandler on_message) {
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
    if (inst.running) return InstanceRole::primary;

    const std::wstring claim_name = win32::wide("Local\\" + std::string(name) + "-" + *sid);
    win32::Handle claim(::CreateMutexW(nullptr, FALSE, claim_name.c_str()));
    if (!claim.valid()) return win32::last_failure();
    const bool taken = ::GetLastError() == ERROR_ALREADY_EXISTS;
    auto first = taken ? OsResult<Pipe>(std::unexpected(os_error(win_error::access_denied)))
                       : create_named_pipe(pipe_name, sddl, true);
    if (!first) {
        // Another process holds the claim or the name: the running instance, when it is this user's.
        if (first.error().code != win_error::access_denied) return std::unexpected(first.error());
        if (auto sent = hand_over(pipe_name, *sid, message); !sent) return std::unexpected(sent.error());
        return InstanceRole::handed_over;
    }
    inst.claim = std::move(claim);
    auto stop = create_event();
    if (!stop) return std::unexpected(stop.error());
    inst.stop = *stop;
    inst.server = std::thread(serve, std::move(*first), pipe_name, sddl, *session, *stop, std::move(on_message));
    inst.running = true;
    return InstanceRole::primary;
}

void release_instance() {
    Instance& inst = instance();
    std::lock_guard guard(inst.mutex);
    if (!inst.running) return;
    set_event(inst.stop);
    if (inst.server.joinable()) inst.server.join();
    inst.claim.reset();
    inst.running = false;
}

}  // namespace corvane::platform
