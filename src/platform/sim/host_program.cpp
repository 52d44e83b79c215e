#include "platform/sim/host_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace corvane::platform::sim {

Result<std::string> start_host_program(const std::vector<std::string>& names,
                                       const std::vector<std::string>& args) {
    std::string tried;
    for (const std::string& name : names) {
        std::vector<std::string> argv_text{name};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        pid_t pid = -1;
        // With glibc a program that cannot be run is reported here (ENOENT when it is not on the PATH).
        const int rc = ::posix_spawnp(&pid, name.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (rc == 0) {
            // The program outlives this call; its end is collected so that it leaves no zombie behind.
            std::thread([pid] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
            return name;
        }
        if (!tried.empty()) tried += "; ";
        tried += name + ": " + std::strerror(rc);
    }
    if (tried.empty()) return fail("No program was named.");
    return fail("None of the programs could be started (" + tried + ").");
}

}  // namespace corvane::platform::sim
