// Simulated processes: starts are recorded and scripted by the world's programs, which may fail or open
// windows on the desk after a delay.
#include "platform/process.h"

#include <chrono>
#include <filesystem>

#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/fs.h"
#include "platform/sim/desk.h"
#include "platform/sim/host_spawn.h"
#include "platform/sim/paths.h"
#include "platform/sim/world.h"

namespace corvane::platform {
namespace {

// Holds the callback that opens scripted windows. set_window_opener replaces it under the world
// lock, and the timers copy it under the same lock. If it is empty when a timer fires, that window
// is dropped.
sim::WindowOpener& opener() {
    static sim::WindowOpener o;
    return o;
}

// Compares case-folded text, so "C:\Tools\A.exe" matches "c:\tools\a.exe". A program whose exePath
// does not parse never matches. The first match wins, and nullptr means the path is not scripted.
const sim::Program* find_program(const sim::World& w, const std::string& path_text) {
    std::string folded = sim::fold_case(path_text);
    for (const auto& p : w.programs) {
        auto wp = sim::parse_win_path(p.exePath);
        if (wp && sim::fold_case(wp->text()) == folded) return &p;
    }
    return nullptr;
}

// This program started again: the real executable, detached, on the same world file.
OsResult<std::uint32_t> start_own_copy(sim::World& w, const ProcessStart& start) {
    // The scripted failures of this program come first. failCode always fails the start, while
    // breakawayFailCode fails it only when the caller asks to break away from the job.
    const sim::Program* program = find_program(w, w.selfExe);
    if (program && program->failCode) return os_fail(*program->failCode);
    if (program && program->breakawayFailCode && (start.creation_flags & kCreateBreakawayFromJob))
        return os_fail(*program->breakawayFailCode);
    std::error_code ec;
    // The host binary's own path is taken from the /proc link. If it cannot be read, the start
    // reports file_not_found.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return os_fail(win_error::file_not_found);
    sim::HostSpawn spawn;
    spawn.program = exe.string();
    if (!w.worldFile.empty()) spawn.args = {"--world", w.worldFile};
    spawn.args.insert(spawn.args.end(), start.args.begin(), start.args.end());
    spawn.own_session = true;
    auto pid = sim::spawn_host_program(spawn);
    if (!pid) return os_fail(win_error::file_not_found);
    // The launch is recorded as the child would parse it: the command line is built, split back,
    // and its first element (the program) is dropped. Any quoting differences then show up in the
    // recorded arguments.
    std::string line = build_command_line(start.program, start.args);
    std::vector<std::string> seen = split_command_line(line);
    seen.erase(seen.begin());
    // The launch carries the host pid. Unlike create_process, this adds nothing to w.processes.
    w.launches.push_back(sim::Launch{start.program, std::move(line), std::move(seen), start.working_folder,
                                     static_cast<std::uint32_t>(*pid), start.creation_flags});
    return static_cast<std::uint32_t>(*pid);
}

}  // namespace

std::uint32_t current_process_id() {
    auto lock = sim::lock_world();
    return sim::world().selfPid;
}

std::string current_exe_path() {
    auto lock = sim::lock_world();
    return sim::world().selfExe;
}

std::string current_directory() {
    // The folder the simulated program was started from is the Linux process's own.
    std::error_code ec;
    std::string folder = std::filesystem::current_path(ec).string();
    // If the host cannot report its folder, the result is an empty string.
    return ec ? std::string() : folder;
}

// Checks run in this order: the path must parse, the executable itself is redirected to
// start_own_copy, the target must exist and be a file (a folder gives access_denied), the working
// folder must be a folder (otherwise directory), and then the scripted failCode applies. No pid is
// taken until all of these pass.
OsResult<std::uint32_t> create_process(const ProcessStart& start) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    auto wp = sim::parse_win_path(start.program);
    if (!wp) return std::unexpected(wp.error());
    if (auto self = sim::parse_win_path(w.selfExe); self && sim::fold_case(self->text()) == sim::fold_case(wp->text()))
        return start_own_copy(w, start);
    auto meta = file_metadata(start.program);
    if (!meta) return std::unexpected(meta.error());
    if (meta->kind != FileKind::file) return os_fail(win_error::access_denied);
    if (start.working_folder) {
        auto folder = file_metadata(*start.working_folder);
        if (!folder) return std::unexpected(folder.error());
        if (folder->kind != FileKind::folder) return os_fail(win_error::directory);
    }
    const sim::Program* program = find_program(w, wp->text());
    if (program && program->failCode) return os_fail(*program->failCode);

