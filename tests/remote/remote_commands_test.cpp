/*
 * Exercises the remote command table end to end against the simulated platform world: each test
 * looks a command up by name, prepares it from JSON arguments, runs it and compares the returned
 * text or error. The RemoteCommands fixture, built on test::RemoteWorld, adds helpers that fake a
 * running server, patch the simulated world and read back parsed state. RemoteFirewall extends it
 * with a world that holds an executable path and two existing firewall rules. Injected faults and
 * the simulated clock drive the failure and timeout cases, so tests depend on the world state that
 * earlier patches leave behind.
 */
#include "remote/remote_commands.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/sim/world.h"
#include "remote/remote_world.h"

namespace corvane::remote {
namespace {

using namespace std::chrono_literals;

// Fixture that runs commands through the same table a caller would use, so argument parsing,
// validation and answer formatting are all covered.
class RemoteCommands : public test::RemoteWorld {
protected:
    // Built once per test from the fixture's unit, so every call below acts on that unit's shared
    // core.
    CommandRows rows = remote_command_rows(unit);

    // Runs a command in two stages: prepare turns the JSON into a callable body, and running that
    // body yields the answer; an error from either stage comes back as the failure text.
    Result<std::string> call(std::string_view name, const std::string& args = "{}") {
        auto v = json::parse(args);
        EXPECT_TRUE(v.has_value()) << args;
        for (const CommandRow& r : rows)
            if (r.name == name) {
                // Preparation errors, such as a missing or mistyped field, surface here before any
                // body runs.
                auto body = r.prepare(CommandArgs(name, *v));
                if (!body) return fail(body.error());
                auto answer = (*body)();
                if (!answer) return fail(answer.error());
                return answer_text(*answer);
            }
        // Reaching here means no row carries that name, which marks the test failed rather than
        // only returning an error.
        ADD_FAILURE() << "no row " << name;
        return fail("no row");
    }
    // Returns the parsed answer of a state-returning command, or a null value when the command
    // failed so that lookups on it fail visibly.
    json::Value state(std::string_view name = "remote_get_state", const std::string& args = "{}") {
        auto text = call(name, args);
        EXPECT_TRUE(text.has_value()) << (text ? "" : text.error());
        return text ? *json::parse(*text) : json::Value();
    }
    // Marks the remote as enabled and running with one address used both as the only URL and as
    // the primary one, which pairing needs before it will offer a code.
    void serving(std::string primary) {
        auto locked = lock_core(*unit);
        locked->enabled = true;
        locked->serverStatus = ServerStatus{true, {primary}, primary, std::nullopt, {}};
    }
    void patch(const std::string& text) {
        auto v = json::parse(text);
        ASSERT_TRUE(v.has_value());
        // Patches are merged into the live simulated world and persist for the rest of the test,
        // including any later rows of a table.
        auto s = platform::sim::patch_world(*v);
        ASSERT_TRUE(s) << s.error();
    }
};

// The 1023 row has a complete config yet still fails on the port, so the range check comes before
// other config handling.
TEST_F(RemoteCommands, SetConfigChecksThePortFirst) {
    load_file(std::nullopt);
    struct Row {
        std::string args;
        std::optional<std::string> error;
    };
    // Extra fields are ignored and the array form is accepted positionally; the last successful
    // row decides the final port.
    const Row table[] = {
        {R"j({"config": {"enabled": false, "port": 1023}})j", "The port must be between 1024 and 65535"},
        {R"j({"config": {"enabled": false}})j", "invalid args `config` for command `remote_set_config`: missing field `port`"},
        {R"j({"config": {"enabled": 1, "port": 2000}})j", "invalid args `config` for command `remote_set_config`: invalid type"},
        {R"j({"config": {"enabled": false, "port": 1024, "x": 1}})j", std::nullopt},
        {R"j({"config": [false, 65535]})j", std::nullopt},
    };
    for (const Row& r : table) {
        auto answer = call("remote_set_config", r.args);
        if (r.error) {
            ASSERT_FALSE(answer.has_value()) << r.args;
            // Only the prefix is compared, since type errors may carry further detail after the
            // shown text.
            EXPECT_EQ(answer.error().substr(0, r.error->size()), *r.error) << r.args;
        } else {
            EXPECT_TRUE(answer.has_value()) << r.args;
        }
    }
    // The array row succeeded last, so its 65535 is what the core and the saved file hold.
    EXPECT_EQ(core().port, 65535);
    EXPECT_EQ(read(test::kRemoteFile), "{\n  \"enabled\": false,\n  \"port\": 65535,\n  \"devices\": []\n}");
}

TEST_F(RemoteCommands, StateRecordOfferAndQrCode) {
    load_file(std::nullopt);
    // With the remote off, starting a pairing is refused before any offer is made.
    auto refused = call("remote_pair_start");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Turn on the phone remote first");

    serving("192.168.1.20");
    json::Value s = state("remote_pair_start");
    const json::Value& pairing = *s.find("pairing");
    ASSERT_TRUE(pairing.is_object()) << json::to_compact(s);
    const std::string url = pairing.find("url")->as_string();
    const std::string secret = core().offer->secret;
    EXPECT_EQ(url, "http://192.168.1.20:47823/#pair=" + secret);
    // The prefix up to and including "#pair=" is 32 characters, so a 64-character URL means the
    // secret is 32 characters long.
    EXPECT_EQ(url.size(), 64u);
    EXPECT_EQ(pairing.find("code")->as_string(), core().offer->code);
    EXPECT_EQ(pairing.find("qr")->find("size")->as_double(), 37);
    // The bits string holds one character per module, 37 × 37 = 1369.
    EXPECT_EQ(pairing.find("qr")->find("bits")->as_string().size(), 1369u);
    // A fresh offer lasts 120 seconds.
    EXPECT_EQ(pairing.find("secondsLeft")->as_double(), 120);
    EXPECT_EQ(json::to_compact(*s.find("urls")), R"j(["http://192.168.1.20:47823/"])j");
    const std::string text = json::to_compact(s);
    // Everything up to the server field is fixed text, which pins the key order and shows the
    // default port in use.
    EXPECT_EQ(text.substr(0, text.find("\"server\"")), R"j({"enabled":true,"port":47823,"defaultPort":47823,)j");

    platform::sim::advance_clock(500ms);
    // After 500 ms the 119.5 seconds left are reported as 119, so the fractional part is dropped.
    EXPECT_EQ(state().find("pairing")->find("secondsLeft")->as_double(), 119);
    serving("10.0.0.5");
    EXPECT_EQ(state().find("pairing")->find("qr")->find("size")->as_double(), 33);
    // Hidden while the server does not run, withdrawn once expired.
    lock_core(*unit)->serverStatus = ServerStatus{};
    // The offer is only hidden here; the next check shows it still exists in the core.
    EXPECT_TRUE(state().find("pairing")->is_null());
    EXPECT_TRUE(core().offer.has_value());
    // 120 s on top of the earlier 500 ms passes the expiry, so reading state drops the offer
    // itself.
    platform::sim::advance_clock(120s);
    EXPECT_TRUE(state().find("pairing")->is_null());
    EXPECT_FALSE(core().offer.has_value());

    // IPv6 literals are wrapped in brackets so the port stays separable.
    EXPECT_EQ(remote_base_url("fe80::1", 47823), "http://[fe80::1]:47823/");
    // A 3000-character input yields null instead of a code.
    EXPECT_TRUE(remote_qr_code(std::string(3000, 'x')).is_null());
}

// A second pair_start that cannot get random bytes must fail with a readable message and keep the
// earlier offer and its code.
TEST_F(RemoteCommands, ARandomFailureLeavesTheOfferAsItWas) {
    load_file(std::nullopt);
    serving("192.168.1.20");
    ASSERT_TRUE(call("remote_pair_start").has_value());
    const std::string code = core().offer->code;
    patch(R"j({"deskFaults": [{"op": "randomBytes", "code": 31}]})j");
    auto r = call("remote_pair_start");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "No secure random number source");
    EXPECT_EQ(core().offer->code, code);
}

TEST_F(RemoteCommands, RenameRevokeAndRevokeAll) {
    load_file(std::nullopt);
    {
        auto locked = lock_core(*unit);
        // The duplicate id checks that a revoke removes every entry sharing that id.
        for (const char* id : {"0000aaaa", "0000bbbb", "0000aaaa"})
            locked->devices.push_back(Device{id, "P", std::string(64, 'a'), "c", "l"});
    }
    struct Row {
        std::string command, args;
        std::optional<std::string> error;
    };
    // Case matters in ids, and a whitespace-only name counts as empty.
    const Row table[] = {
        {"remote_device_rename", R"j({"id": "0000bbbb", "name": ")j" + std::string(65, 'n') + R"j("})j",
         "Name must be at most 64 characters"},
        {"remote_device_rename", R"j({"id": "0000BBBB", "name": "x"})j", "Unknown device"},
        {"remote_device_rename", R"j({"id": "0000bbbb", "name": "  "})j", "Name must not be empty"},
        {"remote_device_rename", R"j({"id": "0000bbbb", "name": ")j" + std::string(50, 'n') + R"j("})j", std::nullopt},
        {"remote_device_revoke", R"j({"id": "0000cccc"})j", "Unknown device"},
        {"remote_device_revoke", R"j({"id": "0000aaaa"})j", std::nullopt},
    };
    for (const Row& r : table) {
        auto answer = call(r.command, r.args);
        EXPECT_EQ(answer.has_value(), !r.error) << r.args;
        if (r.error && !answer) EXPECT_EQ(answer.error(), *r.error) << r.args;
    }
    // Of three devices, revoking 0000aaaa removed two, leaving only 0000bbbb.
    ASSERT_EQ(core().devices.size(), 1u);
    EXPECT_EQ(core().devices[0].name, std::string(40, 'n'));
    const json::Value s = state();
    EXPECT_EQ(json::to_compact(s.find("devices")->as_array()[0]),
              R"j({"id":"0000bbbb","name":")j" + std::string(40, 'n') + R"j(","createdAt":"c","lastSeen":"l"})j");
    // Stored token hashes never appear in the state answer.
    EXPECT_EQ(json::to_compact(s).find("tokenHash"), std::string::npos);
    EXPECT_NE(log_text().find("remote: device 0000aaaa revoked"), std::string::npos);
    (void)platform::remove_file(test::kRemoteFile);
    // Revoke-all succeeds twice in a row and recreates the removed file, with defaults and an
    // empty device list.
    ASSERT_TRUE(call("remote_revoke_all").has_value());
    ASSERT_TRUE(call("remote_revoke_all").has_value());
    EXPECT_EQ(read(test::kRemoteFile), "{\n  \"enabled\": false,\n  \"port\": 47823,\n  \"devices\": []\n}");
}

// Fixture whose world starts with a disabled rule for port 8080 and an enabled one for 9000, so
// status can tell whether a rule exists from whether it is enabled.
class RemoteFirewall : public RemoteCommands {
protected:
    void SetUp() override {
        load_world(R"j("self": {"exePath": "C:\\Program Files\\Tessaly\\Tessaly.exe"},
                      "firewall": {"privateEnabled": true, "rules": [
                        {"name": "Tessaly phone remote (TCP 8080)", "enabled": false},
                        {"name": "Tessaly phone remote (TCP 9000)", "enabled": true}]})j");
        load_file(std::nullopt);
    }
    // Holds the world lock while serializing, since a worker thread may be changing the firewall
    // record.
    std::string firewall_json() {
        auto lock = platform::sim::lock_world();
        return json::to_compact(platform::sim::firewall_record_json(platform::sim::world().network));
    }
};

TEST_F(RemoteFirewall, StatusTable) {
    struct Row {
        std::string args;
        std::string answer;  // or the error
        bool ok;
    };
    // Without a port, or with a null one, the status uses the default port; 8080 shows that a
    // disabled rule counts as absent.
    const Row table[] = {
        {"{}", R"j({"checked":true,"privateEnabled":true,"ruleExists":false,"ruleName":"Tessaly phone remote (TCP 47823)"})j", true},
        {R"j({"port": null})j", R"j({"checked":true,"privateEnabled":true,"ruleExists":false,"ruleName":"Tessaly phone remote (TCP 47823)"})j", true},
        {R"j({"port": 1023})j", "The port must be between 1024 and 65535", false},
        {R"j({"port": 8080})j", R"j({"checked":true,"privateEnabled":true,"ruleExists":false,"ruleName":"Tessaly phone remote (TCP 8080)"})j", true},
        {R"j({"port": 9000})j", R"j({"checked":true,"privateEnabled":true,"ruleExists":true,"ruleName":"Tessaly phone remote (TCP 9000)"})j", true},
    };
    for (const Row& r : table) {
        auto answer = call("remote_firewall_status", r.args);
        ASSERT_EQ(answer.has_value(), r.ok) << r.args;
        EXPECT_EQ(answer ? *answer : answer.error(), r.answer) << r.args;
    }
    // Turning off the private profile changes only privateEnabled; the enabled 9000 rule is still
    // found.
    patch(R"j({"firewall": {"privateEnabled": false}})j");
    EXPECT_EQ(*call("remote_firewall_status", R"j({"port": 9000})j"),
              R"j({"checked":true,"privateEnabled":false,"ruleExists":true,"ruleName":"Tessaly phone remote (TCP 9000)"})j");
    // Each fault fires once, and a failure in any of the three queries makes the whole answer
    // unchecked with every flag false, whatever the world holds.
    for (const char* op : {"firewallPolicy", "firewallEnabled", "firewallRules"}) {
        patch(fmt::format(R"j({{"deskFaults": [{{"op": "{}", "code": -2147467259, "times": 1}}]}})j", op));
        EXPECT_EQ(*call("remote_firewall_status", R"j({"port": 9000})j"),
                  R"j({"checked":false,"privateEnabled":false,"ruleExists":false,"ruleName":"Tessaly phone remote (TCP 9000)"})j")
            << op;
    }
}

// Adding launches netsh through the runas verb with the rule name, port, private profile, local
// subnet and program path, then reports status read back afterwards.
TEST_F(RemoteFirewall, AddAndDeleteThroughElevatedNetsh) {
    auto added = call("remote_firewall_change", R"j({"add": true, "port": 5000})j");
    ASSERT_TRUE(added.has_value()) << added.error();
    EXPECT_EQ(*added, R"j({"checked":true,"privateEnabled":true,"ruleExists":true,"ruleName":"Tessaly phone remote (TCP 5000)"})j");
    const std::string record = firewall_json();
    // The launch record shows the exact netsh command line, with the program path quoted and the
    // window hidden.
    EXPECT_NE(record.find(R"j({"verb":"runas","file":"C:\\Windows\\System32\\netsh.exe","parameters":"advfirewall firewall add rule name=\"Tessaly phone remote (TCP 5000)\" dir=in action=allow protocol=TCP localport=5000 profile=private remoteip=localsubnet program=\"C:\\Program Files\\Tessaly\\Tessaly.exe\" enable=yes","show":0})j"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find(R"j({"name":"Tessaly phone remote (TCP 5000)","enabled":true,"direction":"in","action":"allow","protocol":"TCP","localPorts":"5000","profiles":"private","remoteAddresses":"localsubnet","program":"C:\\Program Files\\Tessaly\\Tessaly.exe"})j"),
              std::string::npos);
    // Deleting the same rule then reports it gone.
    auto removed = call("remote_firewall_change", R"j({"add": false, "port": 5000})j");
    ASSERT_TRUE(removed.has_value());
    EXPECT_NE(removed->find(R"j("ruleExists":false)j"), std::string::npos);
    // netsh finds nothing to delete the second time and says so with its exit code.
    EXPECT_EQ(call("remote_firewall_change", R"j({"add": false, "port": 5000})j").error(), "netsh exited with code 1");
}

// Rows run in order against one world, so each patch builds on the ones before it.
TEST_F(RemoteFirewall, FailuresTable) {
    struct Row {
        std::string world;
        std::string args;
        std::optional<std::string> error;
    };
    const Row table[] = {
        {R"j({"elevation": {"answer": "decline"}})j", R"j({"add": true})j", "cancelled"},
        {R"j({"elevation": {"answer": "noProcess"}})j", R"j({"add": false})j", std::nullopt},
        {R"j({"elevation": {"answer": "accept", "exitCode": 5}})j", R"j({"add": true})j", "netsh exited with code 5"},
        {R"j({"elevation": {"exitCode": null}, "deskFaults": [{"op": "systemDirectory", "code": 0, "times": 1}]})j",
         R"j({"add": true})j", "Cannot find the Windows system folder"},
        {R"j({"deskFaults": [{"op": "shellExecuteEx", "code": 5, "times": 1}]})j", R"j({"add": true})j",
         "Cannot start netsh: Access is denied. (os error 5)"},
        {R"j({"self": {"exePath": "C:\\Apps\\100%\\Tessaly.exe"}})j", R"j({"add": true})j", "Unexpected program path"},
        {R"j({"self": {"exePath": "C:\\Apps\\Tessaly.bin"}})j", R"j({"add": true})j", "Unexpected program path"},
        {R"j({"self": {"exePath": "C:\\Program Files\\Tessaly\\Tessaly.EXE"}})j", R"j({"add": true, "port": 7000})j", std::nullopt},
        {"{}", R"j({"add": true, "port": 80})j", "The port must be between 1024 and 65535"},
    };
    for (const Row& r : table) {
        patch(r.world);
        auto answer = call("remote_firewall_change", r.args);
        EXPECT_EQ(answer.has_value(), !r.error) << r.world << (answer ? "" : answer.error());
        if (r.error && !answer) EXPECT_EQ(answer.error(), *r.error) << r.world;
    }
    // Only a plain local path ending in an executable name passes; quotes, tabs, network shares
    // and a bare drive root are rejected.
    for (std::string_view path : {"C:\\a.exe", "C:\\a\"b.exe", "C:\\tab\t.exe", "\\\\server\\x.exe", "C:\\"})
        EXPECT_EQ(program_path_acceptable(path), path == "C:\\a.exe") << path;
}

// Runs the change on a worker thread so the test can move the simulated clock while netsh is still
// running.
TEST_F(RemoteFirewall, ANetshThatHangsIsReported) {
    patch(R"j({"elevation": {"answer": "accept", "runMs": 90000}})j");
    std::optional<Result<std::string>> answer;
    std::thread worker([&] { answer = call("remote_firewall_change", R"j({"add": true})j"); });
    // Waits until the worker is blocked on the simulated clock; advancing earlier could happen
    // before the wait starts and the timeout would never fire.
    ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
    // 60 s is the limit, well short of the 90 s netsh would take.
    platform::sim::advance_clock(60s);
    worker.join();
    ASSERT_FALSE(answer->has_value());
    EXPECT_EQ(answer->error(), "netsh did not finish within 60 seconds");
}

}  // namespace
}  // namespace corvane::remote
