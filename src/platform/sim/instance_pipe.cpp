// The per-user pipe as a Unix-domain stream socket in a folder only the user can enter. The claim is a
// lock on a file beside it, so two starts at the same moment cannot both become the running instance;
// both ends check the other's user id. The simulated world's sandbox is part of the name, so separate
// simulated desks run their own instances.
#include "platform/instance_pipe.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/sim/world.h"

namespace corvane::platform {
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

struct Instance {
    std::mutex mutex;
    int lock_fd = -1;
    int listen_fd = -1;
    std::string socket_path;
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

bool peer_is_same_user(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void set_timeouts(int fd, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The answers a later start reads: its message was taken, or the running instance is quitting.
constexpr char kTakenAck = 1;
constexpr char kQuittingAck = 2;

void serve_one(int fd, const InstanceMessageHandler& on_message) {
    set_timeouts(fd, 5);
    if (!peer_is_same_user(fd)) return;
    unsigned char head[4];
    if (!read_all(fd, reinterpret_cast<char*>(head), 4)) return;
    const std::uint32_t size =
        head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
    if (size > kMaxMessage) return;
    std::string message(size, '\0');
    if (!read_all(fd, message.data(), size)) return;
    HandOver answer = HandOver::taken;
    try {
        answer = on_message(std::move(message));
    } catch (...) {
        // The handler reports its own failures; the pipe keeps serving.
    }
    const char ack = answer == HandOver::taken ? kTakenAck : kQuittingAck;
    (void)write_all(fd, &ack, 1);
}

void serve(int listen_fd, InstanceMessageHandler on_message) {
    for (;;) {
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // shut down by stop_instance_pipe
        }
        serve_one(fd, on_message);
        ::close(fd);
    }
}

OsResult<int> connect_to(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errno_error());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        OsError e = errno == ECONNREFUSED ? os_error(win_error::file_not_found) : errno_error();
        ::close(fd);
        return std::unexpected(e);
    }
    return fd;
}

// What one try to hand the message over came to.
enum class Reached { taken, quitting, nobody };

OsResult<Reached> hand_over_once(const std::string& path, std::string_view message) {
    auto fd = connect_to(path);
    // No socket, or one nobody accepts on: the running instance is starting up, or has stopped
    // listening on its way out.
    if (!fd) return fd.error().not_found() ? OsResult<Reached>(Reached::nobody) : std::unexpected(fd.error());
    set_timeouts(*fd, 5);
    if (!peer_is_same_user(*fd)) {
        ::close(*fd);
        return os_fail(win_error::access_denied);
    }
    const auto size = static_cast<std::uint32_t>(message.size());
    const char head[4] = {static_cast<char>(size & 0xff), static_cast<char>(size >> 8 & 0xff),
                          static_cast<char>(size >> 16 & 0xff), static_cast<char>(size >> 24 & 0xff)};
    char ack = 0;
    const bool sent = write_all(*fd, head, 4) && write_all(*fd, message.data(), message.size());
    const bool answered = sent && read_all(*fd, &ack, 1);
    ::close(*fd);
    if (answered && ack == kTakenAck) return Reached::taken;
    if (answered && ack == kQuittingAck) return Reached::quitting;
    // Closed without an answer: the listener went away before it took the connection.
    if (!answered) return Reached::nobody;
    return os_fail(win_error::access_denied);
}

// Makes this process the running instance: the lock is ours, so a socket file left by a process that
// died is stale.
OsStatus listen_as_instance(Instance& inst, int lock_fd, const std::string& socket_path, InstanceMessageHandler on_message) {
    ::unlink(socket_path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errno_error());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        OsError e = errno_error();
        ::close(fd);
        return std::unexpected(e);
    }
    inst.lock_fd = lock_fd;
    inst.listen_fd = fd;
    inst.socket_path = socket_path;
    inst.server = std::thread(serve, fd, std::move(on_message));
    return {};
}

void stop_listening(Instance& inst) {
    if (inst.listen_fd < 0) return;
    ::shutdown(inst.listen_fd, SHUT_RDWR);
    if (inst.server.joinable()) inst.server.join();
    ::close(inst.listen_fd);
    ::unlink(inst.socket_path.c_str());
    inst.listen_fd = -1;
}

}  // namespace

OsResult<InstanceRole> claim_instance(std::string_view name, std::string_view message,
                                      InstanceMessageHandler on_message) {
    if (message.size() > kMaxMessage) return os_fail(win_error::invalid_parameter);
    auto folder = pipe_folder();
    if (!folder) return std::unexpected(folder.error());
    const std::string stem = *folder + "/" + std::string(name) + "-" + world_key();
    const std::string socket_path = stem + ".sock";
    if (socket_path.size() >= sizeof(sockaddr_un{}.sun_path)) return os_fail(win_error::filename_too_long);

    Instance& inst = instance();
    std::lock_guard guard(inst.mutex);
    if (inst.lock_fd >= 0) return InstanceRole::primary;

    const auto deadline = std::chrono::steady_clock::now() + kInstancePatience;
    for (;;) {
        int lock_fd = ::open((stem + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock_fd < 0) return std::unexpected(errno_error());
        if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
            if (auto listening = listen_as_instance(inst, lock_fd, socket_path, std::move(on_message)); !listening) {
                ::close(lock_fd);
                return std::unexpected(listening.error());
            }
            return InstanceRole::primary;
        }
        const int lock_errno = errno;
        ::close(lock_fd);
        if (lock_errno != EWOULDBLOCK) {
            errno = lock_errno;
            return std::unexpected(errno_error());
        }
        auto reached = hand_over_once(socket_path, message);
        if (!reached) return std::unexpected(reached.error());
        if (*reached == Reached::taken) return InstanceRole::handed_over;
        // Starting up or quitting: try again until it listens or lets go of the lock.
        if (std::chrono::steady_clock::now() >= deadline) return os_fail(win_error::timeout);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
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
    if (inst.lock_fd >= 0) ::close(inst.lock_fd);
    inst.lock_fd = -1;
}

}  // namespace corvane::platform
