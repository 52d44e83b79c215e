// Named pipes between real processes: each pipe name is a Unix-domain sequenced-packet socket in a folder
// only the user can enter, named after the desk (the world's sandbox) and the pipe name alone, so that a
// client with a reduced environment finds the same pipe. The process that owns the name holds a lock
// file beside it and accepts connections on a thread of its own, handing each to a free instance or
// answering "busy". Both files go with the name's last instance, as a Windows pipe name goes with its
// last handle; a process that died holding a name leaves them behind, unlocked, and the next claim takes
// them over. Every packet carries a one-byte tag, so a message of zero bytes is not the end. Each
// open handle has a thread that takes the other side's messages as they come, as the kernel's buffer
// does; reads then hand them out in pieces (ERROR_MORE_DATA) and time out on the platform clock. Both
// sides check the other's Unix user; the user SID, Windows session and faults come from the world.
#include "platform/pipes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/pipe_log.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/world.h"

namespace corvane::platform {

struct EventState {
    std::atomic<bool> set{false};
};

struct NameEntry;

struct PipeState {
    bool server = false;
    std::string name;
    std::shared_ptr<NameEntry> entry;  // server instances
    std::vector<std::string> grants;   // SIDs the instance's descriptor lets in; "WD" is everyone

    std::mutex mutex;
    int fd = -1;
    std::deque<std::string> inbox;  // whole messages of the other side
    std::size_t offset = 0;          // of the front message, already read
    std::thread pump;
    std::uint32_t peer_pid = 0;
    std::uint32_t peer_session = 0;
    std::string peer_sid;  // "-": its token cannot be read

