// The per-user pipe as a Unix-domain stream socket in a folder only the user can enter. The claim is a
// lock on a file beside it, so two starts at the same moment cannot both become the running instance;
// both ends check the other's user id. The simulated world's sandbox is part of the name, so separate
// simulated desks run their own instances.
//
// The running instance reads every connection at once on one thread (poll), so a later start that
// connects and sends nothing holds no other; it is dropped after kMessageWait. A later start connects
// without waiting (a full listen queue counts as not listening yet), sends its message once, and then
// waits for the answer as long as its patience lasts.
#include "platform/instance_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/sim/world.h"

namespace corvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxMessage = 1 << 20;
// A later start sends its message as soon as it is connected: one that has not sent it whole by then is
// stalled, and dropped.
constexpr auto kMessageWait = std::chrono::seconds(5);
// Connections read at once; more wait in the listen queue meanwhile.
constexpr std::size_t kMaxCallers = 16;
// Between two looks at the claim (and, while the running instance is starting, at its pipe).
constexpr auto kRetryPause = std::chrono::milliseconds(50);
// The answers a later start reads: its message was taken, or the running instance is quitting.
constexpr char kTakenAck = 1;
constexpr char kQuittingAck = 2;

// A file descriptor closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Instance {
    std::mutex mutex;
    Fd lock;  // the claim, held for the life of the running instance
    std::string socket_path;
    Fd listening;
    Fd wake_read, wake_write;  // a byte written stops the server
    std::thread server;
};

Instance& instance() {
    static Instance* i = new Instance;
    return *i;
}

OsError errno_error() {
    switch (errno) {
        case ENOENT:
            return os_error(win_error::file_not_found);
        case EACCES:
        case EPERM:
            return os_error(win_error::access_denied);
        case ENAMETOOLONG:
            return os_error(win_error::filename_too_long);
        default:
            return os_error(win_error::io_device);
    }
}

std::string hex64(std::uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4)
        out[i] = digits[v & 15];
    return out;
}

// The folder of the user's pipes: created with mode 0700, and refused when someone else owns it or can
// enter it.
OsResult<std::string> pipe_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base = runtime && *runtime ? runtime : "/tmp";
    std::string folder = base + "/tessaly-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_error());
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(errno_error());
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return os_fail(win_error::access_denied);
    return folder;
}

std::string world_key() {
    return sim::with_world([](sim::World& w) -> std::string {
        // A sandbox the world made for itself is private to this process: the user's one desk.
        if (w.sandboxOwned) return "desk";
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char c : w.sandbox) {
            h ^= c;
            h *= 1099511628211ull;
        }
        return hex64(h);
    });
}

// The other end's process, when it runs as this user.
std::optional<pid_t> same_user_peer(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) return std::nullopt;
    return cred.pid;
}

int ms_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Waits until `fd` is ready for `events` (or hung up); false once `deadline` has passed.
bool wait_fd(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        if (Clock::now() >= deadline) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, ms_until(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n != 0) return n > 0;
    }
}

std::uint32_t read_size(const std::string& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// ---- the running instance ---------------------------------------------------------------------------

struct Caller {
    Fd fd;
    std::string bytes;  // what came so far: the size in 4 bytes, then the message
    Clock::time_point deadline;
};

enum class Arrival { partial, whole, broken };

// Takes what the caller sent so far.
Arrival read_arrival(Caller& c) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Arrival::partial;
        if (n <= 0) return Arrival::broken;
        c.bytes.append(buffer, static_cast<std::size_t>(n));
        if (c.bytes.size() < 4) continue;
        const std::uint32_t size = read_size(c.bytes);
        if (size > kMaxMessage || c.bytes.size() > 4 + std::size_t{size}) return Arrival::broken;
        if (c.bytes.size() == 4 + std::size_t{size}) return Arrival::whole;
    }
}

