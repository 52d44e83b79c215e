#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "json/reader.h"
#include "shell/app_context.h"
#include "shell_world.h"

namespace corvane::test {
namespace {

using shell::PageCall;

class Dispatcher : public ShellWorld {};

TEST_F(Dispatcher, NamesMatchExactly) {
    const char* unknown[] = {"Get_settings",
                             " get_settings",
                             "get_settings ",
                             "get-settings",
                             "get_setting",
                             "a_b_c",
                             "abcdefghijklmnopqrstuvwxy",
                             "no_such_command_here_xx"};
    for (const char* name : unknown) {
        PageCall c{"main", name, json::Object{}, [](bool, std::string) { FAIL() << "answered"; }};
        EXPECT_FALSE(shell::invoke_handler(c)) << name;
    }
    EXPECT_EQ(shell::not_found_text("x_y"), "Command x_y not found");
    EXPECT_EQ(shell::not_allowed_text("x_y"), "Command x_y not allowed by ACL");
}

TEST_F(Dispatcher, EveryCommandAnswers) {
    for (std::string_view name : shell::page_command_names()) {
        if (name == "save_settings") continue;  // needs its argument
        Answer a = call(name);
        EXPECT_TRUE(a.arrived) << name;
    }
}

TEST_F(Dispatcher, CommandsOfMissingSubsystemsSayTheyAreNotBuilt) {
    Answer a = call("get_monitors");
    ASSERT_TRUE(a.arrived);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, shell::json_string(shell::not_built_text("get_monitors", "display configuration")));
    EXPECT_NE(log_text().find("WARN  [commands] command get_monitors failed: The command get_monitors is not "
                              "available in this build"),
              std::string::npos)
        << log_text();
}

TEST_F(Dispatcher, ArgumentErrorsNeverReachTheBody) {
    std::atomic<int> ran{0};
    ASSERT_TRUE(shell::set_command_wrapper("main_set_on_top", [&](PageCall call) {
        auto on = shell::bool_arg(call, "on");
        if (!on) return shell::reject(call, on.error());
        shell::run_blocking_command(std::move(call), [&]() -> Result<std::string> {
            ++ran;
            return std::string("null");
        });
    }));
    struct Case {
        const char* args;
        const char* rejection;
    };
    const Case cases[] = {
        {R"({})",
         "invalid args `on` for command `main_set_on_top`: command main_set_on_top missing required key on"},
        {R"([])",
         "invalid args `on` for command `main_set_on_top`: command main_set_on_top missing required key on"},
        {R"({"on": null})",
         "invalid args `on` for command `main_set_on_top`: invalid type: null, expected a boolean"},
        {R"({"on": 1})",
         "invalid args `on` for command `main_set_on_top`: invalid type: integer `1`, expected a boolean"},
    };
    for (const auto& c : cases) {
        Answer a = call("main_set_on_top", args_of(c.args));
        EXPECT_FALSE(a.ok) << c.args;
        EXPECT_EQ(a.json, shell::json_string(c.rejection)) << c.args;
    }
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(log_text().find("main_set_on_top"), std::string::npos);
    EXPECT_FALSE(exists(data_path("crash_note.json")));

    Answer extra = call("main_set_on_top", args_of(R"({"on": true, "unused": [1, 2]})"));
    EXPECT_TRUE(extra.ok);
    EXPECT_EQ(extra.json, "null");
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(Dispatcher, BodyErrorsAreRedactedForTheLogAndThePage) {
    ASSERT_TRUE(shell::set_command_wrapper("diag_text", [](PageCall call) {
        shell::run_blocking_command(
            std::move(call),
            [] {
                return Result<std::string>(fail("Cannot read C:\\Users\\zorbatron\\secret\\x.json: denied"));
            },
            {.target = "corvane_lib::commands13"});
    }));
    Answer a = call("diag_text");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json.find("zorbatron"), std::string::npos) << a.json;
    EXPECT_NE(a.json.find("Cannot read"), std::string::npos);
    const std::string log = log_text();
    EXPECT_NE(log.find("WARN  [commands13] command diag_text failed: Cannot read"), std::string::npos) << log;
    EXPECT_EQ(log.find("zorbatron"), std::string::npos) << log;
    EXPECT_FALSE(exists(data_path("crash_note.json")));
}

TEST_F(Dispatcher, ABodyThatThrowsLeavesACrashNote) {
    ASSERT_TRUE(shell::set_command_wrapper("diag_get", [](PageCall call) {
        shell::run_blocking_command(
            std::move(call), []() -> Result<std::string> { throw std::runtime_error("index out of range"); });
    }));
    Answer a = call("diag_get");
    ASSERT_TRUE(a.arrived);
    EXPECT_FALSE(a.ok);
    auto text = json::parse(a.json);
    ASSERT_TRUE(text && text->is_string());
    EXPECT_TRUE(text->as_string().starts_with("Internal error: task ")) << a.json;
    EXPECT_NE(text->as_string().find("index out of range"), std::string::npos);

    auto note = json::parse(read_all(data_path("crash_note.json")));
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->find("kind")->as_string(), "error");
    EXPECT_TRUE(note->find("message")->as_string().starts_with("command diag_get failed internally: task "));
    EXPECT_EQ(note->find("location")->as_string(), "");
    EXPECT_EQ(note->find("version")->as_string(), "1.14.0");
    EXPECT_EQ(note->find("time")->as_string(), "2026-03-01T08:15:02Z");
    EXPECT_FALSE(note->find("asked")->as_bool());
    EXPECT_NE(log_text().find("command diag_get failed: Internal error: task "), std::string::npos);

    // The dispatcher stays usable.
    EXPECT_TRUE(call("diag_get").arrived);
}

TEST_F(Dispatcher, AssistantCommandsLeaveNoCrashNote) {
    ASSERT_TRUE(shell::set_command_wrapper("ai_plan", [](PageCall call) {
        shell::run_blocking_command(std::move(call),
                                    []() -> Result<std::string> { throw std::logic_error("bad plan"); },
                                    {.target = "corvane_lib::ai::commands", .crash_note = false});
    }));
    Answer a = call("ai_plan");
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.json.find("Internal error: "), std::string::npos);
    EXPECT_FALSE(exists(data_path("crash_note.json")));
    EXPECT_NE(log_text().find("[commands] command ai_plan failed: Internal error"), std::string::npos)
        << log_text();
}

TEST_F(Dispatcher, CallsRunAtTheSameTime) {
    // Two bodies that each wait for the other can only finish when they run side by side.
    std::atomic<int> arrived{0};
    ASSERT_TRUE(shell::set_command_wrapper("diag_get", [&](PageCall call) {
        shell::run_blocking_command(std::move(call), [&]() -> Result<std::string> {
            ++arrived;
            for (int i = 0; i < 2000 && arrived.load() < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return std::to_string(arrived.load());
        });
    }));
    auto first = std::async(std::launch::async, [] { return call("diag_get"); });
    Answer second = call("diag_get");
    EXPECT_EQ(second.json, "2");
    EXPECT_EQ(first.get().json, "2");
}

}  // namespace
}  // namespace corvane::test
