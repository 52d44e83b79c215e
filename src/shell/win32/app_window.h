// The main window of the Windows build until it has a web view of its own: the page opened in the
// user's browser as an app window (Edge with --app=, else the default browser) on a single-use launch
// address of the stand-in, which leads to the window's key-guarded loopback address.
#pragma once

#include <string>

#include "result.h"

namespace corvane::shell {

struct Standin;

// The program name the shell finds through its App Paths registration.
inline constexpr std::string_view kEdgeProgram = "msedge.exe";

// Opens `address` in Edge as an app window, or with the default handler for web addresses when Edge
// cannot be started; gives the reason when neither can.
[[nodiscard]] Status open_app_window(const std::string& address);

// Opens the main window's page for the user; a failure goes to the log.
void present_main_window(Standin& standin);

}  // namespace corvane::shell
