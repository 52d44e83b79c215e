#include "shell/lib.h"

#include <gtest/gtest.h>

#include "shell/app.h"
#include "shell/sim/sim_options.h"
#include "shell/single_instance.h"
#include "shell/windows.h"

namespace corvane::shell {
namespace {

TEST(ModeDecision, OnlyALoneFirstArgumentStartsTheBridge) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
    };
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
    std::vector<std::string> args{"--open", "--undo", "--open"};
    auto options = take_sim_options(args);
    ASSERT_TRUE(options.has_value());
    EXPECT_TRUE(options->open);
    EXPECT_EQ(args, std::vector<std::string>{"--undo"});
    std::vector<std::string> bad{"--world"};
    EXPECT_FALSE(take_sim_options(bad).has_value());
}

TEST(SecondStart, HandOverMessageRoundTrips) {
    std::vector<std::string> argv{"C:\\Program Files\\Tessaly\\Tessaly.exe", "--profile", "Wörk \"1\"", ""};
    auto decoded = decode_hand_over(encode_hand_over(argv, "C:\\Users\\user"));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->first, argv);
    EXPECT_EQ(decoded->second, "C:\\Users\\user");
    for (const char* bad : {"", "[]", R"({"args":[1],"cwd":""})", R"({"args":["a"]})"})
        EXPECT_FALSE(decode_hand_over(bad).has_value()) << bad;
}

TEST(SecondStart, ShowsTheMainWindowUnlessAnMcpClientStartedIt) {
    std::vector<std::string> calls;
    WindowHost host;
    host.exists = [](std::string_view label) { return label == "main"; };
    host.unminimize = [&](std::string_view) {
        calls.push_back("unminimize");
        return false;  // a failed step does not stop the next
    };
    host.show = [&](std::string_view) {
        calls.push_back("show");
        return true;
    };
    host.focus = [&](std::string_view) {
        calls.push_back("focus");
        return true;
    };
    host.emit = [&](std::string_view name, std::string payload) {
        calls.push_back(std::string(name) + payload);
    };
    App app;
    attach_window_host(app.windows, host);

    on_second_instance(app, {"Tessaly.exe", "--MCP-LAUNCH"}, "");
    EXPECT_TRUE(calls.empty());
    on_second_instance(app, {"Tessaly.exe"}, "");
    EXPECT_EQ(calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
    calls.clear();
    on_second_instance(app, {"Tessaly.exe", "--mcp-launch", "--undo"}, "");
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(calls[0].starts_with("action-run")) << calls[0];
    EXPECT_EQ(calls[1], "unminimize");
    auto seen = second_starts(app);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back(), (std::vector<std::string>{"--mcp-launch", "--undo"}));
}

}  // namespace
}  // namespace corvane::shell
