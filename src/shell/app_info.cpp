/*
 * Builds the JSON answers for get_app_info and cli_info. The inputs are build constants, facts
 * read once from the updates unit, and the running executable's path.
 */
#include "shell/app_info.h"

#include <fmt/format.h>

#include "json/value.h"
#include "json/writer.h"
#include "platform/process.h"
#include "shell/app_context.h"
#include "text/unicode.h"
#include "updates/diagnostics.h"
#include "updates/windows_version.h"

namespace corvane::shell {


std::string current_exe_text() {
    std::string path = platform::current_exe_path();
    // An unreadable path falls back to a fixed executable name instead of an empty string.
    if (path.empty()) return "Tessaly.exe";
    // Bytes that are not UTF-8 show as replacement characters.
    return encode_utf8(decode_utf8(path));
}

AppFacts read_app_facts(bool portable) {
    return AppFacts{updates::windows_version_text(), updates::webview_version_text(), portable};
}

// Keys come out in insertion order, since emplace_back appends to the object.
json::Value app_info_value(const AppFacts& facts, bool display_restored) {
    json::Object info;
    info.emplace_back("version", std::string(kAppVersion));
    info.emplace_back("build", std::string(kBuildText));
    info.emplace_back("os", facts.os);
    info.emplace_back("webview", facts.webview);
    info.emplace_back("displayRestored", display_restored);
    info.emplace_back("portable", facts.portable);
    return json::Value(std::move(info));
}

json::Value cli_info_value() {
    json::Object info;
    info.emplace_back("exe", current_exe_text());
    return json::Value(std::move(info));
}

}  // namespace corvane::shell
