// Only the platform seam may reach the operating system; heavy network headers stay out of headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Headers of Linux/POSIX and of Windows, matched on the name inside <> or "".
bool is_system_header(const std::string& name) {
    // Built once and matched with regex_match, so a name must match one branch whole: a directory
    // prefix such as sys/ followed by anything, or one of the listed base names ending in .h.
    // icase lets Windows.h and windows.h both match, while json/value.h or curl/curl.h match no
    // branch.
    static const std::regex pattern(
        R"(^(sys|linux|asm|bits|netinet|arpa|net|x11|X11)/.*)"
        R"(|^(unistd|fcntl|dirent|pthread|poll|termios|dlfcn|pwd|grp|netdb|syslog|sched|spawn|semaphore|ifaddrs|signal|sysexits|features|endian|mntent|utmp|wordexp|glob|fnmatch|elf|link|execinfo)\.h$)"
        R"(|^(windows|windef|winbase|winuser|wingdi|winreg|winsock2?|ws2tcpip|winerror|winnt|winternl|ntstatus|shellapi|shlobj|shlobj_core|shobjidl|shlwapi|knownfolders|objbase|combaseapi|comdef|comutil|oleauto|dwmapi|dxva2|physicalmonitorenumerationapi|highlevelmonitorconfigurationapi|lowlevelmonitorconfigurationapi|wtsapi32|wlanapi|iphlpapi|wincrypt|wintrust|softpub|wincred|netfw|sddl|aclapi|tlhelp32|psapi|processthreadsapi|bcrypt|dbghelp|powrprof|setupapi|cfgmgr32|devguid|initguid|propkey|commctrl|uxtheme|winhttp|versionhelpers|winver|wrl|atlbase|wil/.*|webview2|wbemidl|mmdeviceapi|endpointvolume)\.h$)",
        std::regex::icase);
    return std::regex_match(name, pattern);
}

// Returns each include's target, the text between <> or quotes, paired with its whole source line
// for the failure message. The pattern must open the line after optional blanks, so an #include
// after // is not picked up.
std::vector<std::pair<std::string, std::string>> includes_with_lines(const fs::path& file) {
    static const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(file);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, include)) out.emplace_back(m[1], line);
    return out;
}

TEST(SystemHeaders, RecognisedByName) {
    for (const char* yes : {"unistd.h", "sys/stat.h", "windows.h", "Windows.h", "netinet/in.h", "winsock2.h"})
        EXPECT_TRUE(is_system_header(yes)) << yes;
    for (const char* no :
         {"cstdio", "string", "json/value.h", "platform/fs.h", "boost/asio.hpp", "curl/curl.h"})
        EXPECT_FALSE(is_system_header(no)) << no;
}

// Walks every .h, .hpp, .cpp and .cc file under src and collects two kinds of offence: a system
// header outside src/platform, and a Boost Asio or Beast header in any header file, including
// platform ones.
TEST(SystemHeaders, OnlyThePlatformSeamIncludesThem) {
    const fs::path src = fs::path(corvane::test::source_dir()) / "src";
    const fs::path platform = src / "platform";
    std::vector<std::string> offences;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        auto ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".hpp" && ext != ".cpp" && ext != ".cc") continue;
        ++files;
        // relative() against src/platform gives fs.h for src/platform/fs.h but ../app/main.cpp for
        // src/app/main.cpp, so a first element of .. marks a file outside the seam; an empty
        // result also counts as outside.
        auto rel = fs::relative(entry.path(), platform);
        bool in_platform = !rel.empty() && rel.begin()->string() != "..";
        for (const auto& [name, line] : includes_with_lines(entry.path())) {
            if (!in_platform && is_system_header(name))
                offences.push_back(entry.path().string() + ": " + line);
            // Asio and Beast pull the whole socket layer into every includer; they stay in .cpp files.
            if ((ext == ".h" || ext == ".hpp") && name.rfind("boost/", 0) == 0 &&
                (name.find("asio") != std::string::npos || name.find("beast") != std::string::npos))
                offences.push_back(entry.path().string() + ": " + line);
        }
    }
    // Keeps the test from passing with nothing checked when source_dir points at a tree with no
    // sources.
    EXPECT_GT(files, 0u);
    EXPECT_TRUE(offences.empty()) << [&] {
        std::string all;
        for (const auto& o : offences)
            all += o + "\n";
        return all;
    }();
}

}  // namespace
}  // namespace corvane
