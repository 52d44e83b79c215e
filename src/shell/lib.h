// Process entry: the mode decision, the panic hooks, single-instance hand-over and the GUI start-up up to
// the event loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "result.h"

namespace corvane::shell {

struct App;

enum class Mode { bridge, bridge_usage, gui };

// From the arguments alone (without the program path): a first argument of exactly "--mcp" in any ASCII
// case is the bridge, alone, or a usage error with anything after it; everything else is the GUI.
Mode decide_mode(const std::vector<std::string>& args);

inline constexpr std::string_view kBridgeUsage = "Tessaly MCP: usage: Tessaly.exe --mcp (no other arguments)";

// What the GUI runs besides the core: the page server and window host (and, in the simulated build, the
// control endpoint), started once the program is set up and stopped when the event loop has ended.
struct FrontEnd {
    // Once this process holds the single-instance claim, before the start-up.
    std::function<void(App&)> claimed;
    std::function<Status(App&)> start;
    // Asks its threads to stop and waits for them until `deadline` on the platform clock; gives the names
    // of those still running then, none when all ended. What a running one uses is left as it is.
    std::function<std::vector<std::string>(App&, platform::MonoTime deadline)> stop;
};

// The whole process; gives the exit code. `args` are the process arguments without the program path and
// without the options the front end took.
int run_main(std::vector<std::string> args, const FrontEnd& front_end);

// The start-up steps on `app`: folders, log, the stores of every subsystem, leftover temporary files,
// settings and the application state, the page commands, the journal recovery, start at login and the
// hotkeys, the tray icon, the workers in their order, the start's own command line `args` (handed to its
// worker with the start-up delay), the servers and the main window's place file. The window itself is
// placed by the front end, which holds it. The only failure is an unresolvable data folder.
[[nodiscard]] Status setup_app(App& app, const std::vector<std::string>& args);

}  // namespace corvane::shell
