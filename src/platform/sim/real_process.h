// Real child processes of the host, for tests that run the built executable: started with extra
// environment variables, standard output and error captured in files, waited for with a time-out.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "result.h"

namespace corvane::platform::sim {

struct RealProcess {
    int pid = -1;
    std::string stdout_path;  // Linux paths of the captured streams
    std::string stderr_path;
    std::optional<int> exit_code;  // once waited for: the code, or 128 + signal
};

// Starts `exe` with `args`; `env` entries are added to (or replace in) this process's environment.
// `stdin_path` is read as its input (empty: /dev/null); `stdout_path` replaces the captured output (for
// example /dev/full).
[[nodiscard]] Result<RealProcess> start_real_process(
    const std::string& exe, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env, const std::string& capture_folder,
    const std::string& stdin_path = {}, const std::string& stdout_path = {});
// The exit code once the process has ended within `timeout`; none while it still runs.
std::optional<int> wait_real_process(RealProcess& p, std::chrono::milliseconds timeout);
enum class StopRequest {
    interrupt,  // SIGINT, as Ctrl+C in its terminal
    terminate,  // SIGTERM, as another program asks
};
// Sends the request to the process; false when it is gone.
bool request_stop(const RealProcess& p, StopRequest request);
// Ends the process (SIGKILL) and reaps it.
void kill_real_process(RealProcess& p);
// The whole content of a captured stream.
std::string read_captured(const std::string& path);

}  // namespace corvane::platform::sim
