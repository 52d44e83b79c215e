/*
 * Starts real host programs for tests, with their output captured to files, and stops, waits for
 * and kills them. start_real_process assembles the spawn: the inherited environment with
 * overrides, and capture files named by the host pid and a counter. It returns a RealProcess
 * holding the child's pid. wait_real_process polls waitpid until a deadline and stores the exit
 * code in that RealProcess, after which request_stop and kill_real_process do nothing.
 * read_captured reads a capture file back.
 */
#include "platform/sim/real_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/sim/host_spawn.h"

extern char** environ;

namespace corvane::platform::sim {
namespace {

// The counter is atomic, so concurrent starts in this process never share a capture name.
std::atomic<int> capture_counter{0};

}  // namespace

Result<RealProcess> start_real_process(const std::string& exe, const std::vector<std::string>& args,
                                       const std::vector<std::pair<std::string, std::string>>& env,
                                       const std::string& capture_folder, const std::string& stdin_path,
                                       const std::string& stdout_path) {
    RealProcess p;
    const int n = capture_counter.fetch_add(1);
    // For example, host pid 4242 and counter 3 give "<folder>/out-4242-3.txt".
    p.stdout_path = capture_folder + "/out-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".txt";
    p.stderr_path = capture_folder + "/err-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".txt";

    HostSpawn spawn;
    spawn.program = exe;
    spawn.args = args;
    std::vector<std::string> env_text;
    // Inherited entries whose name is overridden are dropped, and the overrides are appended at
    // the end. The match includes "=", so overriding HOME drops "HOME=..." but keeps
    // "HOMEDIR=...".
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& [k, v] : env)
            if (entry.rfind(k + "=", 0) == 0) replaced = true;
        if (!replaced) env_text.push_back(entry);
    }
    for (const auto& [k, v] : env)
        env_text.push_back(k + "=" + v);
    spawn.environment = std::move(env_text);
    // A caller's stdout_path replaces the generated name, but stderr always goes to the generated
    // file.
    if (!stdout_path.empty()) p.stdout_path = stdout_path;
    spawn.stdout_path = p.stdout_path;
    spawn.stderr_path = p.stderr_path;
    spawn.stdin_path = stdin_path;
    // Tests stop and continue these processes; each leads a group of its own so that the other children
    // ending never sends it SIGHUP meanwhile.
    spawn.own_process_group = true;
    auto pid = spawn_host_program(spawn);
    if (!pid) return fail("Cannot start " + exe + ": " + pid.error() + ".");
    p.pid = *pid;
    return p;
}

bool request_stop(const RealProcess& p, StopRequest request) {
    // Returns false when there is no pid or the process was already reaped. Otherwise it returns
    // whether the signal was delivered.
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
            // A signal death maps to 128 plus the signal number, so SIGKILL (9) gives 137.
            p.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return p.exit_code;
        }
        // EINTR is retried. Any other waitpid error, or reaching the deadline, gives nullopt
        // without recording an exit code. Polling happens every 10 ms.
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// After SIGKILL, the process is reaped for up to ten seconds so that its exit code gets recorded.
void kill_real_process(RealProcess& p) {
    if (p.pid <= 0 || p.exit_code) return;
    ::kill(p.pid, SIGKILL);
    (void)wait_real_process(p, std::chrono::seconds(10));
}

std::string read_captured(const std::string& path) {
    // The file is read whole in binary mode, so the bytes come back unchanged.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace corvane::platform::sim
