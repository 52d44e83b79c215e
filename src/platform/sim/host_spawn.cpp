/*
 * Turns a HostSpawn into one posix_spawn or posix_spawnp call: it builds NULL-ended argv and
 * environment arrays that point into local string vectors, adds file actions that open descriptors
 * 0, 1 and 2 on the given paths or /dev/null, and sets session or process-group flags. SpawnSetup
 * releases the actions and attributes on every return.
 */
#include "platform/sim/host_spawn.h"

#include <fcntl.h>
#include <spawn.h>

#include <cstring>

extern char** environ;

namespace corvane::platform::sim {
namespace {

// The NULL-ended pointer list that posix_spawn takes; the texts stay owned by `texts`.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// The file actions and attributes of one spawn, released however it ends.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void add_output(posix_spawn_file_actions_t& actions, int fd, const std::string& path) {
    if (path.empty())
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, fd, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
}

}  // namespace

Result<int> spawn_host_program(const HostSpawn& spawn) {
    // argv[0] is the program text as given, then the arguments; argv_text must not change after
    // pointers_to, because argv points into its strings.
    std::vector<std::string> argv_text{spawn.program};
    argv_text.insert(argv_text.end(), spawn.args.begin(), spawn.args.end());
    std::vector<char*> argv = pointers_to(argv_text);
    std::vector<std::string> env_text = spawn.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp = pointers_to(env_text);

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, spawn.stdin_path.empty() ? "/dev/null" : spawn.stdin_path.c_str(),
                                     O_RDONLY, 0);
    add_output(setup.actions, 1, spawn.stdout_path);
    add_output(setup.actions, 2, spawn.stderr_path);
    // When both flags are set, own_session wins and only POSIX_SPAWN_SETSID is used; a new session
    // also starts a new process group.
    if (spawn.own_session) {
        posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID);
    } else if (spawn.own_process_group) {
        posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child's own process id its group id.
        posix_spawnattr_setpgroup(&setup.attributes, 0);
    }

    // envp is used only when an environment was given, so an empty list gives the child an empty
    // environment and not this process's one.
    char* const* env = spawn.environment ? envp.data() : environ;
    pid_t pid = -1;
    const int rc =
        spawn.search_path
            ? ::posix_spawnp(&pid, spawn.program.c_str(), &setup.actions, &setup.attributes, argv.data(), env)
            : ::posix_spawn(&pid, spawn.program.c_str(), &setup.actions, &setup.attributes, argv.data(), env);
    // posix_spawn returns the error number itself rather than setting errno, so rc is passed to
    // strerror.
    if (rc != 0) return fail(std::strerror(rc));
    return static_cast<int>(pid);
}

}  // namespace corvane::platform::sim
