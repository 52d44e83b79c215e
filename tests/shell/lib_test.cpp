/*
 * These tests cover how the shell reads its command line: decide_mode's choice between the GUI and
 * the bridge, removal of simulated build options, and the encoding of a second start's arguments
 * and working folder. The last test attaches a recording WindowHost and checks which window steps
 * and events on_second_instance produces for different second starts, and that second_starts keeps
 * each one.
 */
#include "shell/lib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "shell/app.h"
#include "shell/sim/sim_options.h"
#include "shell/single_instance.h"
#include "shell/windows.h"
#include "support/wait.h"

namespace corvane::shell {
namespace {

TEST(ModeDecision, OnlyALoneFirstArgumentStartsTheBridge) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
    };
    // The bridge needs "--mcp" as the first argument, compared without case; any second argument,
    // even an empty one, gives bridge_usage, and near matches or a later position give gui.
    const Case cases[] = {
        {{}, Mode::gui},
        {{"--mcp"}, Mode::bridge},
        {{"--MCP"}, Mode::bridge},
        {{"--Mcp"}, Mode::bridge},
        {{"--mcp", "x"}, Mode::bridge_usage},
        {{"--mcp", ""}, Mode::bridge_usage},
        {{"--mcp "}, Mode::gui},
        {{"-mcp"}, Mode::gui},
        {{"--mcp-launch"}, Mode::gui},
        {{"--profile", "Work", "--mcp"}, Mode::gui},
        {{"--mc\xef\xbf\xbd"}, Mode::gui},  // an unpaired surrogate after replacement
    };
    for (const auto& c : cases)
        EXPECT_EQ(decide_mode(c.args), c.mode) << (c.args.empty() ? "<none>" : c.args[0]);
}

TEST(ModeDecision, SimulatedBuildOptionsAreTakenOut) {
    // Recognised options are removed wherever they occur, repeats included, and the others are
    // left in order.
    std::vector<std::string> args{"--open", "--undo", "--open"};
    auto options = take_sim_options(args);
    ASSERT_TRUE(options.has_value());
    EXPECT_TRUE(options->open);
    EXPECT_EQ(args, std::vector<std::string>{"--undo"});
    std::vector<std::string> bad{"--world"};
    // An option that take_sim_options does not accept here makes the whole result empty.
    EXPECT_FALSE(take_sim_options(bad).has_value());
}

TEST(SecondStart, HandOverMessageRoundTrips) {
    // Spaces, non-ASCII text, quotes and an empty argument must all survive the round trip.
    std::vector<std::string> argv{"C:\\Program Files\\Tessaly\\Tessaly.exe", "--profile", "Wörk \"1\"", ""};
    auto decoded = decode_hand_over(encode_hand_over(argv, "C:\\Users\\user"));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->first, argv);
    EXPECT_EQ(decoded->second, "C:\\Users\\user");
    // Empty text, a bare array, a non-string argument and a missing cwd are all rejected.
    for (const char* bad : {"", "[]", R"({"args":[1],"cwd":""})", R"({"args":["a"]})"})
        EXPECT_FALSE(decode_hand_over(bad).has_value()) << bad;
}

TEST(SecondStart, ShowsTheMainWindowUnlessAnMcpClientStartedIt) {
    std::mutex mutex;  // the report of a refused command line comes from a thread of its own
    std::vector<std::string> calls;
    auto add = [&](std::string text) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(text));
    };
    auto taken = [&] {
        std::lock_guard lock(mutex);
        return calls;
    };
    WindowHost host;
    host.exists = [](std::string_view label) { return label == "main"; };
    host.unminimize = [&](std::string_view) {
        add("unminimize");
        return false;  // a failed step does not stop the next
    };
    host.show = [&](std::string_view) {
        add("show");
        return true;
    };
    host.focus = [&](std::string_view) {
        add("focus");
        return true;
    };
    host.emit = [&](std::string_view name, std::string payload) { add(std::string(name) + payload); };
    App app;
    attach_window_host(app.windows, host);

    // "--mcp-launch" is matched without case, and that start leaves the window alone.
    on_second_instance(app, {"Tessaly.exe", "--MCP-LAUNCH"}, "");
    EXPECT_TRUE(taken().empty());
    on_second_instance(app, {"Tessaly.exe"}, "");
    EXPECT_EQ(taken(), (std::vector<std::string>{"unminimize", "show", "focus"}));
    {
        std::lock_guard lock(mutex);
        calls.clear();
    }
    // With an unknown option, the window is still shown and an action-run failure is emitted from
    // another thread, so the calls are sorted before they are compared.
    on_second_instance(app, {"Tessaly.exe", "--mcp-launch", "--undo"}, "");
    (void)test::eventually([&] { return taken().size() >= 4; });
    auto seen = taken();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{
                        R"(action-run{"action":"cli","ok":false,"error":"Command line: Unknown option"})", "focus",
                        "show", "unminimize"}));
    auto starts = second_starts(app);
    // All three second starts are kept, including the one from an MCP client, with the program
    // name dropped.
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts.back(), (std::vector<std::string>{"--mcp-launch", "--undo"}));
}

}  // namespace
}  // namespace corvane::shell