    // For example, nextPid 1000 gives this process 1000 and leaves 1004 for the next one.
    std::uint32_t pid = w.nextPid;
    w.nextPid += 4;  // Windows hands out process ids in steps of four
    // Registering the process lets process_image_path and process_elevation find this pid.
    w.processes.push_back(sim::SimProcess{pid, wp->text(), false, {}});
    // The program sees its arguments only through the one command line CreateProcessW passes on.
    std::string line = build_command_line(start.program, start.args);
    std::vector<std::string> seen = split_command_line(line);
    seen.erase(seen.begin());
    w.launches.push_back(
        sim::Launch{start.program, std::move(line), std::move(seen), start.working_folder, pid, start.creation_flags});
    // Each scripted window gets a timer that fires after afterMs. The lambda captures its own pid
    // and a copy of the window. It copies the opener under the world lock and calls it after the
    // lock is released, so the opener runs without holding the world lock.
    if (program) {
        for (const auto& sw : program->windows) {
            json::Value window = sw.window;
            start_timer(std::chrono::milliseconds(sw.afterMs), {}, [pid, window] {
                sim::WindowOpener o;
                {
                    auto lock = sim::lock_world();
                    o = opener();
                }
                if (o) o(pid, window);
            });
        }
    }
    return pid;
}

OsResult<std::string> process_image_path(std::uint32_t pid) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    // Pid 0 and any pid that was never registered give invalid_parameter. A protected process
    // gives access_denied.
    if (pid == 0) return os_fail(win_error::invalid_parameter);
    if (pid == w.selfPid) return w.selfExe;
    for (const auto& p : w.processes) {
        if (p.pid != pid) continue;
        if (p.isProtected) return os_fail(win_error::access_denied);
        return p.exePath;
    }
    return os_fail(win_error::invalid_parameter);
}

// The result is 1 for elevated, 0 for not elevated and 2 for unknown. A pid of 0 or this process's
// own pid follows the desk's elevated option. For a listed process, its elevation text decides,
// and the last entry with that pid wins because the loop does not stop. Any other elevation text
// falls through to the windows check.
OsResult<std::uint32_t> process_elevation(std::uint32_t pid) {
    auto lock = sim::lock_world();
    auto& w = sim::world();
    auto& d = sim::desk();
    if (pid == 0 || pid == w.selfPid) return d.options.elevated ? 1u : 0u;
    const sim::SimProcess* found = nullptr;
    for (const auto& p : w.processes)
        if (p.pid == pid) found = &p;
    if (found && found->elevation == "unopenable") return os_fail(win_error::access_denied);
    if (found && found->elevation == "unknown") return 2u;
    if (found && found->elevation == "yes") return 1u;
    if (found && found->elevation == "no") return 0u;
    // Without a deciding entry, any elevated window of the pid gives 1. A pid with neither an
    // entry nor a window is invalid. For example, a pid that has only a non-elevated window gives
    // 0.
    bool any_window = false;
    for (const auto& win : d.windows) {
        if (win.pid != pid) continue;
        any_window = true;
        if (win.elevated) return 1u;
    }
    if (!found && !any_window) return os_fail(win_error::invalid_parameter);
    return 0u;
}

namespace sim {

// The new opener also applies to timers that were already scheduled but have not fired yet.
void set_window_opener(WindowOpener o) {
    auto lock = lock_world();
    opener() = std::move(o);
}

}  // namespace sim
}  // namespace corvane::platform
