// Programs of the host started through the spawn helper: arguments reach the child as they are, the
// environment is this process's with the given entries added or replaced, output and errors land in
// their files, and a program that cannot start says why.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/sim/host_program.h"
#include "platform/sim/real_process.h"

namespace corvane::platform::sim {
namespace {

namespace fs = std::filesystem;

// A fresh folder for the captured streams, removed at the end.
struct CaptureFolder {
    fs::path path = fs::temp_directory_path() / ("tessaly-spawn-" + std::to_string(std::random_device()()));
    CaptureFolder() { fs::create_directories(path); }
    ~CaptureFolder() { fs::remove_all(path); }
};

TEST(HostSpawn, ChildrenGetTheirArgumentsEnvironmentAndFiles) {
    CaptureFolder folder;
    struct Row {
        const char* what;
        std::vector<std::string> args;  // of /bin/sh
        std::vector<std::pair<std::string, std::string>> env;
        const char* out;
        const char* err;
        int code;
    };
    const Row rows[] = {
        {"an argument is never a shell line",
         {"-c", "printf %s \"$1\"", "sh", "a b; echo no"},
         {},
         "a b; echo no",
         "",
         0},
        {"an added variable",
         {"-c", "printf %s \"$TESSALY_SPAWN_X\""},
         {{"TESSALY_SPAWN_X", "1"}},
         "1",
         "",
         0},
        {"a replaced variable", {"-c", "printf %s \"$HOME\""}, {{"HOME", "/nowhere"}}, "/nowhere", "", 0},
        {"errors apart from output", {"-c", "printf o; printf e >&2; exit 3"}, {}, "o", "e", 3},
        {"no input", {"-c", "cat; printf done"}, {}, "done", "", 0},
    };
    for (const auto& row : rows) {
        auto p = start_real_process("/bin/sh", row.args, row.env, folder.path.string());
        ASSERT_TRUE(p.has_value()) << row.what << ": " << p.error();
        EXPECT_EQ(wait_real_process(*p, std::chrono::seconds(30)), row.code) << row.what;
        EXPECT_EQ(read_captured(p->stdout_path), row.out) << row.what;
        EXPECT_EQ(read_captured(p->stderr_path), row.err) << row.what;
        EXPECT_EQ(fs::status(p->stdout_path).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << row.what;
    }
}

TEST(HostSpawn, AProgramThatCannotStartSaysWhy) {
    CaptureFolder folder;
    auto missing = start_real_process("/nonexistent/tessaly-nothing", {}, {}, folder.path.string());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "Cannot start /nonexistent/tessaly-nothing: No such file or directory.");

    auto none = start_host_program({"tessaly-no-such-program-a", "tessaly-no-such-program-b"}, {});
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(),
              "None of the programs could be started (tessaly-no-such-program-a: No such file or directory; "
              "tessaly-no-such-program-b: No such file or directory).");
    EXPECT_EQ(start_host_program({}, {}).error(), "No program was named.");
}

}  // namespace
}  // namespace corvane::platform::sim
