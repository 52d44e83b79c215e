// Single instance per user on Windows. The claim is ownership of the named mutex "Local\<name>-<user SID>",
// taken by the starting thread and held for the life of the process (a process that dies leaves it
// abandoned, which the next start takes as free); the message goes over the named pipe
// "\\.\pipe\<name>-<user SID>-<session>", whose descriptor lets only this user in. Once the program is
// whole, the running instance asks for the first pipe instance (FILE_FLAG_FIRST_PIPE_INSTANCE) and keeps
// one instance listening; each connected client is read on a thread of its own, so one that sends nothing
// holds no other. A later start checks that the pipe's server runs as the same user, lets it take the
// foreground (AllowSetForegroundWindow), sends its message once and waits for a one-byte answer as long as
// its patience lasts: taken, or quitting. A start that meets a quitting instance waits on the mutex and on
// that process's end; one that finds no pipe yet waits on the mutex between looks for it.
// The pipe is made of the calls of platform/pipes.h.
#include "platform/instance_pipe.h"

#include "platform/win32/win.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/pipes.h"

namespace corvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxMessage = 1 << 20;
// A later start sends its message as soon as it is connected: one that has not sent it by then is
// stalled, and dropped.
constexpr std::uint32_t kMessageWaitMs = 5000;
constexpr std::uint32_t kAnswerWriteMs = 5000;
// While the running instance is starting, the mutex is waited on this long between two looks for its
// pipe: one that lets go meanwhile makes this start the running one at once.
constexpr DWORD kClaimWaitMs = 100;
// The answers a later start reads.
constexpr char kTakenAck = 1;
constexpr char kQuittingAck = 2;

// A connected client read on a thread of its own; `done` once it has been answered or dropped.
struct Client {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

struct Instance {
    std::mutex mutex;
    win32::Handle claim;  // owned by the thread that claimed it
    std::string pipe_name;
    std::string sddl;
    std::uint32_t session = 0;
    bool listening = false;
    Event stop;
    std::thread server;
};

Instance& instance() {
    static auto* i = new Instance;
    return *i;
}

DWORD ms_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<DWORD>(std::max<long long>(left, 0));
}

// ---- the running instance ---------------------------------------------------------------------------

// The whole message of one client; none when it is too large, broken, late or the server stops.
std::optional<std::string> read_message(Pipe& pipe, const Event& stop) {
    std::string message;
    char buffer[65536];
    const auto deadline = Clock::now() + std::chrono::milliseconds(kMessageWaitMs);
    for (;;) {
        const PipeIoResult r = read_pipe(pipe, buffer, ms_until(deadline), stop);
        if (r.status != PipeIo::done && r.status != PipeIo::more_data) return std::nullopt;
        message.append(buffer, r.bytes);
        if (message.size() > kMaxMessage) return std::nullopt;
        if (r.status == PipeIo::done) return message;
    }
}

// Messages are handed on one at a time, as the handler expects.
void serve_client(Pipe& client, std::uint32_t session, const Event& stop, std::mutex& handler_mutex,
                  const InstanceMessageHandler& on_message) {
    auto peer_session = pipe_client_session_id(client);
    if (!peer_session || *peer_session != session) return;
    auto message = read_message(client, stop);
    if (!message) return;
    HandOver answer = HandOver::taken;
    {
        std::lock_guard lock(handler_mutex);
        if (event_is_set(stop)) return;  // stopped meanwhile: the handler is not called any more
        try {
            answer = on_message(std::move(*message));
        } catch (...) {
            // The handler reports its own failures; the pipe keeps serving.
        }
    }
    const char ack = answer == HandOver::taken ? kTakenAck : kQuittingAck;
    (void)write_pipe(client, std::string_view(&ack, 1), kAnswerWriteMs);
}

void join_finished(std::list<Client>& clients) {
    for (auto it = clients.begin(); it != clients.end();) {
        if (!it->done->load()) {
            ++it;
            continue;
        }
        it->thread.join();
        it = clients.erase(it);
    }
}

void serve(Pipe listening, std::string name, std::string sddl, std::uint32_t session, Event stop,
           InstanceMessageHandler on_message) {
    std::mutex handler_mutex;
    std::list<Client> clients;
    for (;;) {
        const PipeIoResult connected = connect_named_pipe(listening, stop);
        if (connected.status == PipeIo::stopped) break;
        Pipe client = std::move(listening);
        join_finished(clients);
        // The next instance first, so that the name stays held while this client is served. With every
        // instance taken, this client is served here and the next is made once it is done.
        auto next = create_named_pipe(name, sddl, false);
        if (connected.status == PipeIo::done) {
            if (next) {
                Client& c = clients.emplace_back();
                c.thread = std::thread([&, client = std::move(client), done = c.done]() mutable {
                    serve_client(client, session, stop, handler_mutex, on_message);
                    client.close();
                    done->store(true);
                });
            } else {
                serve_client(client, session, stop, handler_mutex, on_message);
            }
        }
        client.close();
        if (!next) next = create_named_pipe(name, sddl, false);
        if (!next) break;
        listening = std::move(*next);
    }
    // The stop also ends every client's wait for its message.
    for (Client& c : clients) c.thread.join();
}

void stop_listening(Instance& inst) {
    if (!inst.listening) return;
    set_event(inst.stop);
    if (inst.server.joinable()) inst.server.join();
    inst.listening = false;
}

// ---- a later start ----------------------------------------------------------------------------------

