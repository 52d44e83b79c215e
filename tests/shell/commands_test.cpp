/*
 * Checks the settings-related page commands through the shell world's call helper, whose Answer
 * holds whether the command succeeded and its JSON text. Saving takes the tree under the
 * "settings" key, stores it in settings.json and answers with the stored tree, which a later
 * get_settings repeats. Bad arguments store nothing, and a failed write leaves the new tree in
 * memory. The other tests cover the what's-new version mark, opening the log folder, the app
 * information object and the program path given for command-line use.
 */
#include "shell/commands.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/sim/shell_open_log.h"
#include "settings/settings.h"
#include "shell/app_info.h"
#include "shell_world.h"

namespace corvane::test {
namespace {

class SettingsCommands : public ShellWorld {};

// The settings as save_settings expects them: written to JSON text, parsed back into a value and
// placed under the single key "settings".
json::Value settings_arg(const settings::Settings& s) {
    json::Object o;
    o.emplace_back("settings", *json::parse(settings::settings_to_json(s)));
    return json::Value(std::move(o));
}

TEST_F(SettingsCommands, SaveAndGetRoundTripThroughTheFile) {
    settings::Settings page = settings::default_settings();
    page.language = "de";
    page.confirmSecs = 30;
    page.monitorNames["MON-1"] = "Left";
    page.mcp.enabled = !page.mcp.enabled;  // the page cannot change the MCP section
    page.ui.lastSeenVersion = "1.13.0";

    Answer saved = call("save_settings", settings_arg(page));
    ASSERT_TRUE(saved.ok) << saved.json;
    auto stored = settings::parse_settings(saved.json);
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(stored->language, "de");
    EXPECT_EQ(stored->monitorNames.at("MON-1"), "Left");
    // The stored MCP section is the default one, not the flipped section the page sent.
    EXPECT_EQ(stored->mcp, settings::default_settings().mcp);

    Answer got = call("get_settings");
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.json, saved.json);
    auto on_disk = settings::parse_settings(read_all(data_path("settings.json")));
    ASSERT_TRUE(on_disk.has_value());
    EXPECT_EQ(*on_disk, *stored);
}

TEST_F(SettingsCommands, SaveWithoutATreeChangesNothing) {
    struct Case {
        const char* args;
        const char* begins;
    };
    // Each argument error answers with a quoted message naming the settings argument and the
    // command.
    const Case cases[] = {
        {R"({})",
         "\"invalid args `settings` for command `save_settings`: command save_settings missing required key"},
        {R"({"settings": 5})", "\"invalid args `settings` for command `save_settings`: "},
        {R"({"settings": {"language": 7}})", "\"invalid args `settings` for command `save_settings`: "},
    };
    for (const auto& c : cases) {
        Answer a = call("save_settings", args_of(c.args));
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.json.starts_with(c.begins)) << a.json;
    }
    EXPECT_FALSE(exists(data_path("settings.json")));
}

TEST_F(SettingsCommands, AFailedSaveKeepsTheTreeInMemory) {
    platform::sim::with_world([](platform::sim::World& w) {
        // Every file creation under the program's data folder now fails, so the save cannot write.
        w.fsFaults.push_back({"C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane\\*",
                              platform::sim::FsOp::create, 112, -1});
    });
    settings::Settings page = settings::default_settings();
    page.theme = "dark";
    Answer a = call("save_settings", settings_arg(page));
    EXPECT_FALSE(a.ok);
    EXPECT_NE(log_text().find("command save_settings failed: "), std::string::npos);
    platform::sim::with_world([](platform::sim::World& w) { w.fsFaults.clear(); });
    // With the fault cleared, get_settings still answers with the saved theme although no file was
    // written, since the tree stays in memory.
    auto now = settings::parse_settings(call("get_settings").json);
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->theme, "dark");
    EXPECT_FALSE(exists(data_path("settings.json")));
}

TEST_F(SettingsCommands, WhatsNewSeen) {
    struct Case {
        const char* stored;
        const char* answer;
    };
    // The answer is the stored mark when it is newer than the running version, 1.14.0 here, and
    // that version otherwise, including an empty or unreadable mark. Either way the answer is also
    // saved to the file.
    const Case cases[] = {{"1.20.0", "1.20.0"}, {"", "1.14.0"}, {"abc", "1.14.0"}, {"1.13.9", "1.14.0"}};
    for (const auto& c : cases) {
        app->state->settings.ui.lastSeenVersion = c.stored;
        Answer a = call("whats_new_seen");
        ASSERT_TRUE(a.ok) << a.json;
        EXPECT_EQ(a.json, shell::json_string(c.answer)) << c.stored;
        auto on_disk = settings::parse_settings(read_all(data_path("settings.json")));
        ASSERT_TRUE(on_disk.has_value());
        EXPECT_EQ(on_disk->ui.lastSeenVersion, c.answer);
    }
}

TEST_F(SettingsCommands, OpenLogFolder) {
    platform::sim::clear_opened_targets();
    Answer a = call("open_log_folder");
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, "null");
    EXPECT_EQ(platform::sim::opened_targets(), std::vector<std::string>{std::string(kLogFolder)});
    EXPECT_TRUE(exists(kLogFolder));

    // With the shell open made to fail, the command answers with an error beginning with the
    // access-denied text.
    platform::sim::fail_shell_open(5);
    Answer refused = call("open_log_folder");
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.json.starts_with("\"Cannot open the log folder: Access is denied.")) << refused.json;
    platform::sim::fail_shell_open(std::nullopt);

    // Without a log folder the command answers with this fixed message.
    app->log_folder.reset();
    EXPECT_EQ(call("open_log_folder").json, "\"The log folder is not available\"");
}

TEST_F(SettingsCommands, AppInfo) {
    Answer a = call("get_app_info");
    ASSERT_TRUE(a.ok);
    auto v = json::parse(a.json);
    ASSERT_TRUE(v && v->is_object());
    const auto& o = v->as_object();
    ASSERT_EQ(o.size(), 6u);
    const char* keys[] = {"version", "build", "os", "webview", "displayRestored", "portable"};
    // The answer keeps its keys in exactly this order.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(o[i].first, keys[i]);
    EXPECT_EQ(v->find("version")->as_string(), "1.14.0");
    EXPECT_EQ(v->find("build")->as_string(), "33");
    // The Windows text from CurrentBuild and DisplayVersion; the page runtime as its loader reports it.
    EXPECT_EQ(v->find("os")->as_string(), "Windows 11 23H2 (build 22631)");
    EXPECT_EQ(v->find("webview")->as_string(), "131.0.2903.86");
    EXPECT_FALSE(v->find("displayRestored")->as_bool());
    // The flag is read at each call; the rest of the answer stays as it was.
    app->display_restored = true;
    auto restored = json::parse(call("get_app_info").json);
    ASSERT_TRUE(restored && restored->is_object());
    EXPECT_TRUE(restored->find("displayRestored")->as_bool());
    EXPECT_EQ(restored->find("os")->as_string(), "Windows 11 23H2 (build 22631)");
    app->display_restored = false;

    Answer cli = call("cli_info");
    // Backslashes in the program path are escaped in the JSON answer.
    EXPECT_EQ(cli.json, R"({"exe":"C:\\Program Files\\Tessaly\\Tessaly.exe"})");
}

}  // namespace
}  // namespace corvane::test
