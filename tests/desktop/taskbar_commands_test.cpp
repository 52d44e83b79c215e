/*
 * Tests the taskbar command rows: each command's JSON arguments are parsed and checked in a
 * prepare step, and the prepared body then runs and returns its answer as text. The fixture finds
 * a row by its command name, prepares it, and optionally runs it. Together the tests show that bad
 * arguments fail during preparation, before any file is written. A successful set returns the same
 * text that a later get returns.
 */
#include "desktop/taskbar_commands.h"

#include <gtest/gtest.h>

#include "desktop/desktop_world.h"
#include "json/reader.h"

namespace corvane::desktop {
namespace {

class TaskbarCommands : public test::TaskbarWorld {
protected:
    CommandRows rows = taskbar_command_rows(taskbars);

    // Parses the argument text, prepares the first row whose name matches exactly, and records a
    // test failure when no row has that name.
    Result<CommandBody> prepare(std::string_view name, const char* args) {
        auto v = json::parse(args);
        EXPECT_TRUE(v.has_value()) << args;
        for (const CommandRow& r : rows)
            if (r.name == name) return r.prepare(CommandArgs(name, *v));
        ADD_FAILURE() << "no row " << name;
        return fail("no row");
    }
    // Runs both phases in order and passes either phase's error through unchanged, so a caller
    // cannot tell which phase failed except from the message text.
    Result<std::string> call(std::string_view name, const char* args) {
        auto body = prepare(name, args);
        if (!body) return fail(body.error());
        auto answer = (*body)();
        if (!answer) return fail(answer.error());
        return answer_text(*answer);
    }
};

TEST_F(TaskbarCommands, ArgumentsAreReadBeforeAnythingHappens) {
    load("extra_taskbars.json");
    store_taskbar_state(*taskbars, TaskbarLoad{}, test::kTaskbarFile, test::kAppBarFile);
    struct Row {
        const char* command;
        const char* args;
        const char* error_start;
    };
    const Row rows_[] = {
        {"taskbar_set_config", "{}",
         "invalid args `config` for command `taskbar_set_config`: command taskbar_set_config missing required key config"},
        {"taskbar_set_config", R"({"config": [true, "top", 40, true, {}, 1]})",
         "invalid args `config` for command `taskbar_set_config`: invalid length 6"},
        {"taskbar_set_config", R"({"config": {"height": -1}})", "invalid args `config` for command `taskbar_set_config`"},
        {"taskbar_set_labels", R"({"labels": {"close": 1}})", "invalid args `labels` for command `taskbar_set_labels`"},
        {"taskbar_set_labels", R"({"labels": ["x"]})", "invalid args `labels` for command `taskbar_set_labels`"},
    };
    for (const Row& r : rows_) {
        auto p = prepare(r.command, r.args);
        ASSERT_FALSE(p) << r.args;
        // rfind with start position 0 is a prefix test: it only returns 0 when the error text
        // begins with the expected text.
        EXPECT_EQ(p.error().rfind(r.error_start, 0), 0u) << p.error();
    }
    // The settings file is still absent, so no write happened for any of these rejected arguments.
    EXPECT_EQ(read(test::kTaskbarFile), "<missing>");
}

TEST_F(TaskbarCommands, SetAnswersTheStoredConfigWithTheMonitors) {
    load("extra_taskbars.json");
    store_taskbar_state(*taskbars, TaskbarLoad{}, test::kTaskbarFile, test::kAppBarFile);
    auto set = call("taskbar_set_config", R"({"config": [false, "top", 100]})");
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(*set, *call("taskbar_get_config", "{}"));
    auto v = json::parse(*set);
    ASSERT_TRUE(v);
    // The requested height of 100 comes back as 64, so the answer holds the stored, sanitized
    // config rather than the request.
    EXPECT_EQ(json::to_compact(*v->find("config")),
              R"({"enabled":false,"position":"top","height":64,"clock":true,"monitors":{}})");
    EXPECT_EQ(v->find("monitors")->as_array().size(), 3u);
    // The unknown key "x" does not make the command fail, and the answer text is the JSON literal
    // null.
    auto labels = call("taskbar_set_labels", R"({"labels": {"move": "Verschieben", "x": "y"}})");
    ASSERT_TRUE(labels);
    EXPECT_EQ(*labels, "null");
    EXPECT_EQ(taskbar_menu_label(*taskbars, "move"), "Verschieben");
}

}  // namespace
}  // namespace corvane::desktop
