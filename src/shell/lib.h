// Process entry: the mode decision, the panic hooks, single-instance hand-over and the GUI start-up up to
// the event loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace corvane::shell {

enum class Mode { bridge, bridge_usage, gui };

// From the arguments alone (without the program path): a first argument of exactly "--mcp" in any ASCII
// case is the bridge, alone, or a usage error with anything after it; everything else is the GUI.
Mode decide_mode(const std::vector<std::string>& args);

inline constexpr std::string_view kBridgeUsage = "Tessaly MCP: usage: Tessaly.exe --mcp (no other arguments)";

// Options of the simulated build, taken out of the argument list before anything else reads it: the
// world file (loaded at once) and --open.
struct SimOptions {
    bool open = false;  // --open: start a browser on the main window
};
[[nodiscard]] Result<SimOptions> take_sim_options(std::vector<std::string>& args);

// What the GUI runs besides the core: the page server and window host, started after the set-up and
// stopped when the event loop has ended.
struct FrontEnd {
    std::function<Status(const SimOptions&)> start;
    std::function<void()> stop;
};

// The whole process; gives the exit code. `args` are the process arguments without the program path.
int run_main(std::vector<std::string> args, const FrontEnd& front_end);

// The start-up steps: folders, log, leftover temporary files, settings and the application state, the
// start-at-login registration and the tray icon. The only failure is an unresolvable data folder.
[[nodiscard]] Status setup_app();

}  // namespace corvane::shell
