/*
 * Tests check_exe_path, which returns the path unchanged when it names an .exe file on a local
 * drive, and an error text otherwise.
 */
#include "window_profiles/exe_path.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// The last path part must be a non-empty name followed by .exe in any ASCII case, and forward
// slashes are accepted. A network path, any ".." part and empty text are refused, each with its
// own text.
TEST(CheckExePath, NeedsAValidPathToAnExeFile) {
    struct Row {
        std::string path;
        std::string expected;  // the checked path, or the error
        bool ok;
    };
    const std::string not_exe = "The program must be an .exe file";
    const Row rows[] = {
        {"C:\\Program Files\\App\\app.exe", "C:\\Program Files\\App\\app.exe", true},
        {"c:/tools/App.EXE", "c:/tools/App.EXE", true},
        {"C:\\a.b\\run.Exe", "C:\\a.b\\run.Exe", true},
        {"C:\\tools\\app.exe.bak", not_exe, false},
        {"C:\\tools\\app.com", not_exe, false},
        {"C:\\tools\\app", not_exe, false},
        {"C:\\tools.exe\\app", not_exe, false},
        {"C:\\tools\\app.exe\\", not_exe, false},
        {"C:\\tools\\.exe", not_exe, false},
        {"C:\\tools\\app.ex\u00e9", not_exe, false},
        {"C:\\tools\\app.exee", not_exe, false},
        {"C:\\tools\\app.", not_exe, false},
        {"\\\\server\\share\\app.exe", "Path must be an absolute path on a local drive (e.g. C:\\...)",
         false},
        {"C:\\tools\\..\\app.exe", "Path must not contain \"..\"", false},
        {"", "Path must not be empty", false},
    };
    for (const Row& row : rows) {
        const Result<std::string> got = check_exe_path(row.path);
        ASSERT_EQ(got.has_value(), row.ok) << row.path;
        // An accepted row compares the returned path; a refused row compares the error.
        EXPECT_EQ(row.ok ? *got : got.error(), row.expected) << row.path;
    }
}

}  // namespace
}  // namespace corvane
