/*
 * Calls backup_command_rows directly, without the shell dispatcher. Each row names a command and
 * its log target, and its prepare step turns the arguments into a body that runs later. The
 * fixture's call imitates the two stages, so errors from prepare and failures from the body both
 * come back as the error text. The tests cover the row table, both file round trips, and argument
 * errors at this level.
 */
#include <gtest/gtest.h>

#include "backup/backup_world.h"
#include "json/reader.h"
#include "store/backup_page_commands.h"

namespace corvane::store {
namespace {

using test::kDocs;

class PageCommandsTest : public test::BackupWorld {
protected:
    // Finds the row whose name matches, prepares it and runs the body. A name with no row counts
    // as a test failure.
    Result<std::string> call(std::string_view name, std::string_view args_json) {
        auto args = json::parse(args_json);
        EXPECT_TRUE(args.has_value()) << args_json;
        for (const auto& row : backup_command_rows(state)) {
            if (row.name != name) continue;
            auto body = row.prepare(CommandArgs(name, *args));
            if (!body) return fail(body.error());
            auto answer = (*body)();
            if (!answer) return fail(answer.error());
            // answer_text turns the body's value into the text the page would receive.
            return answer_text(*answer);
        }
        ADD_FAILURE() << "no command " << name;
        return fail("no command");
    }
    static std::string path_arg(const std::string& path) {
        std::string out = "{\"path\":";
        json::write_string(out, path);
        return out + "}";
    }
};

// Row order and targets are fixed: four backup commands under commands13, then the two
// settings-file commands under commands.
TEST_F(PageCommandsTest, Table) {
    std::vector<std::string> names;
    for (const auto& row : backup_command_rows(state))
        names.push_back(std::string(row.name) + " " + std::string(row.target));
    EXPECT_EQ(names, (std::vector<std::string>{
                         "backup_list corvane_lib::commands13", "backup_export corvane_lib::commands13",
                         "backup_preview corvane_lib::commands13", "backup_import corvane_lib::commands13",
                         "export_settings corvane_lib::commands", "import_settings corvane_lib::commands"}));
}

TEST_F(PageCommandsTest, SettingsFileRoundTrip) {
    store_settings([](settings::Settings& s) {
        s.language = "de";
        s.windowProfiles = {test::window_profile("Work", "Ctrl+Alt+1")};
    });
    // Snapshot before the changes below. It is the answer expected from a later import.
    const std::string exported = settings::settings_to_json(settings_snapshot(*state));
    const std::string path = kDocs + "\\tessaly-settings.json";
    EXPECT_EQ(call("export_settings", path_arg(path)).value_or("failed"), "null");

    store_settings([](settings::Settings& s) {
        s.language = "fr";
        s.windowProfiles.clear();
    });
    auto answer = call("import_settings", path_arg(path));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, exported);
    EXPECT_EQ(*get_settings(*state), exported) << "the answer is what get_settings gives";
}

TEST_F(PageCommandsTest, BackupFileRoundTrip) {
    store_settings([](settings::Settings& s) {
        s.language = "de";
        s.windowProfiles = {test::window_profile("Work")};
    });
    const std::string exported = settings::settings_to_json(settings_snapshot(*state));
    const std::string path = kDocs + "\\Tessaly-2026-03-01.tsbackup";
    EXPECT_EQ(call("backup_export", path_arg(path)).value_or("failed"), "null");
    store_settings([](settings::Settings& s) {
        s.language = "fr";
        s.windowProfiles = {test::window_profile("Game")};
    });

    auto preview = call("backup_preview", path_arg(path));
    ASSERT_TRUE(preview.has_value()) << preview.error();
    auto parsed = json::parse(*preview);
    ASSERT_TRUE(parsed.has_value());
    // For each section the diff lists names found only in the file as added, names found only in
    // the current state as onlyHere, and a count of unchanged entries.
    EXPECT_EQ(json::to_compact(*parsed->find("diff")->find("windowProfiles")),
              R"({"added":["Work"],"changed":[],"unchanged":0,"onlyHere":["Game"]})");

    std::string import_args = path_arg(path);
    // Inserts just before the closing brace. A null id alongside a path is accepted.
    import_args.insert(import_args.size() - 1, R"(,"id":null,"mode":"replace")");
    auto answer = call("backup_import", import_args);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, exported);

    auto list = call("backup_list", "{}");
    ASSERT_TRUE(list.has_value());
    // The replace import leaves an automatic backup whose reason is "import".
    EXPECT_NE(list->find(R"("reason":"import")"), std::string::npos) << *list;
}

TEST_F(PageCommandsTest, ArgumentErrors) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    // The first four errors come from prepare and name both the argument and the command. The last
    // two come from the body. The mode error is reported even though "x" is not an absolute path,
    // and preview with neither a path nor an id is refused.
    const Case cases[] = {
        {"backup_export", "{}",
         "invalid args `path` for command `backup_export`: command backup_export missing required key path"},
        {"export_settings", R"({"path":5})",
         "invalid args `path` for command `export_settings`: invalid type: integer `5`, expected a string"},
        {"backup_preview", R"({"id":true})",
         "invalid args `id` for command `backup_preview`: invalid type: boolean `true`, expected a string"},
        {"backup_import", R"({"path":"C:\\a.tsbackup"})",
         "invalid args `mode` for command `backup_import`: command backup_import missing required key mode"},
        {"backup_import", R"({"mode":"Merge","path":"x"})", "Mode must be merge or replace"},
        {"backup_preview", "{}", "Give either a file or a local backup"},
    };
    for (const auto& c : cases) {
        auto result = call(c.command, c.args);
        ASSERT_FALSE(result.has_value()) << c.command << " " << c.args;
        EXPECT_EQ(result.error(), c.error);
    }
}

}  // namespace
}  // namespace corvane::store