enum class Reached {
    taken,
    quitting,
    nobody,     // no pipe (yet, or any more), every instance busy, or the message was not taken
    no_answer,  // the message went whole and no answer came by the deadline
};
struct Knock {
    Reached reached = Reached::nobody;
    std::uint32_t server = 0;
};

// One try to hand the message over; sends it at most once, and once sent waits for the answer until
// `deadline`.
OsResult<Knock> hand_over_once(const std::string& name, const std::string& sid, std::string_view message,
                               Clock::time_point deadline) {
    auto pipe = open_pipe(name);
    if (!pipe) {
        const std::uint32_t code = pipe.error().code;
        // Every instance busy: wait for one to be free, then try again.
        if (code == win_error::pipe_busy) {
            (void)wait_named_pipe(name, std::min<DWORD>(200, ms_until(deadline)));
            return Knock{};
        }
        // Not listening yet, or not any more on its way out.
        if (code == win_error::file_not_found) return Knock{};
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
    // A message is written whole or not at all; not written, it was not taken.
    if (write_pipe(*pipe, message, kAnswerWriteMs).status != PipeIo::done) return Knock{Reached::nobody, *server};
    char ack = 0;
    const PipeIoResult r = read_pipe(*pipe, std::span<char>(&ack, 1), ms_until(deadline));
    if (r.status == PipeIo::stopped) return Knock{Reached::no_answer, *server};
    // Closed before the answer: the instance stopped listening before it took the message.
    if (r.status != PipeIo::done || r.bytes != 1) return Knock{Reached::nobody, *server};
    if (ack == kTakenAck) return Knock{Reached::taken, *server};
    if (ack == kQuittingAck) return Knock{Reached::quitting, *server};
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

enum class QuitWait { claimed, ended, timed_out };

// Waits, until `deadline`, for the mutex or for the end of the quitting instance's process.
OsResult<QuitWait> wait_for_quitting(const win32::Handle& claim, const win32::Handle& process, Clock::time_point deadline) {
    const HANDLE waits[2] = {claim.get(), process.get()};
    switch (::WaitForMultipleObjects(2, waits, FALSE, ms_until(deadline))) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED_0:
            return QuitWait::claimed;
        case WAIT_OBJECT_0 + 1:
            return QuitWait::ended;
        case WAIT_TIMEOUT:
            return QuitWait::timed_out;
        default:
            return win32::last_failure();
    }
}

}  // namespace

OsResult<Claim> claim_instance(std::string_view name, std::string_view message) {
    if (message.size() > kMaxMessage) return os_fail(win_error::invalid_parameter);
    auto sid = process_user_sid(0);
    if (!sid) return std::unexpected(sid.error());
    auto session = process_session_id(0);
    if (!session) return std::unexpected(session.error());
    const std::string pipe_name =
        "\\\\.\\pipe\\" + std::string(name) + "-" + *sid + "-" + std::to_string(*session);

    Instance& inst = instance();
    std::lock_guard guard(inst.mutex);
    if (inst.claim.valid()) return Claim::primary;

    const std::wstring claim_name = win32::wide("Local\\" + std::string(name) + "-" + *sid);
    win32::Handle claim(::CreateMutexW(nullptr, FALSE, claim_name.c_str()));
    if (!claim.valid()) return win32::last_failure();
    const auto deadline = Clock::now() + kInstancePatience;
    // The running instance that answered it is quitting: not knocked on again while it runs.
    win32::Handle quitting;
    auto ours = take_claim(claim, 0);
    while (ours && !*ours) {
        if (quitting.valid()) {
            auto waited = wait_for_quitting(claim, quitting, deadline);
            if (!waited) return std::unexpected(waited.error());
            if (*waited == QuitWait::claimed) {
                ours = true;
                break;
            }
            if (*waited == QuitWait::timed_out) return Claim::still_quitting;
            quitting.reset();  // whoever holds the mutex now is another
        }
        auto knock = hand_over_once(pipe_name, *sid, message, deadline);
        if (!knock) return std::unexpected(knock.error());
        if (knock->reached == Reached::taken) return Claim::handed_over;
        if (knock->reached == Reached::no_answer) return Claim::no_answer;
        if (knock->reached == Reached::quitting) {
            quitting = win32::Handle(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(knock->server)));
            if (quitting.valid()) continue;
            // Gone already: look again at once.
        }
        if (Clock::now() >= deadline) return Claim::no_answer;
        // Starting up, between two pipe instances, or gone: wait for the pipe, or for the mutex.
        ours = take_claim(claim, std::min(kClaimWaitMs, ms_until(deadline)));
    }
    if (!ours) return std::unexpected(ours.error());
    inst.claim = std::move(claim);
    inst.pipe_name = pipe_name;
    // Protected: only this user, with full access.
    inst.sddl = "D:P(A;;GA;;;" + *sid + ")";
    inst.session = *session;
    return Claim::primary;
}

OsStatus listen_for_later_starts(InstanceMessageHandler on_message) {
    Instance& inst = instance();
    std::lock_guard guard(inst.mutex);
    if (!inst.claim.valid()) return os_fail(win_error::invalid_handle);
    if (inst.listening) return {};
    // The name is held by someone while the claim is ours: not this user's instance.
    auto first = create_named_pipe(inst.pipe_name, inst.sddl, true);
    if (!first) return std::unexpected(first.error());
    auto stop = create_event();
    if (!stop) return std::unexpected(stop.error());
    inst.stop = *stop;
    inst.server = std::thread(serve, std::move(*first), inst.pipe_name, inst.sddl, inst.session, *stop,
                              std::move(on_message));
    inst.listening = true;
    return {};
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
