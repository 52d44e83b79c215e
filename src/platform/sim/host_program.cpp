/*
 * Tries each name in `names` in order, starting it with PATH search and a session of its own, and
 * stops at the first one that starts. A detached thread waits for that child so it leaves no
 * zombie, and each failure's reason is kept for the final error.
 */
#include "platform/sim/host_program.h"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/sim/host_spawn.h"

namespace corvane::platform::sim {

Result<std::string> start_host_program(const std::vector<std::string>& names,
                                       const std::vector<std::string>& args) {
    std::string tried;
    for (const std::string& name : names) {
        HostSpawn spawn;
        spawn.program = name;
        spawn.args = args;
        spawn.search_path = true;
        spawn.own_session = true;
        auto pid = spawn_host_program(spawn);
        if (pid) {
            // The program outlives this call; its end is collected so that it leaves no zombie behind.
            std::thread([pid = *pid] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            return name;
        }
        if (!tried.empty()) tried += "; ";
        tried += name + ": " + pid.error();
    }
    // `tried` is still empty here only when `names` is empty, since every failed name adds "name:
    // reason" to it.
    if (tried.empty()) return fail("No program was named.");
    return fail("None of the programs could be started (" + tried + ").");
}

}  // namespace corvane::platform::sim