void answer(Caller& c, const InstanceMessageHandler& on_message) {
    HandOver answer = HandOver::taken;
    try {
        answer = on_message(c.bytes.substr(4));
    } catch (...) {
        // The handler reports its own failures; the pipe keeps serving.
    }
    const char ack = answer == HandOver::taken ? kTakenAck : kQuittingAck;
    // The caller has sent all and reads nothing else: the byte fits its empty buffer.
    (void)::send(c.fd.get(), &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void accept_caller(int listening, std::vector<Caller>& callers) {
    Fd fd(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.valid() || !same_user_peer(fd.get())) return;
    callers.push_back(Caller{std::move(fd), {}, Clock::now() + kMessageWait});
}

void serve(int listening, int wake, InstanceMessageHandler on_message) {
    std::vector<Caller> callers;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({wake, POLLIN, 0});
        // While every place is taken, later connections wait in the listen queue.
        fds.push_back({callers.size() < kMaxCallers ? listening : -1, POLLIN, 0});
        Clock::time_point next = Clock::time_point::max();
        for (const Caller& c : callers) {
            fds.push_back({c.fd.get(), POLLIN, 0});
            next = std::min(next, c.deadline);
        }
        const int n = ::poll(fds.data(), fds.size(), callers.empty() ? -1 : ms_until(next));
        if (n < 0 && errno != EINTR) return;
        if (n > 0 && fds[0].revents != 0) return;  // stopped
        const auto now = Clock::now();
        for (std::size_t i = callers.size(); i-- > 0;) {
            Caller& c = callers[i];
            const Arrival a = n > 0 && fds[2 + i].revents != 0 ? read_arrival(c) : Arrival::partial;
            if (a == Arrival::whole) answer(c, on_message);
            if (a != Arrival::partial || now >= c.deadline) callers.erase(callers.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (n > 0 && (fds[1].revents & POLLIN) != 0) accept_caller(listening, callers);
    }
}

void stop_listening(Instance& inst) {
    if (!inst.listening.valid()) return;
    const char stop = 1;
    (void)::write(inst.wake_write.get(), &stop, 1);
    if (inst.server.joinable()) inst.server.join();
    inst.listening.reset();
    inst.wake_read.reset();
    inst.wake_write.reset();
    ::unlink(inst.socket_path.c_str());
}

// ---- a later start ----------------------------------------------------------------------------------

// Connects without waiting; none when nobody listens there or its listen queue is full.
OsResult<std::optional<Fd>> connect_now(const std::string& path) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return std::unexpected(errno_error());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return std::optional<Fd>(std::move(fd));
    switch (errno) {
        case ENOENT:
        case ECONNREFUSED:
        case EAGAIN:
        case EINPROGRESS:
            return std::optional<Fd>();
        default:
            return std::unexpected(errno_error());
    }
}

// Sends all of `bytes` by `deadline`; false when the other end went away or the time ran out.
bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_fd(fd, POLLOUT, deadline)) return false;
            continue;
        }
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

enum class Reached {
    taken,
    quitting,
    nobody,     // not listening (yet, or any more), or it let the message go untaken
    no_answer,  // the message went whole and no answer came by the deadline
};
struct Knock {
    Reached reached = Reached::nobody;
    pid_t server = 0;
};

// One try to hand the message over; sends it at most once, and once sent waits for the answer until
// `deadline`.
OsResult<Knock> hand_over_once(const std::string& path, std::string_view message, Clock::time_point deadline) {
    auto connected = connect_now(path);
    if (!connected) return std::unexpected(connected.error());
    if (!*connected) return Knock{};
    const int fd = (*connected)->get();
    const auto server = same_user_peer(fd);
    if (!server) return os_fail(win_error::access_denied);
    const auto size = static_cast<std::uint32_t>(message.size());
    std::string framed = {static_cast<char>(size & 0xff), static_cast<char>(size >> 8 & 0xff),
                          static_cast<char>(size >> 16 & 0xff), static_cast<char>(size >> 24 & 0xff)};
    framed.append(message);
    // Not sent whole, the message is dropped by the running instance: it was not taken.
    if (!send_all(fd, framed, deadline)) return Knock{Clock::now() >= deadline ? Reached::no_answer : Reached::nobody, *server};
    if (!wait_fd(fd, POLLIN, deadline)) return Knock{Reached::no_answer, *server};
    char ack = 0;
    ssize_t n;
    do n = ::recv(fd, &ack, 1, 0);
    while (n < 0 && errno == EINTR);
    // Closed without an answer: the instance stopped listening before it read the message.
    if (n != 1) return Knock{Reached::nobody, *server};
    if (ack == kTakenAck) return Knock{Reached::taken, *server};
    if (ack == kQuittingAck) return Knock{Reached::quitting, *server};
    return os_fail(win_error::access_denied);
}

