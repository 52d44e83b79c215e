// The MCP card's change command on a real settings store and pipe server: what it refuses, what it
// stores and saves, the server following the switch, and a failed save leaving the server alone.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "json/reader.h"
#include "json/writer.h"
#include "mcp/mcp_world.h"
#include "mcp/pipe_io.h"
#include "mcp/pipe_server.h"
#include "mcp/tool_answers.h"
#include "settings/mcp_defaults.h"
#include "settings/settings.h"
#include "store/state.h"

namespace corvane::mcp {
namespace {

// The data folder that holds the settings file. SetUp creates it, and the fault test below aims
// its rename faults at paths inside it.
const std::string kData = "C:\\Users\\ann\\AppData\\Roaming\\com.oskamere.corvane";
const std::string kSettingsFile = kData + "\\settings.json";

// Sets up a simulated world with a pipe identity, a settings store on kSettingsFile that starts
// from the defaults, and the MCP command rows. The unit's settings hook reads its on/off switch
// from that store.
class McpSetConfig : public test::McpWorld {
protected:
    // Shared with the settings hook, which holds its own copy of the pointer, so the store lives
    // as long as the hook.
    std::shared_ptr<store::AppState> state;
    CommandRows rows;

    void SetUp() override {
        load_world("real", R"("pipes": {"userSid": "S-1-5-21-7-8-9-1001", "sessionId": 1})");
        // The folder must exist before the store can save into it. The ASSERT stops the test here
        // if it cannot be made.
        ASSERT_TRUE(platform::create_folder_all(kData));
        // Creating the store writes no file: the first test finds the file still missing after
        // refused calls only.
        state = std::shared_ptr<store::AppState>(store::create_app_state(kSettingsFile, settings::default_settings()));
        // As the program plugs the unit in: the switch comes from the settings store.
        unit->hooks.settings = [s = state] {
            // The hook takes a fresh snapshot on every call, so the server always sees the latest
            // stored switch and tool list.
            const settings::McpSettings m = store::settings_snapshot(*s).mcp;
            return McpSwitch{m.enabled, m.allowedTools};
        };
        // The fixed path handed in here comes back as the "exe" field of an answer.
        rows = mcp_command_rows(unit, state, [] { return std::string("C:\\Program Files\\Tessaly\\Tessaly.exe"); });
    }
    void TearDown() override {
        // Stops the server before the world goes. Clearing the fs faults keeps the faults of the
        // failed-save test out of later cleanup.
        stop_mcp_server(unit);
        platform::sim::with_world([](platform::sim::World& w) { w.fsFaults.clear(); });
        McpWorld::TearDown();
    }

