// The command line: every rejection of a bad argument list, the commands it accepts, and the jobs that
// run them after the caller's delay on the virtual clock.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "platform/fs.h"
#include "platform/sim/sim_clock.h"
#include "shell/windows.h"
#include "shell_world.h"
#include "support/wait.h"

namespace corvane::shell {
namespace {

// A command as one line of text, so that a table can say what it expects.
std::string describe(const CliCommand& c) {
    // Each branch renders the alternative's fields, putting names in brackets so that any kept
    // spaces would show: "  Work  " must come out as [Work].
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, RestoreWindowProfile>) return "profile [" + v.name + "]";
            if constexpr (std::is_same_v<V, ApplyDisplayProfile>) return "display-profile [" + v.name + "]";
            if constexpr (std::is_same_v<V, UndoRestore>) return "undo";
            if constexpr (std::is_same_v<V, MoveForeground>) return "move-to-monitor " + std::to_string(v.monitor);
            // A brightness without a monitor number reads "on all".
            if constexpr (std::is_same_v<V, Brightness>)
                return "brightness " + std::to_string(v.value) + " on " +
                       (v.monitor ? std::to_string(*v.monitor) : std::string("all"));
            if constexpr (std::is_same_v<V, SwitchInput>)
                return "input [" + v.input + "] on " + std::to_string(v.monitor);
            if constexpr (std::is_same_v<V, ApplyScene>) return "scene [" + v.name + "]";
            if constexpr (std::is_same_v<V, DesktopIcons>) return v.save ? "icons save" : "icons restore";
            if constexpr (std::is_same_v<V, ListProfiles>) return "list [" + v.out + "]";
            if constexpr (std::is_same_v<V, Help>) return "help";
        },
        c);
}

// Accepted lists print as their command, and refused ones as "rejected: " plus the parser's
// message, so one expected string covers both outcomes.
std::string outcome(const std::vector<std::string>& args) {
    auto parsed = parse_command_line(args);
    return parsed ? describe(*parsed) : "rejected: " + parsed.error();
}

