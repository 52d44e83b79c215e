/*
 * Shows a window's page to the user of the simulated desk. With open set, it gets a launch address
 * and tries the host's browsers through open_in_browser; when that fails it reports the reason on
 * stderr and falls back to printing the window's address on stdout.
 */
#include "shell/sim/browser.h"

#include <cstdio>
#include <vector>

#include "platform/sim/host_program.h"
#include "shell/standin.h"

namespace corvane::shell {

Status open_in_browser(std::span<const std::string_view> programs, const std::string& address) {
    // The browser is the host's: the simulated desk has no browser of its own to start.
    std::vector<std::string> names(programs.begin(), programs.end());
    if (auto started = platform::sim::start_host_program(names, {"--app=" + address}); !started)
        return fail("Cannot start a browser: " + started.error());
    return {};
}

std::string address_line(const std::string& address) {
    return "Tessaly: the main window is at " + address;
}

void show_window_to_user(Standin& standin, std::string_view label, bool open) {
    if (open) {
        auto ticket = launch_address(standin, label);
        // Without a launch address nothing is shown, not even the printed address.
        if (!ticket) return;
        auto opened = open_in_browser(kBrowserPrograms, *ticket);
        if (opened) return;
        std::fprintf(stderr, "Tessaly: %s The address is printed instead.\n", opened.error().c_str());
        std::fflush(stderr);
    }
    // Reached without open, or after a browser failed to start; nothing prints when the window has
    // no address.
    if (auto address = window_address(standin, label)) {
        std::printf("%s\n", address_line(*address).c_str());
        std::fflush(stdout);
    }
}

}  // namespace corvane::shell
