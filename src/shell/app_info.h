// What the main page learns about the running program: version, build, Windows version, page runtime,
// whether a display change was reverted at start, and whether this is a portable copy.
#pragma once

#include <atomic>
#include <string>

namespace corvane::shell {

// Set by the start-up recovery after it reverted an unconfirmed display change.
extern std::atomic<bool> display_restored_flag;

// The running executable's full path; "Tessaly.exe" when it cannot be read.
std::string current_exe_text();
// "Windows 11 23H2 (build 22631.4460)": the generation, display version and build of the system.
std::string windows_version_text();
// Version of the installed page runtime; "unknown" when none is found.
std::string webview_version_text();
// True for a portable copy (no install record for this executable); computed once.
bool is_portable();

}  // namespace corvane::shell