TEST(CommandLine, ArgumentListsAndWhatTheyBecome) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // At 1025 characters an argument is refused as invalid, whether it stands as an option or as a
    // value.
    const std::string long_arg(1025, 'a');
    // Worked limits in the table: "4294967296" fails as a whole number while "4294967295" parses
    // and then fails the 0 to 100 range, so the number is read before its range is checked. Nine
    // arguments are too many, and 65 characters is too long for a profile name or an input. "-1"
    // is taken as the value of --input, while "--undo" after --profile is not taken as a value,
    // leaving --profile without one.
    const Case cases[] = {
        // Names in any ASCII case, values inline or next; names are trimmed where they are checked.
        {{"--PROFILE=Work"}, "profile [Work]"},
        {{"--profile", "  Work  "}, "profile [Work]"},
        {{" --profile ", "Work"}, "profile [Work]"},
        {{"--display-profile", "Desk"}, "display-profile [Desk]"},
        {{"--undo"}, "undo"},
        {{"--move-to-monitor", "2"}, "move-to-monitor 2"},
        {{"--brightness=+50"}, "brightness 50 on all"},
        {{"--monitor", "2", "--brightness", "40"}, "brightness 40 on 2"},
        {{"--brightness", "40", "--monitor", "2"}, "brightness 40 on 2"},
        {{"--input", " hdmi1 ", "--monitor=1"}, "input [hdmi1] on 1"},
        {{"--input", "-1", "--monitor", "1"}, "input [-1] on 1"},
        {{"--scene", "Evening"}, "scene [Evening]"},
        {{"--desktop-icons", "SAVE"}, "icons save"},
        {{"--desktop-icons=restore"}, "icons restore"},
        {{"--list", "--out", "C:\\Temp\\p.JSON"}, "list [C:\\Temp\\p.JSON]"},
        {{"--out=C:\\Temp\\p.json", "--list"}, "list [C:\\Temp\\p.json]"},
        {{"-h"}, "help"},
        {{"/?"}, "help"},
        {{"/HELP"}, "help"},
        {{"--Help"}, "help"},

        {{"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "rejected: Too many arguments"},
        {{"--undo", "--undo", "--undo", "--undo", "--undo", "--undo", "--undo", "--undo", "--undo"},
         "rejected: Too many arguments"},
        {{long_arg}, "rejected: Invalid argument"},
        {{"--profile", long_arg}, "rejected: Invalid argument"},
        {{"--profile", "Wo\x01rk"}, "rejected: Invalid argument"},
        {{"--undo\x7f"}, "rejected: Invalid argument"},
        {{"--mcp-launch"}, "rejected: Unknown option"},
        {{"/profile"}, "rejected: Unknown option"},
        {{"-x"}, "rejected: Unknown option"},
        {{"Work"}, "rejected: Unexpected value"},
        {{""}, "rejected: Unexpected value"},
        {{"--undo", "extra"}, "rejected: Unexpected value"},
        {{"-h", "--help"}, "rejected: --help is given twice"},
        {{"-h", "/?"}, "rejected: --help is given twice"},
        {{"--monitor", "1", "--MONITOR=2"}, "rejected: --monitor is given twice"},
        {{"--profile"}, "rejected: --profile needs a value"},
        {{"--profile", "--undo"}, "rejected: --profile needs a value"},
        {{"--undo=yes"}, "rejected: --undo takes no value"},
        {{"--undo="}, "rejected: --undo takes no value"},
        {{"--list="}, "rejected: --list takes no value"},
        {{"--monitor", "2"}, "rejected: No command given"},
        {{"--undo", "--help"}, "rejected: Give one command at a time"},
        {{"--undo", "--monitor", "1"}, "rejected: --monitor only goes with --brightness or --input"},
        {{"--undo", "--out", "C:\\p.json"}, "rejected: --out only goes with --list"},
        {{"--profile="}, "rejected: --profile needs a profile name"},
        {{"--display-profile", "   "}, "rejected: --display-profile needs a profile name"},
        {{"--profile", std::string(65, 'n')}, "rejected: --profile needs a profile name"},
        {{"--scene="}, "rejected: --scene needs a scene name"},
        {{"--brightness", "-5"}, "rejected: --brightness needs a whole number"},
        {{"--brightness", "+"}, "rejected: --brightness needs a whole number"},
        {{"--brightness", "4.5"}, "rejected: --brightness needs a whole number"},
        {{"--brightness", "4294967296"}, "rejected: --brightness needs a whole number"},
        {{"--brightness=101"}, "rejected: --brightness must be between 0 and 100"},
        {{"--brightness", "4294967295"}, "rejected: --brightness must be between 0 and 100"},
        {{"--brightness", "50", "--monitor", "x"}, "rejected: --monitor needs a whole number"},
        {{"--move-to-monitor", "0"}, "rejected: --move-to-monitor must be between 1 and 32"},
        {{"--move-to-monitor", "33"}, "rejected: --move-to-monitor must be between 1 and 32"},
        {{"--input", "hdmi1"}, "rejected: --input needs --monitor <n>"},
        {{"--input", "hdmi1", "--monitor", "33"}, "rejected: --monitor must be between 1 and 32"},
        {{"--input=", "--monitor", "1"}, "rejected: --input needs a preset name, a name such as hdmi1 or a number"},
        {{"--input", std::string(65, 'x'), "--monitor", "1"},
         "rejected: --input needs a preset name, a name such as hdmi1 or a number"},
        {{"--desktop-icons", "load"}, "rejected: --desktop-icons needs save or restore"},
        {{"--list"}, "rejected: --list needs --out <file.json>"},
        {{"--list", "--out", "p.json"}, "rejected: --out needs a full path to a .json file"},
        {{"--list", "--out", "C:\\Temp\\p.txt"}, "rejected: --out needs a full path to a .json file"},
        {{"--list", "--out", "C:\\Temp\\.json"}, "rejected: --out needs a full path to a .json file"},
        {{"--list", "--out", "C:\\Temp\\..\\p.json"}, "rejected: --out needs a full path to a .json file"},
        // The first failing check decides.
        {{"--bogus", "--undo=1"}, "rejected: Unknown option"},
        {{"--undo=1", "--bogus"}, "rejected: --undo takes no value"},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Each argument is cut to 40 characters in the failure message, so the 1025-character ones
        // stay readable.
        for (const auto& a : c.args) shown += "[" + a.substr(0, 40) + "] ";
        EXPECT_EQ(outcome(c.args), c.expected) << shown;
    }
}

TEST(CommandLine, LabelsAndTheQuietStart) {
    EXPECT_EQ(command_label(CliCommand(DesktopIcons{true})), "desktop-icons");
    EXPECT_EQ(command_label(CliCommand(ListProfiles{})), "list");
    // Only ASCII letters are lowered: the dotted capital I, outside ASCII, is kept while the ASCII
    // letters around it change.
    EXPECT_EQ(ascii_lowercase("--PrOfİLE"), "--profİle");
    // The quiet start is recognised only as the sole argument, in any ASCII case and with no
    // spaces around it.
    EXPECT_TRUE(is_mcp_launch_args({"--MCP-Launch"}));
    EXPECT_FALSE(is_mcp_launch_args({"--mcp-launch", "--undo"}));
    EXPECT_FALSE(is_mcp_launch_args({" --mcp-launch"}));
}

// The jobs of the command line on a manual clock, with the pages' events caught.
class CommandLineJobs : public test::ShellWorld {
protected:
    // A manual clock lets sleeping jobs wake only when the test advances time, so each delay is
    // stepped through exactly.
    void SetUp() override {
        ShellWorld::SetUp();
        platform::sim::ClockSetup clock;
        clock.mode = platform::sim::ClockMode::manual;
        platform::sim::setup_clock(clock);
        WindowHost host;
        // Only "main" exists; showing it and every emitted event are noted in the order they
        // arrive.
        host.exists = [](std::string_view label) { return label == "main"; };
        host.show = [this](std::string_view) {
            note("shown");
            return true;
        };
        host.emit = [this](std::string_view name, std::string payload) { note(std::string(name) + " " + payload); };
        attach_window_host(app->windows, host);
        // The list test writes into this folder, so it has to exist first.
        ASSERT_TRUE(platform::create_folder_all("C:\\Users\\user\\Documents"));
    }
    void TearDown() override {
        // The jobs are stopped before the shared world goes, so no worker still runs against it.
        stop_jobs(app->jobs);
        ShellWorld::TearDown();
    }

    // Workers note from their own threads while the test reads, so both sides take the lock, and
    // seen hands back a copy made under it.
    void note(std::string text) {
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(text));
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Waits until `n` things were seen.
    std::vector<std::string> wait_seen(std::size_t n) {
        (void)test::eventually([&] { return seen().size() >= n; });
        // The result of eventually is dropped; on a timeout the list returned here is short and
        // the caller's comparison fails.
        return seen();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

TEST_F(CommandLineJobs, ARejectionIsReportedAfterTheDelay) {
    // A rejected list returns false at once, yet its report waits for the delay on a worker.
    EXPECT_FALSE(handle_command_line(*app, {"--brightness=101"}, kStartupCommandDelay));
    // Waiting until the worker sleeps keeps the clock from moving before its delay has begun, so
    // the advance counts against that delay.
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    platform::sim::advance_clock(std::chrono::milliseconds(2499));
    // Still asleep, a millisecond short of its time: it has done nothing.
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    EXPECT_TRUE(seen().empty());
    // The last millisecond brings the clock to the full delay, 2499 plus 1, and the report and
    // both log lines follow.
    platform::sim::advance_clock(std::chrono::milliseconds(1));
    EXPECT_EQ(wait_seen(1), (std::vector<std::string>{
                                R"(action-run {"action":"cli","ok":false,"error":"Command line: --brightness must be between 0 and 100"})"}));
    const std::string log = log_text();
    EXPECT_NE(log.find("WARN  [cli14] command line rejected: --brightness must be between 0 and 100"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[actions] action cli failed: Command line: --brightness"), std::string::npos) << log;

    // No arguments: nothing to do, nothing said.
    EXPECT_FALSE(handle_command_line(*app, {}, kStartupCommandDelay));
    EXPECT_EQ(log_text(), log);
}

TEST_F(CommandLineJobs, TheListIsWrittenAfterTheDelayAndABadFolderWritesNothing) {
    const std::string out = "C:\\Users\\user\\Documents\\profiles.json";
    // An accepted command returns true before it runs; the file appears only once the clock passes
    // the delay.
    EXPECT_TRUE(handle_command_line(*app, {"--list", "--out", out}, kStartupCommandDelay));
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    EXPECT_FALSE(exists(out));
    platform::sim::advance_clock(kStartupCommandDelay);
    (void)test::eventually([&] { return exists(out); });
    EXPECT_TRUE(read_all(out).starts_with("{\n  \"format\": \"tessaly-profiles\",")) << read_all(out);
    EXPECT_NE(log_text().find("INFO  [cli14] command line: list"), std::string::npos);

    const std::string missing = "C:\\Users\\user\\Nowhere\\profiles.json";
    // With no delay the job runs at once. The missing folder fails it only after acceptance, so
    // the call still returns true while the failure is reported and logged.
    EXPECT_TRUE(handle_command_line(*app, {"--list", "--out=" + missing}, std::chrono::nanoseconds(0)));
    EXPECT_EQ(wait_seen(1), (std::vector<std::string>{
                                R"(action-run {"action":"cli","ok":false,"error":"The target folder does not exist"})"}));
    EXPECT_FALSE(exists(missing));
    EXPECT_NE(log_text().find("command line list failed: The target folder does not exist"), std::string::npos);
}

TEST_F(CommandLineJobs, AWorkerThatCannotStartIsReportedAndNotCountedAsHandled) {
    stop_jobs(app->jobs);  // the program is ending: no new thread
    // With the jobs stopped no worker can start, so the call returns false and the report is
    // already there without waiting.
    EXPECT_FALSE(handle_command_line(*app, {"--undo"}, kStartupCommandDelay));
    EXPECT_EQ(seen(), (std::vector<std::string>{
                          R"(action-run {"action":"cli","ok":false,"error":"Cannot start the command-line worker: the program is ending"})"}));
    EXPECT_NE(log_text().find("ERROR [cli14] cannot start the command-line worker: the program is ending"),
              std::string::npos);
}

TEST_F(CommandLineJobs, ALaterStartRunsItsCommandAtOnceOrShowsTheWindow) {
    // A later start passes the whole command line, program name first; the arguments after it run
    // at once, with no clock advance needed.
    on_second_instance(*app, {"Tessaly.exe", "--undo"}, "");
    // Nothing was restored, so the undo fails as a command, without the rejection prefix.
    EXPECT_EQ(wait_seen(1), (std::vector<std::string>{
                                R"(action-run {"action":"cli","ok":false,"error":"Nothing to undo"})"}));
    on_second_instance(*app, {"Tessaly.exe", "--undo", "--help"}, "");
    // A refused command line shows the window and reports on a worker thread, so the three notes
    // may arrive in any order and are looked up rather than compared by position.
    const auto after = wait_seen(3);
    // Refused: the window is shown at once, the report follows on its own thread.
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NE(std::find(after.begin(), after.end(), "shown"), after.end());
    EXPECT_NE(std::find(after.begin(), after.end(),
                        R"(action-run {"action":"cli","ok":false,"error":"Command line: Give one command at a time"})"),
              after.end());
}

}  // namespace
}  // namespace corvane::shell
