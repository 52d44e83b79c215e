/*
 * Tests the page-command dispatcher of the program that ShellWorld assembles. It checks that names
 * must match exactly, that rows for names outside the program's list are refused, and that the
 * assembly check reports commands without rows and links left empty. It also checks that argument
 * errors stop before a body runs, how failures and thrown exceptions reach the page, the log and
 * the crash note, and which thread answers quick and pooled bodies. The fixture swaps a command's
 * registered row for one with a known body, so each test drives a real command name through
 * invoke_handler or the fixture's call helper.
 */
#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "json/reader.h"
#include "shell/app_context.h"
#include "shell_world.h"
#include "support/wait.h"

namespace corvane::test {
namespace {

using shell::PageCall;
using Answer_ = corvane::Answer;

// Each search starts just past the previous match, so matches never overlap: "aaaa" holds "aa"
// twice, not three times.
std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

class Dispatcher : public ShellWorld {
protected:
    // Puts a row in place of a command's registered one.
    void replace_row(std::string_view name, std::function<Result<CommandBody>(const CommandArgs&)> prepare,
                     std::string_view target = "corvane_lib::commands", bool crash_note = true,
                     bool quick = false) {
        // A row's name must be one of the program's commands, or register_command_rows throws.
        // Registering under an existing name takes that command's place.
        CommandRow row;
        row.name = name;
        row.target = target;
        row.crash_note = crash_note;
        row.quick = quick;
        row.prepare = std::move(prepare);
        shell::register_command_rows(app->commands, {std::move(row)});
    }
    // A row whose body is `body`, with no arguments to read.
    void replace_body(std::string_view name, std::function<Result<Answer_>()> body,
                      std::string_view target = "corvane_lib::commands", bool crash_note = true,
                      bool quick = false) {
        // Prepares a body that ignores the call's arguments and always succeeds, so any arguments
        // reach `body`.
        replace_row(
            name, [body](const CommandArgs&) { return Result<CommandBody>(CommandBody(body)); }, target,
            crash_note, quick);
    }
};

TEST_F(Dispatcher, NamesMatchExactly) {
    // These differ from real names only in case, surrounding spaces, a hyphen or a dropped letter,
    // or are made up. Each must be refused as a whole.
    const char* unknown[] = {"Get_settings",
                             " get_settings",
                             "get_settings ",
                             "get-settings",
                             "get_setting",
                             "a_b_c",
                             "abcdefghijklmnopqrstuvwxy",
                             "no_such_command_here_xx"};
    for (const char* name : unknown) {
        // The answer callback fails the test if it is ever called: an unknown name makes
        // invoke_handler return false and sends no answer.
        PageCall c{"main", name, json::Object{}, [](Result<Answer_>) { FAIL() << "answered"; }};
        EXPECT_FALSE(shell::invoke_handler(*app, c)) << name;
    }
    EXPECT_EQ(shell::not_found_text("x_y"), "Command x_y not found");
    EXPECT_EQ(shell::not_allowed_text("x_y"), "Command x_y not allowed by ACL");
}

TEST_F(Dispatcher, OnlyCommandsOfTheProgramCanBeRegistered) {
    CommandRow row;
    row.name = "get_everything";
    // "get_everything" is not in the program's command list, so registration throws before the
    // table changes.
    EXPECT_THROW(shell::register_command_rows(app->commands, {row}), std::logic_error);
    Answer a = call("get_everything");
    EXPECT_EQ(a.json, shell::not_found_text("get_everything"));  // the shell refuses it before any row
}

TEST_F(Dispatcher, EveryCommandAnswers) {
    for (std::string_view name : shell::page_command_names()) {
        if (name == "save_settings") continue;  // needs its argument
        // `arrived` only means some answer came back, success or error.
        Answer a = call(name);
        EXPECT_TRUE(a.arrived) << name;
    }
}

TEST_F(Dispatcher, AnAssemblyWithoutARowOrALinkIsNotWhole) {
    // The program as assembled answers every command through its own row.
    EXPECT_TRUE(shell::unregistered_commands(app->commands).empty());
    {
        // The rows table is guarded by the commands' mutex, so it is changed under that lock.
        std::lock_guard lock(app->commands.mutex);
        app->commands.rows.erase("ai_generate_wallpaper");
        app->commands.rows.erase("identify_monitors");
    }
    EXPECT_EQ(shell::unregistered_commands(app->commands),
              (std::vector<std::string>{"ai_generate_wallpaper", "identify_monitors"}));
    Status whole = shell::check_app_assembly(*app);
    ASSERT_FALSE(whole);
    // The error names each missing piece after "missing:", separated by commas.
    EXPECT_EQ(whole.error(), "the program is not assembled whole; missing: page command ai_generate_wallpaper, "
                             "page command identify_monitors");
    // Never a body of its own: the shell refuses a name without a row as no command.
    EXPECT_EQ(call("identify_monitors").json, shell::not_found_text("identify_monitors"));

    {
        // Empties two links, next_wallpaper under the automation's link lock and the display's
        // event emitter. The check then lists these links ahead of the page commands that are
        // still missing.
        std::lock_guard lock(app->automation->links_mutex);
        app->automation->next_wallpaper = {};
    }
    app->display->emit = {};
    whole = shell::check_app_assembly(*app);
    ASSERT_FALSE(whole);
    EXPECT_TRUE(whole.error().starts_with(
        "the program is not assembled whole; missing: automation: next wallpaper, display: events, page command"))
        << whole.error();
}

TEST_F(Dispatcher, ArgumentErrorsNeverReachTheBody) {
    std::atomic<int> ran{0};
    // The prepare step reads "on" itself and returns the reader's error as is, so a bad value
    // never builds the body.
    replace_row("main_set_on_top", [&](const CommandArgs& args) -> Result<CommandBody> {
        auto on = args.flag("on");
        if (!on) return fail(on.error());
        return CommandBody([&]() -> Result<Answer_> {
            ++ran;
            return json::Value();
        });
    });
    struct Case {
        const char* args;
        const char* rejection;
    };
    // An empty object and an array both lack the key. Null and an integer have the wrong type.
    // Each rejection wraps the reader's text with the key and the command name.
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
    // An argument error is not a command failure: no body ran, no log line names the command, and
    // no crash note was written.
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(log_text().find("main_set_on_top"), std::string::npos);
    EXPECT_FALSE(exists(data_path("crash_note.json")));

    // Keys the prepare step never reads are ignored. The body runs once, and its default json
    // Value answers as "null".
    Answer extra = call("main_set_on_top", args_of(R"({"on": true, "unused": [1, 2]})"));
    EXPECT_TRUE(extra.ok);
    EXPECT_EQ(extra.json, "null");
    EXPECT_EQ(ran.load(), 1);
}

// A quick body runs on the caller's thread, but what its failure leaves (the log line, the crash note)
// is the same as a pooled body's.
TEST_F(Dispatcher, BodyErrorsReachThePageAsTheyAreAndTheLogRedacted) {
    // The log builds up over both passes, so the expected count of failure lines rises by one each
    // pass.
    std::size_t lines = 0;
    for (bool quick : {false, true}) {
        replace_body(
            "diag_text",
            [] { return Result<Answer_>(fail("Cannot read C:\\Users\\zorbatron\\secret\\x.json: denied")); },
            "corvane_lib::commands13", true, quick);
        Answer a = call("diag_text");
        EXPECT_FALSE(a.ok) << quick;
        // The page shows the body's own sentence; fixed texts that hold a path stay whole.
        EXPECT_EQ(a.json, shell::json_string("Cannot read C:\\Users\\zorbatron\\secret\\x.json: denied"))
            << quick;
        const std::string log = log_text();
        // The first pass expects 1 line, the second 2.
        EXPECT_EQ(count_of(log, "WARN  [commands13] command diag_text failed: Cannot read"), ++lines)
            << quick << log;
        // The page gets the path whole, but the log line drops the path's user folder.
        EXPECT_EQ(log.find("zorbatron"), std::string::npos) << quick << log;
        EXPECT_FALSE(exists(data_path("crash_note.json"))) << quick;
    }
}

TEST_F(Dispatcher, ABodyThatThrowsLeavesACrashNote) {
    for (bool quick : {false, true}) {
        (void)platform::remove_file(data_path("crash_note.json"));
        replace_body(
            "diag_get", []() -> Result<Answer_> { throw std::runtime_error("index out of range"); },
            "corvane_lib::commands", true, quick);
        Answer a = call("diag_get");
        ASSERT_TRUE(a.arrived) << quick;
        EXPECT_FALSE(a.ok);
        auto text = json::parse(a.json);
        ASSERT_TRUE(text && text->is_string());
        // A thrown exception becomes an "Internal error: task ..." answer that still carries the
        // exception's message.
        EXPECT_TRUE(text->as_string().starts_with("Internal error: task ")) << a.json;
        EXPECT_NE(text->as_string().find("index out of range"), std::string::npos);

        auto note = json::parse(read_all(data_path("crash_note.json")));
        ASSERT_TRUE(note.has_value()) << quick;
        EXPECT_EQ(note->find("kind")->as_string(), "error");
        EXPECT_TRUE(
            note->find("message")->as_string().starts_with("command diag_get failed internally: task "));
        EXPECT_EQ(note->find("location")->as_string(), "");
        EXPECT_EQ(note->find("version")->as_string(), "1.14.0");
        EXPECT_EQ(note->find("time")->as_string(), "2026-03-01T08:15:02Z");
        EXPECT_FALSE(note->find("asked")->as_bool());
        // The count is cumulative: the first pass logs 1 line, plus a 2nd from the repeat call
        // below, and the quick pass adds a 3rd.
        EXPECT_EQ(count_of(log_text(), "command diag_get failed: Internal error: task "), quick ? 3u : 1u);

        // The dispatcher stays usable.
        EXPECT_TRUE(call("diag_get").arrived);
    }
}

TEST_F(Dispatcher, QuickBodiesAnswerOnTheCallersThreadOthersOnThePool) {
    for (bool quick : {false, true}) {
        replace_body(
            "diag_get", [] { return Result<Answer_>(json::Value(1)); }, "corvane_lib::commands", true, quick);
        // The promise carries the id of the thread that delivered the answer.
        auto answered = std::make_shared<std::promise<std::thread::id>>();
        auto on = answered->get_future();
        PageCall c{"main", "diag_get", json::Object{}, [answered](Result<Answer_> outcome) {
                       EXPECT_TRUE(outcome.has_value());
                       answered->set_value(std::this_thread::get_id());
                   }};
        ASSERT_TRUE(shell::invoke_handler(*app, c));
        if (quick) {
            // Answered before the call returned, here.
            ASSERT_EQ(on.wait_for(std::chrono::seconds(0)), std::future_status::ready);
            EXPECT_EQ(on.get(), std::this_thread::get_id());
        } else {
            // The pooled answer may come later, but within 20 s, from a thread other than this
            // one.
            ASSERT_EQ(on.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            EXPECT_NE(on.get(), std::this_thread::get_id());
        }
    }
}

TEST_F(Dispatcher, AssistantCommandsLeaveNoCrashNote) {
    // The crash note is turned off for this row, and the target is under ai::commands. The log tag
    // is still the last part after "::", "[commands]".
    replace_body(
        "ai_plan", []() -> Result<Answer_> { throw std::logic_error("bad plan"); }, "corvane_lib::ai::commands",
        false);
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
    // Each call counts itself in and then waits for a second. If calls ran one at a time, the
    // first would wait until eventually gives up (its result is ignored) and answer 1. Both
    // answering "2" shows that the two overlapped.
    replace_body("diag_get", [&]() -> Result<Answer_> {
        ++arrived;
        (void)test::eventually([&] { return arrived.load() >= 2; });
        return json::Value(arrived.load());
    });
    // One call runs on a std::async thread while the other runs here, so both are in the
    // dispatcher at once.
    auto first = std::async(std::launch::async, [this] { return call("diag_get"); });
    Answer second = call("diag_get");
    EXPECT_EQ(second.json, "2");
    EXPECT_EQ(first.get().json, "2");
}

}  // namespace
}  // namespace corvane::test
