// Showing a window's page in a browser: the stand-in has no web view of its own, so `--open` starts one
// of the host machine in app mode (a single window without browser controls).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace corvane::shell {

struct Standin;

// The browsers looked for on the host's PATH, in this order.
inline constexpr std::string_view kBrowserPrograms[] = {"chromium", "chromium-browser"};

// Starts the first of `programs` (Chromium-family browsers) that the host can start, with
// "--app=<address>"; gives the reason when none can be started.
[[nodiscard]] Status open_in_browser(std::span<const std::string_view> programs, const std::string& address);

// The line that tells the user where the main window is when no browser is started.
std::string address_line(const std::string& address);

// Shows an open window to the user: with `open`, a browser on a single-use launch address; otherwise,
// or when no browser starts (the reason then goes to stderr), the window's address on stdout.
void show_window_to_user(Standin& standin, std::string_view label, bool open);

}  // namespace corvane::shell
