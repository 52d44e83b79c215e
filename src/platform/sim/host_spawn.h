// Starting a program of the host machine with posix_spawn: the argument and environment lists it takes
// and where the child's standard handles go. Shared by the programs started for the user and the real
// child processes of the tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace corvane::platform::sim {

struct HostSpawn {
    std::string program;            // a path, or a name looked up on PATH with `search_path`
    std::vector<std::string> args;  // after the program name, each its own argument (never a shell line)
    bool search_path = false;
    bool own_session = false;  // a session of its own: a Ctrl+C meant for this process does not reach it
    // A process group of its own in this session, led by the child. A child that is stopped (SIGSTOP) is
    // then never sent SIGHUP when another member of this process's group ends while that group has no
    // parent outside it (the orphaned-group rule).
    bool own_process_group = false;
    // "NAME=value" entries; none: this process's environment.
    std::optional<std::vector<std::string>> environment;
    // Linux paths the child's output and errors go to (created or emptied, mode 0600); empty: /dev/null.
        std::string stdout_path;
    std::string stderr_path;
    // Linux path the child reads as its input; empty: /dev/null.
    std::string stdin_path;
};

// Starts the program: the child's process id, or the system's text for why it could not start (with
// glibc, a program that cannot be run is reported here: "No such file or directory" when it is not on
// the PATH).
[[nodiscard]] Result<int> spawn_host_program(const HostSpawn& spawn);

}  // namespace corvane::platform::sim