    std::atomic<int> queued{0};
    std::atomic<bool> connected{false};
    std::atomic<bool> peer_closed{false};
    std::atomic<bool> handle_closed{false};
};

struct NameEntry {
    std::string socket_path;
    std::string lock_path;
    int listen_fd = -1;
    int lock_fd = -1;
    std::thread acceptor;
    std::vector<std::weak_ptr<PipeState>> instances;
};

namespace {

constexpr char kMessage = 'M';

struct Registry {
    std::mutex mutex;  // the names this process serves, and each instance's connection
    std::map<std::string, std::shared_ptr<NameEntry>> names;
    std::map<std::uint32_t, std::string> peer_sids;  // process ids met over pipes -> their SID text
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// Wakes every wait without a time limit and every wait on the platform clock.
std::mutex signal_mutex;
std::condition_variable signal_cv;

void signal_all() {
    { std::lock_guard lock(signal_mutex); }
    signal_cv.notify_all();
    notify_waiters();
}

// A short pause before asking another process again. Its answer comes in real time, whatever this
// process's clock does: a manual clock that nobody moves must not hold the asking for ever. On the
// automatic clock the pause moves the clock, so that a wait with a time limit still runs out.
void pause_before_asking_again() {
    if (sim::clock_mode() == sim::ClockMode::automatic)
        sleep_for(std::chrono::milliseconds(5));
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Waits until `ready` (which reads atomics only) gives true or `timeout_ms` passes on the platform clock.
bool wait_ready(std::uint32_t timeout_ms, const std::function<bool()>& ready) {
    if (timeout_ms == kInfinite) {
        std::unique_lock lock(signal_mutex);
        signal_cv.wait(lock, ready);
        return true;
    }
    return wait_for(std::chrono::milliseconds(timeout_ms), {}, ready);
}

std::optional<std::uint32_t> fault(std::string_view op) {
    return sim::with_world([&](sim::World& w) { return sim::take_pipe_fault(w.pipes, op); });
}

std::string hex64(std::uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4)
        out[static_cast<std::size_t>(i)] = digits[v & 15];
    return out;
}

std::uint64_t fnv(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

OsResult<std::string> socket_base(std::string_view name) {
    // Beside the instance pipe, in the user's runtime folder.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder =
        std::string(runtime && *runtime ? runtime : "/tmp") + "/tessaly-mcp-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return os_fail(win_error::access_denied);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return os_fail(win_error::access_denied);
    const std::string desk = sim::with_world([](sim::World& w) {
        // A sandbox the world made for itself is private to this process: the user's one desk.
        return w.sandboxOwned ? std::string("desk") : hex64(fnv(w.sandbox));
    });
    std::string lowered;
    for (char c : name)
        lowered += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);  // pipe names ignore case
    return folder + "/" + desk + "-" + hex64(fnv(lowered));
}

bool peer_is_same_user(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

void set_buffers(int fd) {
    const int size = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// The hello and its answer between a client and the process serving a name are the simulation's own
// machinery, which a Windows pipe open does not wait for: the limit only turns a process that stopped
// answering into a name nobody serves, never a busy machine.
constexpr int kHandshakeSeconds = 60;

void set_real_timeout(int fd, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

bool send_packet(int fd, std::string_view bytes) {
    std::string packet(1, kMessage);
    packet.append(bytes);
    while (true) {
        const ssize_t n = ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(packet.size());
    }
}

// One packet without its tag; none at the end or on an error.
std::optional<std::string> recv_packet(int fd) {
    while (true) {
        const ssize_t size = ::recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
        if (size < 0 && errno == EINTR) continue;
        if (size <= 0) return std::nullopt;
        std::string packet(static_cast<std::size_t>(size), '\0');
        const ssize_t n = ::recv(fd, packet.data(), packet.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || packet[0] != kMessage) return std::nullopt;
        packet.erase(0, 1);
        packet.resize(static_cast<std::size_t>(n) - 1);
        return packet;
    }
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i <= text.size()) {
        const std::size_t sp = std::min(text.find(' ', i), text.size());
        words.emplace_back(text.substr(i, sp - i));
        i = sp + 1;
    }
    return words;
}

// This process as the other side sees it: "<pid> <session> <sid>".
std::string own_identity() {
    return sim::with_world([](sim::World& w) {
        const std::string sid = w.pipes.tokenReadable ? w.pipes.userSid : std::string("-");
        return std::to_string(w.selfPid) + " " + std::to_string(w.pipes.sessionId) + " " + sid;
    });
}

void start_pump(const std::shared_ptr<PipeState>& p) {
    p->pump = std::thread([p] {
        while (auto message = recv_packet(p->fd)) {
            {
                std::lock_guard lock(p->mutex);
                p->inbox.push_back(std::move(*message));
            }
            p->queued.fetch_add(1);
            signal_all();
        }
        p->peer_closed.store(true);
        signal_all();
    });
}

bool grants(const PipeState& p, std::string_view sid) {
    return std::any_of(p.grants.begin(), p.grants.end(), [&](const std::string& g) { return g == "WD" || g == sid; });
}

void serve_client(const std::shared_ptr<NameEntry>& entry, int fd) {
    set_real_timeout(fd, kHandshakeSeconds);
    set_buffers(fd);
    if (!peer_is_same_user(fd)) {
        ::close(fd);
        return;
    }
    auto hello = recv_packet(fd);
    if (!hello) {
        ::close(fd);
        return;
    }
    const auto words = split_words(*hello);
    const std::string identity = own_identity();  // reads the world: never under the registry's lock
    std::shared_ptr<PipeState> free;
    {
        std::lock_guard lock(registry().mutex);
        for (auto& weak : entry->instances)
            if (auto p = weak.lock(); p && !p->connected.load() && !p->handle_closed.load()) {
                free = p;
                break;
            }
        if (words.size() == 1 && words[0] == "probe") {
            (void)send_packet(fd, free ? "free" : "busy");
            ::close(fd);
            return;
        }
        if (words.size() != 4 || words[0] != "hello" || !free) {
            (void)send_packet(fd, "busy");
            ::close(fd);
            return;
        }
        if (!grants(*free, words[3])) {
            (void)send_packet(fd, "denied");
            ::close(fd);
            return;
        }
        free->peer_pid = static_cast<std::uint32_t>(std::strtoul(words[1].c_str(), nullptr, 10));
        free->peer_session = static_cast<std::uint32_t>(std::strtoul(words[2].c_str(), nullptr, 10));
        free->peer_sid = words[3];
        registry().peer_sids[free->peer_pid] = words[3];
        // The instance is handed over whole under the lock: a close of its handle meanwhile either comes
        // first (and the instance is not taken) or finds the socket and the thread to end.
        set_real_timeout(fd, 0);
        (void)send_packet(fd, "ok " + identity);
        free->fd = fd;
        start_pump(free);
        free->connected.store(true);
    }
    signal_all();
}

void accept_loop(std::shared_ptr<NameEntry> entry) {
    while (true) {
        const int fd = ::accept4(entry->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        serve_client(entry, fd);
    }
}

// Gives up the name once its last instance is closed; the registry's lock is held.
void release_name_if_unused(const std::string& key) {
    auto it = registry().names.find(key);
    if (it == registry().names.end()) return;
    auto& list = it->second->instances;
    std::erase_if(list, [](const std::weak_ptr<PipeState>& w) {
        auto p = w.lock();
        return !p || p->handle_closed.load();
    });
    if (!list.empty()) return;
    std::shared_ptr<NameEntry> entry = it->second;
    registry().names.erase(it);
    // The name is free once its last handle is closed, as with Windows: the claim goes at once, before
    // the accepting thread has ended. The lock file is removed while still locked, so that a claim that
    // opened it meanwhile sees it gone and opens the path afresh (claim_name).
    ::unlink(entry->socket_path.c_str());
    ::unlink(entry->lock_path.c_str());
    ::close(entry->lock_fd);
    ::shutdown(entry->listen_fd, SHUT_RDWR);
    std::thread acceptor = std::move(entry->acceptor);
    // The acceptor may be waiting for this lock; it ends once it has it.
    registry().mutex.unlock();
    if (acceptor.joinable()) acceptor.join();
    registry().mutex.lock();
    ::close(entry->listen_fd);
}

// Claims a pipe name on the desk: its lock file, opened or made and locked. A file left by a process that
// died is not locked and is taken over. A lock won on a file that its holder removed before letting go
// claims nothing (the path may already hold a newer claim's file): the path is opened again. Gives the
// locked descriptor, or -1 when another process holds the name or the file cannot be made.
int claim_name(const std::string& lock_path) {
    while (true) {
        const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(lock_path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
}

std::vector<std::string> sddl_grants(std::string_view sddl) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while ((i = sddl.find("(A;;GA;;;", i)) != std::string_view::npos) {
        i += 9;
        const std::size_t end = sddl.find(')', i);
        if (end == std::string_view::npos) break;
        out.emplace_back(sddl.substr(i, end - i));
        i = end;
    }
    return out;
}

OsResult<Pipe> connect_client(std::string_view name, bool probe, bool* free_out) {
    auto base = socket_base(name);
    if (!base) return std::unexpected(base.error());
    const std::string path = *base + ".sock";
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return os_fail(win_error::io_device);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EACCES || e == EPERM) return os_fail(win_error::access_denied);
        return os_fail(win_error::file_not_found);
    }
    set_buffers(fd);
    set_real_timeout(fd, kHandshakeSeconds);
    if (!peer_is_same_user(fd) || !send_packet(fd, probe ? std::string("probe") : "hello " + own_identity())) {
        ::close(fd);
        return os_fail(win_error::access_denied);
    }
    auto reply = recv_packet(fd);
    if (probe) {
        if (free_out) *free_out = reply && *reply == "free";
        ::close(fd);
        if (!reply) return os_fail(win_error::file_not_found);
        return Pipe();
    }
    const auto words = reply ? split_words(*reply) : std::vector<std::string>{};
    if (words.size() != 4 || words[0] != "ok") {
        ::close(fd);
        if (words.size() == 1 && words[0] == "denied") return os_fail(win_error::access_denied);
        if (words.size() == 1 && words[0] == "busy") return os_fail(win_error::pipe_busy);
        return os_fail(win_error::file_not_found);  // the server went away meanwhile
    }
    set_real_timeout(fd, 0);
    auto p = std::make_shared<PipeState>();
    p->name = std::string(name);
    p->fd = fd;
    p->peer_pid = static_cast<std::uint32_t>(std::strtoul(words[1].c_str(), nullptr, 10));
    p->peer_session = static_cast<std::uint32_t>(std::strtoul(words[2].c_str(), nullptr, 10));
    p->peer_sid = words[3];
    {
        std::lock_guard lock(registry().mutex);
        registry().peer_sids[p->peer_pid] = words[3];
    }
    p->connected.store(true);
    start_pump(p);
    return Pipe(p);
}

}  // namespace

namespace sim {

Result<std::string> pipe_files_base(std::string_view name) {
    auto base = socket_base(name);
    if (!base) return fail(base.error().text());
    return *base;
}

}  // namespace sim

OsResult<Event> create_event() {
    if (auto code = fault("event")) return os_fail(*code);
    return Event{std::make_shared<EventState>()};
}

void set_event(const Event& event) {
    if (!event.state) return;
    event.state->set.store(true);
    signal_all();
}

bool event_is_set(const Event& event) { return event.state && event.state->set.load(); }

bool wait_event(const Event& event, std::uint32_t timeout_ms) {
    if (!event.state) return false;
    EventState* s = event.state.get();
    return wait_ready(timeout_ms, [s] { return s->set.load(); });
}

Pipe::~Pipe() { close(); }

void Pipe::close() {
    if (!state_) return;
    std::shared_ptr<PipeState> p = std::move(state_);
    p->handle_closed.store(true);
    int fd = -1;
    std::thread pump;
    {
        std::lock_guard lock(registry().mutex);
        fd = p->fd;
        pump = std::move(p->pump);
    }
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (pump.joinable()) pump.join();
    if (fd >= 0) ::close(fd);
    if (p->server) {
        std::lock_guard lock(registry().mutex);
        release_name_if_unused(p->name);
    }
    signal_all();
}

OsResult<Pipe> create_named_pipe(std::string_view name, std::string_view sddl, bool first_instance) {
    if (auto code = fault("create")) return os_fail(*code);
    if (sddl.substr(0, 2) != "D:") return os_fail(win_error::invalid_parameter);
    auto base = socket_base(name);
    if (!base) return std::unexpected(base.error());
    std::string key;
    for (char c : name)
        key += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);

    auto p = std::make_shared<PipeState>();
    p->server = true;
    p->name = key;
    p->grants = sddl_grants(sddl);
    std::lock_guard lock(registry().mutex);
    auto it = registry().names.find(key);
    if (it != registry().names.end()) {
        if (first_instance) return os_fail(win_error::access_denied);
        auto& list = it->second->instances;
        std::erase_if(list, [](const std::weak_ptr<PipeState>& w) {
            auto q = w.lock();
            return !q || q->handle_closed.load();
        });
        if (list.size() >= 4) return os_fail(win_error::pipe_busy);
        list.push_back(p);
        p->entry = it->second;
        return Pipe(p);
    }
    // The name is free in this process: it must be free on the desk too.
    auto entry = std::make_shared<NameEntry>();
    entry->socket_path = *base + ".sock";
    entry->lock_path = *base + ".lock";
    entry->lock_fd = claim_name(entry->lock_path);
    if (entry->lock_fd < 0) return os_fail(win_error::access_denied);
    // A socket file left here is a dead holder's: the claim above shows nobody serves the name.
    ::unlink(entry->socket_path.c_str());
    entry->listen_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, entry->socket_path.c_str(), sizeof addr.sun_path - 1);
    if (entry->listen_fd < 0 || ::bind(entry->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(entry->listen_fd, 16) != 0) {
        if (entry->listen_fd >= 0) ::close(entry->listen_fd);
        ::unlink(entry->lock_path.c_str());
        ::close(entry->lock_fd);
        return os_fail(win_error::access_denied);
    }
    ::chmod(entry->socket_path.c_str(), 0600);
    entry->instances.push_back(p);
    p->entry = entry;
    registry().names[key] = entry;
    entry->acceptor = std::thread(accept_loop, entry);
    return Pipe(p);
}

PipeIoResult connect_named_pipe(Pipe& pipe, const Event& stop) {
    PipeState* p = pipe.state();
    if (!p || !p->server) return {PipeIo::failed, 0, os_error(win_error::invalid_handle)};
    if (auto code = fault("connect")) return {PipeIo::failed, 0, os_error(*code)};
    EventState* s = stop.state.get();
    wait_ready(kInfinite, [p, s] { return p->connected.load() || (s && s->set.load()); });
    if (p->connected.load()) return {PipeIo::done, 0, {}};
    return {PipeIo::stopped, 0, {}};
}

PipeIoResult read_pipe(Pipe& pipe, std::span<char> buffer, std::uint32_t timeout_ms, const Event& stop) {
    PipeState* p = pipe.state();
    if (!p) return {PipeIo::failed, 0, os_error(win_error::invalid_handle)};
    if (auto code = fault("read")) return {PipeIo::failed, 0, os_error(*code)};
    if (!p->connected.load()) return {PipeIo::failed, 0, os_error(win_error::bad_pipe)};
    EventState* s = stop.state.get();
    if (!wait_ready(timeout_ms, [p, s] { return p->queued.load() > 0 || p->peer_closed.load() || (s && s->set.load()); }) ||
        (s && s->set.load()))
        return {PipeIo::stopped, 0, {}};
    std::lock_guard lock(p->mutex);
    if (p->inbox.empty()) return {PipeIo::closed, 0, {}};
    std::string& front = p->inbox.front();
    if (p->offset == 0) sim::record_pipe_message(p->server ? "serverIn" : "clientIn", front);
    const std::size_t n = std::min(buffer.size(), front.size() - p->offset);
    std::memcpy(buffer.data(), front.data() + p->offset, n);
    p->offset += n;
    if (p->offset < front.size()) return {PipeIo::more_data, n, {}};
    p->inbox.pop_front();
    p->offset = 0;
    p->queued.fetch_sub(1);
    return {PipeIo::done, n, {}};
}

PipeIoResult write_pipe(Pipe& pipe, std::string_view bytes, std::uint32_t timeout_ms) {
    PipeState* p = pipe.state();
    if (!p) return {PipeIo::failed, 0, os_error(win_error::invalid_handle)};
    if (auto code = fault("write")) return {PipeIo::failed, 0, os_error(*code)};
    if (!p->connected.load()) return {PipeIo::failed, 0, os_error(win_error::bad_pipe)};
    if (p->peer_closed.load()) return {PipeIo::closed, 0, {}};
    std::string packet(1, kMessage);
    packet.append(bytes);
    const MonoTime deadline = mono_now() + std::chrono::milliseconds(timeout_ms == kInfinite ? 0 : timeout_ms);
    while (true) {
        const ssize_t n = ::send(p->fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(packet.size())) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (timeout_ms != kInfinite && mono_now() >= deadline) return {PipeIo::stopped, 0, {}};
            pause_before_asking_again();
            continue;
        }
        return {PipeIo::closed, 0, {}};
    }
    sim::record_pipe_message(p->server ? "serverOut" : "clientOut", bytes);
    return {PipeIo::done, bytes.size(), {}};
}

OsResult<std::uint32_t> pipe_client_session_id(Pipe& pipe) {
    if (auto code = fault("clientSession")) return os_fail(*code);
    PipeState* p = pipe.state();
    if (!p || !p->server || !p->connected.load()) return os_fail(win_error::invalid_handle);
    return p->peer_session;
}

OsResult<std::uint32_t> pipe_server_process_id(Pipe& pipe) {
    if (auto code = fault("serverPid")) return os_fail(*code);
    PipeState* p = pipe.state();
    if (!p || p->server) return os_fail(win_error::invalid_handle);
    return p->peer_pid;
}

OsStatus set_pipe_message_mode(Pipe& pipe) {
    if (auto code = fault("readMode")) return os_fail(*code);
    if (!pipe.valid()) return os_fail(win_error::invalid_handle);
    return {};
}

OsResult<Pipe> open_pipe(std::string_view name) {
    if (auto code = fault("open")) return os_fail(*code);
    return connect_client(name, false, nullptr);
}

OsStatus wait_named_pipe(std::string_view name, std::uint32_t timeout_ms) {
    if (auto code = fault("wait")) return os_fail(*code);
    const MonoTime deadline = mono_now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        bool free = false;
        auto probe = connect_client(name, true, &free);
        if (!probe) return std::unexpected(probe.error());
        if (free) return {};
        if (mono_now() >= deadline) return os_fail(win_error::sem_timeout);
        // The server may live in another process, so no wake-up reaches this one when an instance is
        // freed: ask again soon, as Windows' wait returns within moments of the instance becoming free.
        pause_before_asking_again();
    }
}

OsResult<std::uint32_t> process_session_id(std::uint32_t pid) {
    if (auto code = fault("sessionId")) return os_fail(*code);
    return sim::with_world([&](sim::World& w) -> OsResult<std::uint32_t> {
        if (pid == 0 || pid == w.selfPid) return w.pipes.sessionId;
        return os_fail(win_error::access_denied);
    });
}

OsResult<std::string> process_user_sid(std::uint32_t pid) {
    auto own = sim::with_world([&](sim::World& w) -> std::optional<OsResult<std::string>> {
        if (pid != 0 && pid != w.selfPid) return std::nullopt;
        if (!w.pipes.tokenReadable) return os_fail(win_error::access_denied);
        return w.pipes.userSid;
    });
    if (own) return *own;
    std::lock_guard lock(registry().mutex);
    auto it = registry().peer_sids.find(pid);
    if (it == registry().peer_sids.end()) return os_fail(win_error::invalid_parameter);
    if (it->second == "-") return os_fail(win_error::access_denied);
    return it->second;
}

}  // namespace corvane::platform
