// What the main page learns about the running program: version, build, Windows version, page runtime,
// whether a display change was reverted at start, and whether this is a portable copy.
#pragma once

#include <string>

#include "json/value.h"

namespace corvane::shell {


// The running executable's full path; "Tessaly.exe" when it cannot be read.
std::string current_exe_text();

// What get_app_info tells that stays as it is for the whole run, read from the platform once: the Windows
// version and the install kind do not change under a running program, and its pages keep the page
// runtime that was found at start.
struct AppFacts {
    std::string os;       // updates::windows_version_text()
    std::string webview;  // updates::webview_version_text()
    bool portable = false;  // the updates unit's install kind
};
AppFacts read_app_facts(bool portable);

// get_app_info: {version, build, os, webview, displayRestored, portable}.
json::Value app_info_value(const AppFacts& facts, bool display_restored);
// cli_info: {exe}.
json::Value cli_info_value();

}  // namespace corvane::shell
