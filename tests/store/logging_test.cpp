/*
 * Checks the file logger: how the log level is read from the environment, how a line is formatted
 * and cleaned, which lines pass the level and origin filter, rotation at one mebibyte with two
 * older copies, how write and rename faults are handled, whether lines from concurrent threads
 * stay whole, and the global facade. Each fixture test writes through its own FileLogger into a
 * simulated folder and then reads the resulting files back byte for byte. The expected timestamp
 * in every line comes from the simulated clock that StoreWorld sets up.
 */
#include "store/logging.h"

#include <gtest/gtest.h>

#include <thread>

#include "store/store_world.h"

namespace corvane::logging {
namespace {

using platform::sim::FsOp;

// kLog is the file being written; kLog1 and kLog2 are the older copies that rotation shifts it
// into.
constexpr std::string_view kFolder = "C:\\Users\\user\\AppData\\Local\\com.oskamere.corvane\\logs";
const std::string kLog = std::string(kFolder) + "\\corvane.log";
const std::string kLog1 = std::string(kFolder) + "\\corvane.1.log";
const std::string kLog2 = std::string(kFolder) + "\\corvane.2.log";

// Each test gets a fresh simulated world and a logger with an info limit that writes into kFolder,
// so no state carries over between tests.
class LogTest : public test::StoreWorld {
protected:
    FileLogger logger;
    void SetUp() override {
        StoreWorld::SetUp();
        logger.limit = Level::info;
        logger.folder = std::string(kFolder);
    }
};

// Matching ignores case, but only exact level names count. "warning", "off", an empty value, an
// unset variable and a value with a stray byte all fall back to info.
TEST(LogLevel, FromEnvironmentValue) {
    struct Case {
        std::optional<std::string> value;
        Level level;
    };
    const Case cases[] = {
        {"Debug", Level::debug},     {"TRACE", Level::trace},    {"warn", Level::warn},
        {"WARN", Level::warn},       {"error", Level::error},    {"info", Level::info},
        {"off", Level::info},        {"warning", Level::info},   {"", Level::info},
        {std::nullopt, Level::info}, {"deb\xffug", Level::info},
    };
    for (const auto& c : cases)
        EXPECT_EQ(level_from_env(c.value), c.level) << c.value.value_or("<unset>");
}

// Only the last "::" segment of the origin is shown, and a trailing "::" leaves empty brackets.
// Level names are padded to five characters so the origin bracket always starts in the same
// column.
TEST(LogLine, FormatAndCleaning) {
    EXPECT_EQ(format_line("2026-03-01T08:15:02Z", Level::warn, "corvane_lib::settings", "moved"),
              "2026-03-01T08:15:02Z WARN  [settings] moved\n");
    EXPECT_EQ(format_line("T", Level::error, "corvane_lib", "x"), "T ERROR [corvane_lib] x\n");
    EXPECT_EQ(format_line("T", Level::info, "corvane_lib::", "x"), "T INFO  [] x\n");
    // Line breaks, tabs and other control characters each become one space.
    EXPECT_EQ(clean_message("a\nb\tc\x7f"
                            "d\u0085e"),
              "a b c d e");

    // A message of exactly 2000 characters passes unchanged; one more character cuts it to 2000
    // and appends an ellipsis.
    const std::string exact(2000, 'a');
    EXPECT_EQ(clean_message(exact), exact);
    EXPECT_EQ(clean_message(exact + "b"), exact + "\u2026");
    // Characters, not bytes: 3000 two-byte characters keep 2000 of them.
    std::string wide;
    for (int i = 0; i < 3000; ++i)
        wide += "\u00e9";
    EXPECT_EQ(clean_message(wide), wide.substr(0, 4000) + "\u2026");
}

// With an info limit, lines whose origin starts with corvane_lib pass from info up. Other origins
// pass only at warn and above, so the hyper info line is dropped but the a::b::c warning is kept.
TEST_F(LogTest, FilterByLevelAndOrigin) {
    log(logger, Level::info, "corvane_lib::tray", "shown");
    log(logger, Level::info, "hyper::client", "foreign info");
    log(logger, Level::warn, "a::b::c", "foreign warning");
    log(logger, Level::debug, "corvane_lib::tray", "too detailed");
    log(logger, Level::error, "corvane_lib", "failed");
    const std::string text = read_all(kLog);
    EXPECT_EQ(text,
              "2026-03-01T08:15:02Z INFO  [tray] shown\n"
              "2026-03-01T08:15:02Z WARN  [c] foreign warning\n"
              "2026-03-01T08:15:02Z ERROR [corvane_lib] failed\n");
}

TEST_F(LogTest, LongLineWithBreaksStaysOneCutLine) {
    // Cleaning happens before the cut. "\r\n" becomes two spaces, giving "start  " (7 characters),
    // so 1993 of the 2993 x's fill the 2000-character limit before the ellipsis.
    const std::string message = "start\r\n" + std::string(2993, 'x');  // 3000 characters
    log(logger, Level::warn, "corvane_lib::remote", message);
    const std::string text = read_all(kLog);
    const std::string expected_message = "start  " + std::string(1993, 'x') + "\u2026";
    EXPECT_EQ(text, "2026-03-01T08:15:02Z WARN  [remote] " + expected_message + "\n");
}

// "2026-03-01T08:15:02Z INFO  [t] " is 31 bytes; the line feed one more.
std::string message_for_line_of(std::size_t bytes) {
    // bytes must be at least 32, or the size_t subtraction wraps around.
    return std::string(bytes - 32, 'm');
}

// The first line brings the file to exactly 1'048'000 + 576 = 1'048'576 bytes, which is allowed.
// The next 577-byte line would go past that limit, so the full file becomes corvane.1.log and the
// line starts a new corvane.log.
TEST_F(LogTest, RotatesAtExactlyOneMebibyte) {
    put_file(kLog, std::string(1'048'000, 'o'));
    log(logger, Level::info, "corvane_lib::t", message_for_line_of(576));
    EXPECT_EQ(platform::file_metadata(kLog)->size, 1'048'576u);
    EXPECT_FALSE(exists(kLog1));

    log(logger, Level::info, "corvane_lib::t", message_for_line_of(577 - 0));
    EXPECT_EQ(platform::file_metadata(kLog1)->size, 1'048'576u);
    EXPECT_EQ(platform::file_metadata(kLog)->size, 577u);
    EXPECT_FALSE(exists(kLog2));
}

TEST_F(LogTest, KeepsTwoOlderCopies) {
    // 1600 numbered lines of about 2 KB make three rotations; the oldest text is gone.
    constexpr int kLines = 1600;
    for (int i = 0; i < kLines; ++i) {
        std::string message = fmt::format("{:06}", i);
        message.resize(2000, 'x');
        log(logger, Level::info, "corvane_lib::t", message);
    }
    std::vector<int> numbers;
    for (const auto& path : {kLog2, kLog1, kLog}) {
        const std::string text = read_all(path);
        EXPECT_LE(text.size(), kMaxLogBytes) << path;
        for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
            // The six-digit number starts right after the 31-byte prefix of each line.
            numbers.push_back(std::stoi(text.substr(at + 31, 6)));
        }
    }
    ASSERT_FALSE(numbers.empty());
    EXPECT_GT(numbers.front(), 0);
    EXPECT_EQ(numbers.back(), kLines - 1);
    for (std::size_t i = 1; i < numbers.size(); ++i)
        ASSERT_EQ(numbers[i], numbers[i - 1] + 1);
    // Rotation must never leave a fourth numbered copy or any stray file in the folder.
    for (const auto& name : names_in(kFolder)) {
        EXPECT_TRUE(name == "corvane.log" || name == "corvane.1.log" || name == "corvane.2.log") << name;
    }
}

// When the full log cannot be renamed, the logger truncates it and writes the new line alone, so
// the log shrinks to that line and no older copy appears.
TEST_F(LogTest, FailedRenameStartsTheLogAfresh) {
    put_file(kLog, std::string(1'048'000, 'o'));
    add_fault(kLog, FsOp::rename);
    log(logger, Level::info, "corvane_lib::t", message_for_line_of(1000));
    EXPECT_EQ(platform::file_metadata(kLog)->size, 1000u);
    EXPECT_FALSE(exists(kLog1));
}

TEST_F(LogTest, WriteFailureDropsOnlyThatLine) {
    // The injected fault fails only the next write, so the first line is lost and the second is
    // written normally.
    add_fault(kLog, FsOp::write, 112, 1);
    log(logger, Level::info, "corvane_lib::t", "lost");
    log(logger, Level::info, "corvane_lib::t", "kept");
    EXPECT_EQ(read_all(kLog), "2026-03-01T08:15:02Z INFO  [t] kept\n");
}

// Four threads each write 200 lines of 50 copies of their own letter. Every line must be 81 bytes
// before its line feed, with one letter throughout, and all 800 lines must be present.
TEST_F(LogTest, ConcurrentLinesNeverInterleave) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i)
                log(logger, Level::info, "corvane_lib::t", std::string(50, 'a' + t));
        });
    }
    for (auto& th : threads)
        th.join();
    const std::string text = read_all(kLog);
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string_view line(text.data() + at, end - at);
        ASSERT_EQ(line.size(), 81u);
        EXPECT_EQ(line.substr(31), std::string(50, line[31]));
        at = end + 1;
        ++lines;
    }
    EXPECT_EQ(lines, 800u);
}

TEST_F(LogTest, FacadeFollowsTheInstalledLogger) {
    // CV_LOG set to "Debug" in the simulated environment lets start_logging enable debug but not
    // trace.
    platform::sim::with_world([](platform::sim::World& w) { w.environment["CV_LOG"] = {"CV_LOG", "Debug"}; });
    start_logging(std::string(kFolder));
    EXPECT_EQ(log_folder(), std::string(kFolder));
    EXPECT_TRUE(log_enabled(Level::debug));
    EXPECT_FALSE(log_enabled(Level::trace));
    CV_DEBUG("corvane_lib::hotkeys", "hotkeys: {} registered", 3);
    CV_TRACE("corvane_lib::hotkeys", "not written");
    // The file is read only after flush_log, so the check does not depend on when the installed
    // logger actually writes.
    flush_log();
    EXPECT_EQ(read_all(kLog), "2026-03-01T08:15:02Z DEBUG [hotkeys] hotkeys: 3 registered\n");
    // With no logger installed, every level reports disabled, error included.
    install_logger(nullptr);
    EXPECT_FALSE(log_enabled(Level::error));
}

}  // namespace
}  // namespace corvane::logging
