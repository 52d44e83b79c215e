// The simulated shell's elevated starts: the world's "elevation" part answers the consent prompt, and the
// system's netsh changes the simulated firewall rules.
#include "platform/elevation.h"

#include <chrono>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/desk_geometry.h"
#include "platform/sim/world.h"

namespace corvane::platform {

namespace {

// The folder get_system_directory reports; its length decides the buffer check there.
constexpr std::string_view kSystemFolder = "C:\\Windows\\System32";
// The code process_exit_code reports while a simulated run has not reached its end time, as
// GetExitCodeProcess does for a running process.
constexpr std::uint32_t still_active = 259;

// Lowers ASCII letters only; other bytes pass unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The command line split as netsh reads it: blanks separate, double quotes group.
std::vector<std::string> split_arguments(std::string_view line) {
    std::vector<std::string> out;
    std::string current;
    // `any` marks a word begun, so a quote pair with nothing inside still yields an empty argument
    // (`a "" b` gives a, empty, b), while runs of blanks yield nothing.
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            // The quote itself is dropped: `name="My Rule"` becomes the single argument `name=My
            // Rule`.
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) out.push_back(current);
            current.clear();
            any = false;
        } else {
            current.push_back(c);
            any = true;
        }
    }
    if (any) out.push_back(current);
    return out;
}

// Runs the simulated netsh on the world's firewall; gives its exit code.
std::uint32_t run_netsh(sim::NetworkDesk& net, std::string_view parameters) {
    const std::vector<std::string> args = split_arguments(parameters);
    // At least advfirewall firewall <verb> rule and one key=value; args[2], the verb, is checked
    // below.
    if (args.size() < 5 || args[0] != "advfirewall" || args[1] != "firewall" || args[3] != "rule") return 1;
    std::map<std::string, std::string> values;
    for (std::size_t i = 4; i < args.size(); ++i) {
        const auto eq = args[i].find('=');
        // Every word after `rule` needs an '='; the key is lowered, the value keeps its case and
        // may contain '=', and a repeated key keeps its last value.
        if (eq == std::string::npos) return 1;
        values[lower(args[i].substr(0, eq))] = args[i].substr(eq + 1);
    }
    if (!values.contains("name") || values["name"].empty()) return 1;
    if (args[2] == "delete") {
        // Delete takes the name alone and removes every rule of that name; no match exits with 1.
        if (values.size() != 1) return 1;
        const auto removed = std::erase_if(net.rules, [&](const sim::SimFirewallRule& r) { return r.name == values["name"]; });
        return removed > 0 ? 0 : 1;
    }
    if (args[2] != "add") return 1;
    // Further keys are accepted and not stored, and a rule whose name exists already is added
    // beside it.
    for (const char* key : {"dir", "action", "protocol", "localport", "profile", "remoteip", "program", "enable"})
        if (!values.contains(key)) return 1;
    sim::SimFirewallRule rule;
    rule.name = values["name"];
    // enable=Yes or YES enables; any other value leaves the rule disabled.
    rule.enabled = lower(values["enable"]) == "yes";
    rule.direction = values["dir"];
    rule.action = values["action"];
    rule.protocol = values["protocol"];
    rule.localPorts = values["localport"];
    rule.profiles = values["profile"];
    rule.remoteAddresses = values["remoteip"];
    rule.program = values["program"];
    net.rules.push_back(std::move(rule));
    return 0;
}

}  // namespace

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        // The old handle moves into a local whose destructor erases its process entry at the end
        // of this block; skipping self-assignment keeps it from releasing its own entry.
        ProcessHandle gone(handle);
        handle = other.handle;
        other.handle = 0;
    }
    return *this;
}

ProcessHandle::~ProcessHandle() {
    // Zero marks an empty or moved-from handle, which owns no process entry.
    if (handle == 0) return;
    auto lock = sim::lock_world();
    sim::world().network.processes.erase(handle);
}

std::uint32_t get_system_directory(std::uint32_t buffer_units, std::string& path) {
    auto lock = sim::lock_world();
    if (sim::take_fault(sim::desk(), "systemDirectory", "", {})) return 0;
    const auto size = static_cast<std::uint32_t>(kSystemFolder.size());
    // The size counts the terminator: for a folder of n characters, a buffer of n units gets n+1
    // and no path, while n+1 units get the path and n.
    if (buffer_units <= size) return size + 1;
    path = std::string(kSystemFolder);
    return size;
}

OsResult<std::optional<ProcessHandle>> shell_execute_ex(const ShellExecuteRequest& request) {
    auto lock = sim::lock_world();
    sim::NetworkDesk& net = sim::world().network;
    // Recorded before any fault or answer, so refused and failed starts still show.
    net.elevatedStarts.push_back({request.verb, request.file, request.parameters, request.show});
    if (auto code = sim::take_fault(sim::desk(), "shellExecuteEx", "", {})) return os_fail(static_cast<std::uint32_t>(*code));
    const bool elevated = request.verb == "runas";
    // The consent answer applies to runas only; noProcess ends any start with success and no
    // handle.
    if (elevated && net.answer == "decline") return os_fail(error_cancelled);
    if (net.answer == "noProcess") return std::optional<ProcessHandle>();
    std::uint32_t exit_code = 1;
    const bool is_netsh = lower(request.file).ends_with("\\netsh.exe");
    // A configured exit code wins for any file; otherwise elevated netsh changes the rules, netsh
    // without runas exits 1 untouched, and any other file is not found.
    if (net.exitCode)
        exit_code = *net.exitCode;
    else if (is_netsh && elevated)
        exit_code = run_netsh(net, request.parameters);
    else if (!is_netsh)
        return os_fail(win_error::file_not_found);
    // Without this mask no handle is returned, though a netsh run has already changed the rules.
    if ((request.mask & see_mask_nocloseprocess) == 0) return std::optional<ProcessHandle>();
    const std::uint64_t id = net.nextProcess++;
    net.processes[id] = sim::SimProcessRun{mono_now() + std::chrono::milliseconds(net.runMs), exit_code};
    return std::optional<ProcessHandle>(ProcessHandle(id));
}

std::uint32_t wait_for_process(ProcessHandle& process, std::uint32_t milliseconds) {
    MonoTime end;
    {
        auto lock = sim::lock_world();
        auto it = sim::world().network.processes.find(process.handle);
        // The end time is copied and the lock dropped before sleeping, so other world calls go on
        // during the wait.
        if (it == sim::world().network.processes.end()) return wait_failed;
        end = it->second.end;
    }
    const MonoTime deadline = mono_now() + std::chrono::milliseconds(milliseconds);
    // An ended run returns at once, even for a zero timeout; otherwise the wait sleeps to the
    // nearer of end and deadline and rechecks.
    while (mono_now() < end) {
        if (mono_now() >= deadline) return wait_timeout;
        sleep_for(std::min(end, deadline) - mono_now());
    }
    return wait_object_0;
}

OsResult<std::uint32_t> process_exit_code(ProcessHandle& process) {
    auto lock = sim::lock_world();
    auto it = sim::world().network.processes.find(process.handle);
    if (it == sim::world().network.processes.end()) return os_fail(win_error::invalid_handle);
    if (mono_now() < it->second.end) return still_active;
    return it->second.exitCode;
}

}  // namespace corvane::platform