// Tells when a process has ended (a pidfd, which also sees one that ended and was not reaped yet).
class ProcessWatch {
public:
    explicit ProcessWatch(pid_t pid) : pid_(pid), fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {
        gone_ = !fd_.valid() && errno == ESRCH;
    }
    bool ended() {
        if (gone_) return true;
        if (fd_.valid()) {
            pollfd p{fd_.get(), POLLIN, 0};
            gone_ = ::poll(&p, 1, 0) > 0;
        } else {
            gone_ = ::kill(pid_, 0) != 0 && errno == ESRCH;
        }
        return gone_;
    }

private:
    pid_t pid_;
    Fd fd_;
    bool gone_ = false;
};

}  // namespace

OsResult<Claim> claim_instance(std::string_view name, std::string_view message) {
    if (message.size() > kMaxMessage) return os_fail(win_error::invalid_parameter);
    auto folder = pipe_folder();
    if (!folder) return std::unexpected(folder.error());
    const std::string stem = *folder + "/" + std::string(name) + "-" + world_key();
    const std::string socket_path = stem + ".sock";
    if (socket_path.size() >= sizeof(sockaddr_un{}.sun_path)) return os_fail(win_error::filename_too_long);

    Instance& inst = instance();
    std::lock_guard guard(inst.mutex);
    if (inst.lock.valid()) return Claim::primary;

    Fd lock(::open((stem + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid()) return std::unexpected(errno_error());
    const auto deadline = Clock::now() + kInstancePatience;
    // The running instance that answered it is quitting: not knocked on again while it runs.
    std::optional<ProcessWatch> quitting;
    for (;;) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            inst.lock = std::move(lock);
            inst.socket_path = socket_path;
            // Ours now: a socket file still there is a dead instance's.
            ::unlink(socket_path.c_str());
            return Claim::primary;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(errno_error());
        if (quitting && quitting->ended()) quitting.reset();  // whoever holds the claim now is another
        if (!quitting) {
            auto knock = hand_over_once(socket_path, message, deadline);
            if (!knock) return std::unexpected(knock.error());
            switch (knock->reached) {
                case Reached::taken:
                    return Claim::handed_over;
                case Reached::no_answer:
                    return Claim::no_answer;
                case Reached::quitting:
                    quitting.emplace(knock->server);
                    break;
                case Reached::nobody:
                    break;
            }
        }
        if (Clock::now() >= deadline) return quitting ? Claim::still_quitting : Claim::no_answer;
        std::this_thread::sleep_for(std::min<Clock::duration>(kRetryPause, deadline - Clock::now()));
    }
}

OsStatus listen_for_later_starts(InstanceMessageHandler on_message) {
    Instance& inst = instance();
    std::lock_guard guard(inst.mutex);
    if (!inst.lock.valid()) return os_fail(win_error::invalid_handle);
    if (inst.listening.valid()) return {};
    ::unlink(inst.socket_path.c_str());
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return std::unexpected(errno_error());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, inst.socket_path.c_str(), inst.socket_path.size() + 1);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 16) != 0)
        return std::unexpected(errno_error());
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        OsError e = errno_error();
        ::unlink(inst.socket_path.c_str());
        return std::unexpected(e);
    }
    inst.wake_read = Fd(wake[0]);
    inst.wake_write = Fd(wake[1]);
    inst.server = std::thread(serve, fd.get(), wake[0], std::move(on_message));
    inst.listening = std::move(fd);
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
    inst.lock.reset();
}

}  // namespace corvane::platform
