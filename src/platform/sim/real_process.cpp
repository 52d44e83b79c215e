#include "platform/sim/real_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace corvane::platform::sim {
namespace {

std::atomic<int> capture_counter{0};

}  // namespace

Result<RealProcess> start_real_process(const std::string& exe, const std::vector<std::string>& args,
                                       const std::vector<std::pair<std::string, std::string>>& env,
                                       const std::string& capture_folder) {
    RealProcess p;
    const int n = capture_counter.fetch_add(1);
    p.stdout_path = capture_folder + "/out-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".txt";
    p.stderr_path = capture_folder + "/err-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".txt";

    std::vector<std::string> env_text;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& [k, v] : env)
            if (entry.rfind(k + "=", 0) == 0) replaced = true;
        if (!replaced) env_text.push_back(entry);
    }
    for (const auto& [k, v] : env)
        env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_text{exe};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, p.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, p.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail("Cannot start " + exe + ": " + std::strerror(rc) + ".");
    p.pid = pid;
    return p;
}

bool request_stop(const RealProcess& p, StopRequest request) {
    if (p.pid <= 0 || p.exit_code) return false;
    return ::kill(p.pid, request == StopRequest::interrupt ? SIGINT : SIGTERM) == 0;
}

std::optional<int> wait_real_process(RealProcess& p, std::chrono::milliseconds timeout) {
    if (p.exit_code) return p.exit_code;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(p.pid, &status, WNOHANG);
        if (r == p.pid) {
            p.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return p.exit_code;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void kill_real_process(RealProcess& p) {
    if (p.pid <= 0 || p.exit_code) return;
    ::kill(p.pid, SIGKILL);
    (void)wait_real_process(p, std::chrono::seconds(10));
}

std::string read_captured(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace corvane::platform::sim
