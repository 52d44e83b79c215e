/*
 * Starts a browser process with the single argument "--app=<address>" and words the fallback line
 * that names the address; a failed start returns the program and the platform's reason.
 */
#include "shell/browser.h"

#include "platform/process.h"

namespace corvane::shell {

Status open_in_browser(const std::string& program, const std::string& address) {
    platform::ProcessStart start;
    start.program = program;
    start.args = {"--app=" + address};
    if (auto pid = platform::create_process(start); !pid)
        return fail("Cannot start the browser " + program + ": " + pid.error().text());
    return {};
}

std::string address_line(const std::string& address) {
    return "Tessaly: the main window is at " + address;
}

}  // namespace corvane::shell
