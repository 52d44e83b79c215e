// Showing a window's page in a browser: the stand-in has no web view of its own, so `--open` starts one
// in app mode (a single window without browser controls).
#pragma once

#include <string>

#include "result.h"

namespace corvane::shell {

// Starts `program` (a Chromium-family browser) with "--app=<address>" through the platform's process
// start; gives the reason when it cannot be started.
[[nodiscard]] Status open_in_browser(const std::string& program, const std::string& address);

// The line that tells the user where the main window is when no browser is started.
std::string address_line(const std::string& address);

}  // namespace corvane::shell