    // Finds the row by name, then runs two steps. prepare() checks the arguments and gives the
    // "invalid args" refusals; running its body makes the change and can fail on saving. Either
    // error is returned as is, and on success the answer's text is parsed as JSON.
    Result<json::Value> call(std::string_view name, const std::string& args) {
        auto v = json::parse(args);
        EXPECT_TRUE(v.has_value()) << args;
        for (const CommandRow& r : rows)
            if (r.name == name) {
                auto body = r.prepare(CommandArgs(name, *v));
                if (!body) return fail(body.error());
                auto answer = (*body)();
                if (!answer) return fail(answer.error());
                return *json::parse(answer_text(*answer));
            }
        ADD_FAILURE() << "no row " << name;
        return fail("no row");
    }
    // Builds the argument object {"config": {"enabled": ..., "allowedTools": [...]}}. For example,
    // set(false, {}) sends enabled false with an empty list.
    Result<json::Value> set(bool enabled, const std::vector<std::string>& names) {
        json::Array list;
        for (const std::string& n : names)
            list.push_back(n);
        return call("mcp_set_config",
                    json::to_compact(json::Object{{"config", json::Object{{"enabled", enabled}, {"allowedTools", list}}}}));
    }
    // Reads the store's memory, not the file, so it can differ from saved_file() after a failed
    // save.
    settings::McpSettings stored() { return store::settings_snapshot(*state).mcp; }
    // Reads at most 1 << 20 bytes (1 MiB). Any failed read becomes "<missing>", so tests can
    // compare the file's absence as a string.
    std::string saved_file() {
        auto bytes = platform::read_file_prefix(kSettingsFile, 1 << 20);
        return bytes ? *bytes : std::string("<missing>");
    }
    // Gives 0 when the pipe opens, meaning a server is listening, and the platform error code
    // otherwise. The client handle is dropped on return.
    static std::uint32_t open_error() {
        auto p = platform::open_pipe(mcp_pipe_name()->name);
        return p ? 0 : p.error().code;
    }
    // The search goes on from at + 1, so overlapping matches are each counted.
    std::size_t count_in_log(std::string_view needle) {
        const std::string log = log_text();
        std::size_t n = 0;
        for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
            ++n;
        return n;
    }
};

// Every refused argument set must give its exact error. Afterwards the store, the file and the
// pipe must show no change at all.
TEST_F(McpSetConfig, ArgumentsThatAreRefusedStoreNothing) {
    // Prefix of the refusals from decoding the arguments. Refusals from the tool-name check read
    // just "Unknown tool".
    const std::string invalid = "invalid args `config` for command `mcp_set_config`: ";
    struct Row {
        std::string args;
        std::string error;
    };
    const std::vector<Row> rows = {
        {R"({})", invalid + "command mcp_set_config missing required key config"},
        {R"({"config": [true, []]})", invalid + "invalid type: sequence, expected struct McpConfigInput"},
        {R"({"config": {"allowedTools": []}})", invalid + "missing field `enabled`"},
        {R"({"config": {"enabled": true}})", invalid + "missing field `allowedTools`"},
        {R"({"config": {"enabled": "yes", "allowedTools": []}})", invalid + "invalid type: string \"yes\", expected a boolean"},
        {R"({"config": {"enabled": true, "allowedTools": "get_status"}})",
         invalid + "invalid type: string \"get_status\", expected a sequence"},
        {R"({"config": {"enabled": true, "allowedTools": [1]}})", invalid + "invalid type: integer `1`, expected a string"},
        {R"({"config": {"enabled": true, "allowedTools": [], "knownTools": []}})",
         invalid + "unknown field `knownTools`, expected `enabled` or `allowedTools`"},
        // The names are compared exactly: no trimming, no case folding.
        {R"({"config": {"enabled": true, "allowedTools": [" list_monitors"]}})", "Unknown tool"},
        {R"({"config": {"enabled": true, "allowedTools": ["List_Monitors"]}})", "Unknown tool"},
        {R"({"config": {"enabled": true, "allowedTools": ["get_status", "foo"]}})", "Unknown tool"},
    };
    // ASSERT_FALSE stops the test at the first row that is accepted.
    for (const Row& r : rows) {
        auto answer = call("mcp_set_config", r.args);
        ASSERT_FALSE(answer) << r.args;
        EXPECT_EQ(answer.error(), r.error) << r.args;
    }
    // 65 names, each of them a tool, are too many.
    std::vector<std::string> many(65, "get_status");
    // Too many names gives the same "Unknown tool" text as an unknown name.
    auto refused = set(true, many);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Unknown tool");

    // The store still holds the default MCP settings.
    EXPECT_EQ(stored(), settings::McpSettings{});
    EXPECT_EQ(saved_file(), "<missing>");
    // Nothing was saved or started, so opening the pipe finds no such name.
    EXPECT_EQ(open_error(), platform::win_error::file_not_found);
}

// Each accepted list is stored and answered with duplicates dropped and names in tool-table order,
// and it is saved to the file.
TEST_F(McpSetConfig, StoresTheListsInTableOrderAndSavesThem) {
    struct Row {
        std::string name;
        std::vector<std::string> given;
        std::vector<std::string> kept;
    };
    // 16 rounds of 4 names make 64, the most accepted (65 were refused above), with duplicates in
    // them.
    std::vector<std::string> sixty_four;
    for (int i = 0; i < 16; ++i)
        for (const char* n : {"set_brightness", "list_monitors", "apply_scene", "list_monitors"})
            sixty_four.push_back(n);
    // set_brightness is given first but kept after list_monitors, so the kept order follows the
    // table, not the input.
    const std::vector<Row> rows = {
        {"table order, each once", sixty_four, {"list_monitors", "set_brightness", "apply_scene"}},
        // Every tool known: a read tool the user switched off stays off.
        {"nothing allowed", {}, {}},
        {"an action tool alone", {"switch_monitor_input"}, {"switch_monitor_input"}},
    };
    for (const Row& r : rows) {
        // Enabled stays false in every row, so no server starts and only the lists are under test.
        auto answer = set(false, r.given);
        ASSERT_TRUE(answer) << r.name << ": " << answer.error();
        EXPECT_EQ(stored().allowedTools, r.kept) << r.name;
        // knownTools is always the full known list, whatever was allowed.
        EXPECT_EQ(stored().knownTools, settings::known_mcp_tools()) << r.name;
        std::vector<std::string> answered;
        for (const json::Value& n : answer->find("allowedTools")->as_array())
            answered.push_back(n.as_string());
        EXPECT_EQ(answered, r.kept) << r.name;
        // Parsing the file back confirms that each change was saved, not only held in memory.
        auto file = settings::parse_settings(saved_file());
        ASSERT_TRUE(file) << r.name;
        EXPECT_EQ(file->mcp.allowedTools, r.kept) << r.name;
    }
}

// Turning on starts the server once. Turning on again with the same value keeps it, turning off
// stops it, and turning off again does nothing. The log counts prove each step.
TEST_F(McpSetConfig, TheSwitchStartsAndStopsTheServer) {
    auto on = set(true, {"get_status"});
    ASSERT_TRUE(on) << on.error();
    const std::string text = json::to_compact(*on);
    // Compares only the text before the "tools" field, which pins that the answer opens with
    // enabled and then allowedTools.
    EXPECT_EQ(text.substr(0, text.find(",\"tools\"")), R"({"enabled":true,"allowedTools":["get_status"])");
    EXPECT_EQ(json::to_compact(*on->find("server")), R"({"running":true,"error":null})");
    EXPECT_EQ(on->find("exe")->as_string(), "C:\\Program Files\\Tessaly\\Tessaly.exe");
    EXPECT_TRUE(on->find("supported")->as_bool());
    // The pipe opens, so the server is listening. This is the "first look" the comment below
    // refers to.
    EXPECT_EQ(open_error(), 0u);
    EXPECT_TRUE(settings::parse_settings(saved_file())->mcp.enabled);

    // The same value again, with another list: stored, but the running server goes on and nothing is logged.
    ASSERT_TRUE(set(true, {"get_status", "list_profiles"}));
    // The order is list_profiles then get_status, the table order, although the names were given
    // the other way round.
    EXPECT_EQ(stored().allowedTools, (std::vector<std::string>{"list_profiles", "get_status"}));

    auto off = set(false, {"get_status"});
    ASSERT_TRUE(off);
    // The answer reports the server stopped, with no error.
    EXPECT_EQ(json::to_compact(*off->find("server")), R"({"running":false,"error":null})");
    // The first look's connection is handled on a thread of its own, which keeps its instance, and with it
    // the name, until it has seen the client go: the name is gone once that connection has ended.
    ASSERT_TRUE(test::eventually([&] { return unit->connections.load() == 0; })) << "the first look's connection ends";
    // With the connection ended, the pipe name is gone.
    EXPECT_EQ(open_error(), platform::win_error::file_not_found);
    // Off a second time: accepted, but not logged again, as the counts below check.
    ASSERT_TRUE(set(false, {"get_status"}));

    // Across four changes, each line was logged exactly once.
    EXPECT_EQ(count_in_log("mcp: turned on"), 1u);
    EXPECT_EQ(count_in_log("mcp: turned off"), 1u);
    EXPECT_EQ(count_in_log("mcp: listening"), 1u);
}

// A failed save returns its error and leaves the server down and the log silent. Once saving
// works, the next change starts the server.
TEST_F(McpSetConfig, AFailedSaveLeavesTheServerAlone) {
    platform::sim::with_world([](platform::sim::World& w) {
        // Renames onto the settings file, and of any .tmp file in the data folder, are made to
        // fail, so the save cannot finish.
        w.fsFaults.push_back(platform::sim::FsFault{kSettingsFile, platform::sim::FsOp::rename, 5, -1});
        w.fsFaults.push_back(platform::sim::FsFault{kData + "\\*.tmp", platform::sim::FsOp::rename, 5, -1});
    });
    auto answer = set(true, {"get_status"});
    ASSERT_FALSE(answer);
    // The platform's error text is carried into the command's error.
    EXPECT_NE(answer.error().find("Access is denied"), std::string::npos) << answer.error();
    // The change is held in memory, but the server was not started and nothing was said about it.
    EXPECT_TRUE(stored().enabled);
    EXPECT_EQ(open_error(), platform::win_error::file_not_found);
    {
        // The status is read under its mutex, as the server's threads share it.
        std::lock_guard lock(unit->status_mutex);
        EXPECT_FALSE(unit->status.running);
    }
    EXPECT_EQ(count_in_log("mcp: turned on"), 0u);

    // Once saving works again, the next change starts it.
    platform::sim::with_world([](platform::sim::World& w) { w.fsFaults.clear(); });
    // Memory already holds enabled true, yet this call starts the server. So the start follows
    // from the server not running, not from the stored value changing.
    auto again = set(true, {"get_status"});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(json::to_compact(*again->find("server")), R"({"running":true,"error":null})");
    EXPECT_EQ(open_error(), 0u);
}

}  // namespace
}  // namespace corvane::mcp
