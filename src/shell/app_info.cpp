#include "shell/app_info.h"

#include <fmt/format.h>

#include "json/value.h"
#include "json/writer.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "shell/app_context.h"
#include "text/unicode.h"

namespace corvane::shell {


namespace {

constexpr std::string_view kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::string reg_text(std::string_view name) {
    auto v = platform::reg_get_value(platform::RegRoot::local_machine, kVersionKey, name);
    if (!v) return {};
    if (v->type == platform::RegType::dword || v->type == platform::RegType::qword)
        return std::to_string(v->number);
    return v->text;
}

}  // namespace

std::string current_exe_text() {
    std::string path = platform::current_exe_path();
    if (path.empty()) return "Tessaly.exe";
    // Bytes that are not UTF-8 show as replacement characters.
    return encode_utf8(decode_utf8(path));
}

std::string windows_version_text() {
    const std::string build = reg_text("CurrentBuildNumber");
    const std::string display = reg_text("DisplayVersion");
    const std::string ubr = reg_text("UBR");
    int build_number = 0;
    for (char c : build) {
        if (c < '0' || c > '9') break;
        build_number = build_number * 10 + (c - '0');
        if (build_number > 1'000'000) break;
    }
    // Windows 11 still calls itself "Windows 10" in ProductName; the build number tells them apart.
    std::string text = build_number >= 22000 ? "Windows 11" : "Windows 10";
    if (!display.empty()) text += " " + display;
    if (!build.empty()) text += fmt::format(" (build {}{}{})", build, ubr.empty() ? "" : ".", ubr);
    return text;
}

std::string webview_version_text() {
    auto v = platform::reg_get_value(platform::RegRoot::local_machine,
                                     "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"
                                     "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
                                     "pv");
    if (!v || v->text.empty() || v->text == "0.0.0.0") return "unknown";
    return v->text;
}

bool is_portable() {
    static const bool portable = [] {
        auto v = platform::reg_get_value(platform::RegRoot::current_user,
                                         "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessaly",
                                         "InstallLocation");
        return !v.has_value();
    }();
    return portable;
}

AppFacts read_app_facts() {
    return AppFacts{windows_version_text(), webview_version_text(), is_portable()};
}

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
