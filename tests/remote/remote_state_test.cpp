/*
 * Tests the phone remote's helpers and its remote15.json handling: hex encoding, device-name
 * cleaning, the capped activity log, and how the file is read, repaired, saved and refused. Each
 * file test goes through the RemoteWorld fixture: it writes the file or leaves it absent, loads it
 * into the unit with load_file, then checks the core copied under the unit's lock, the file on
 * disk, any .bak copies and the log. Faults patched into the simulated file system drive the
 * unreadable and failed-save cases, and the manual clock drives the loader's waits.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/sim/world.h"
#include "remote/remote_state.h"
#include "remote/remote_world.h"

namespace corvane::remote {
namespace {

using test::kRemoteData;
using test::kRemoteFile;

// Adds nothing to RemoteWorld; it only gives the file tests their own fixture name.
class RemoteFile : public test::RemoteWorld {};

// A 64-character lowercase hex hash that the loader accepts; the table's device with 64 uppercase
// 'A's instead is dropped, so the letters' case matters.
const std::string kHash(64, 'a');

// Doubled braces are fmt's escape for a literal brace, so each call yields one JSON device object.
std::string device_json(std::string_view id, std::string_view name = "P", std::string_view hash = kHash) {
    return fmt::format(R"({{"id": "{}", "name": "{}", "tokenHash": "{}", "createdAt": "c", "lastSeen": "l"}})", id,
                       name, hash);
}

TEST(RemoteHelpers, HexEncodeAndNames) {
    const std::uint8_t bytes[] = {0x00, 0xAB, 0xFF};
    EXPECT_EQ(hex_encode(bytes), "00abff");
    EXPECT_EQ(hex_encode({}), "");
    struct Row {
        std::string in, want;
    };
    // Control characters and whitespace are removed, even inside the name, so the tab in
    // "My\tPhone" goes. A name left empty becomes "Phone". The name is cut to 40 characters and
    // trailing space is trimmed after the cut: 39 'x' plus " y" is 41, cut to 39 'x' and a space,
    // then trimmed to 39 'x'. UTF-8 bytes pass unchanged.
    for (const Row& r : {Row{"  \x07My\tPhone  ", "MyPhone"}, Row{" \x01\x02  ", "Phone"}, Row{"", "Phone"},
                         Row{std::string(50, 'a'), std::string(40, 'a')},
                         Row{"\x01" + std::string(40, 'b') + "c", std::string(40, 'b')},
                         Row{std::string(39, 'x') + " y", std::string(39, 'x')},
                         Row{"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}})
        EXPECT_EQ(sanitize_device_name(r.in), r.want) << r.in;
}

// 51 records go into a log of 50 with the newest at the front, so the first record, "d0", falls
// off the back and "d1" is last.
TEST(RemoteHelpers, ActivityLogKeepsTheNewestFifty) {
    RemoteCore core;
    for (int i = 0; i < 50; ++i)
        record_remote_activity(core, fmt::format("d{}", i), "pair", true);
    record_remote_activity(core, "new", "unpair", false);
    ASSERT_EQ(core.log.size(), 50u);
    EXPECT_EQ(core.log.front().device, "new");
    EXPECT_FALSE(core.log.front().ok);
    EXPECT_EQ(core.log.back().device, "d1");
}

TEST_F(RemoteFile, ReadingTable) {
    struct Row {
        std::optional<std::string> text;  // none: no file
        bool enabled;
        std::uint16_t port;
        std::vector<std::string> ids;
        bool moved;  // the file was damaged and went to remote15.json.bak
    };
    // Twelve valid ids, 00000000 to 0000000b; the row below shows that only the first ten are
    // kept.
    std::string twelve = "[";
    for (int i = 0; i < 12; ++i)
        twelve += (i ? "," : "") + device_json(fmt::format("0000000{:x}", i));
    twelve += "]";
    // Port 80 is dropped quietly while 1024 is kept. A port of 70000, a port given as a string, a
    // duplicate key or trailing text makes the whole file damaged, and it is moved aside. Ids must
    // be exactly eight hex digits, and duplicates are compared exactly, so "ABCD1234" and
    // "abcd1234" both stay while the repeat is dropped. The array forms of the file and of a
    // device are also read.
    const Row rows[] = {
        {std::nullopt, false, 47823, {}, false},
        {R"({"enabled": true})", true, 47823, {}, false},
        {R"({"port": 80})", false, 47823, {}, false},
        {R"({"port": 1024, "x": {"y": [1]}})", false, 1024, {}, false},
        {R"([true, 5000])", true, 5000, {}, false},
        {R"({"port": 70000})", false, 47823, {}, true},
        {R"({"port": "47823"})", false, 47823, {}, true},
        {R"({"enabled": true, "enabled": false})", false, 47823, {}, true},
        {R"({"enabled": true} x)", false, 47823, {}, true},
        {"{\"devices\": [" + device_json("ABCD1234") + "," + device_json("abcd1234") + "," +
             device_json("abcd1234") + "]}",
         false, 47823, {"ABCD1234", "abcd1234"}, false},
        {"{\"devices\": [" + device_json("abcd123") + "," + device_json("abcd12345") + "," +
             device_json("abcd123g") + "," + device_json("0000aaaa", "P", std::string(64, 'A')) + "]}",
         false, 47823, {}, false},
        {"{\"devices\": " + twelve + "}", false, 47823,
         {"00000000", "00000001", "00000002", "00000003", "00000004", "00000005", "00000006", "00000007",
          "00000008", "00000009"},
         false},
        {R"({"devices": [["0000beef", "x", ")" + kHash + R"("]]})", false, 47823, {"0000beef"}, false},
    };
    // Both files are removed for every row, so the .bak check sees only this row's move.
    for (const Row& r : rows) {
        (void)platform::remove_file(kRemoteFile);
        (void)platform::remove_file(kRemoteFile + ".bak");
        load_file(r.text);
        const RemoteCore c = core();
        const std::string label = r.text.value_or("<none>");
        EXPECT_EQ(c.enabled, r.enabled) << label;
        EXPECT_EQ(c.port, r.port) << label;
        std::vector<std::string> ids;
        for (const Device& d : c.devices)
            ids.push_back(d.id);
        EXPECT_EQ(ids, r.ids) << label;
        EXPECT_EQ(read(kRemoteFile + ".bak") != "<missing>", r.moved) << label;
        EXPECT_EQ(c.configPath, kRemoteFile);
        EXPECT_TRUE(c.mayWrite) << label;
        if (!r.text) EXPECT_EQ(read(kRemoteFile), "<missing>");  // nothing written at start-up
    }
}

TEST_F(RemoteFile, DeviceTextsAreCleanedAndTheFileIsNotRewrittenAtStartUp) {
    // createdAt is 40 characters long and the name and lastSeen carry control characters, so every
    // text field has something to clean.
    const std::string text = R"({"devices": [{"id": "0000beef", "name": "  \u0007My\tPhone  ", "tokenHash": ")" +
                             kHash + R"(", "createdAt": ")" + std::string(40, '1') +
                             R"(", "lastSeen": "2026\u0001-01"}]})";
    load_file(text);
    const RemoteCore c = core();
    ASSERT_EQ(c.devices.size(), 1u);
    EXPECT_EQ(c.devices[0].name, "MyPhone");
    // createdAt is cut to 32 characters.
    EXPECT_EQ(c.devices[0].createdAt, std::string(32, '1'));
    EXPECT_EQ(c.devices[0].lastSeen, "2026-01");
    // The cleaning happens only in memory; the file keeps its original bytes.
    EXPECT_EQ(read(kRemoteFile), text);
}

TEST_F(RemoteFile, ASecondDamagedFileGetsATimeSuffix) {
    // An existing .bak is kept, and the new damaged copy is written beside it under a suffixed
    // name.
    write(kRemoteFile + ".bak", "old");
    load_file("{broken");
    EXPECT_EQ(read(kRemoteFile + ".bak"), "old");
    auto names = platform::list_folder(kRemoteData);
    ASSERT_TRUE(names.has_value());
    int suffixed = 0;
    for (const std::string& n : *names)
        suffixed += n.starts_with("remote15.json.bak-") ? 1 : 0;
    EXPECT_EQ(suffixed, 1);
    EXPECT_NE(log_text().find("is damaged"), std::string::npos);
}

TEST_F(RemoteFile, WrittenFormatIsExact) {
    RemoteCore c;
    c.configPath = kRemoteFile;
    c.enabled = true;
    c.port = 5000;
    EXPECT_TRUE(save_remote_config(c).has_value());
    EXPECT_EQ(read(kRemoteFile), "{\n  \"enabled\": true,\n  \"port\": 5000,\n  \"devices\": []\n}");
    c.devices.push_back(Device{"0000beef", "A", kHash, "2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z"});
    EXPECT_TRUE(save_remote_config(c).has_value());
    EXPECT_EQ(read(kRemoteFile), "{\n  \"enabled\": true,\n  \"port\": 5000,\n  \"devices\": [\n    {\n"
                                 "      \"id\": \"0000beef\",\n      \"name\": \"A\",\n      \"tokenHash\": \"" +
                                     kHash +
                                     "\",\n      \"createdAt\": \"2026-01-01T00:00:00Z\",\n"
                                     "      \"lastSeen\": \"2026-01-02T00:00:00Z\"\n    }\n  ]\n}");
    load_file(std::nullopt);
    EXPECT_EQ(core().devices, c.devices);
}

TEST_F(RemoteFile, ADefaultStateWithoutPathNeverWrites) {
    // A fresh unit has no configPath: saving reports success yet writes nothing.
    auto locked = lock_core(*unit);
    EXPECT_FALSE(locked->configPath.has_value());
    EXPECT_TRUE(save_remote_config(*locked).has_value());
    locked.lock.unlock();
    EXPECT_EQ(read(kRemoteFile), "<missing>");
}

TEST_F(RemoteFile, AnUnreadableFileIsLeftAloneAndSavesRefused) {
    write(kRemoteFile, R"({"enabled": true})");
    auto s = platform::sim::patch_world(
        json::Object{{"fsFaults", json::Array{json::Object{{"path", json::Value(kRemoteFile)},
                                                          {"op", json::Value("open")},
                                                          {"code", json::Value(32)}}}}});
    ASSERT_TRUE(s) << s.error();
    // The loader retries on the manual clock, so it runs on its own thread. The test waits three
    // times for it to sleep and moves the clock 150 ms each time; without this the join would
    // never return.
    std::thread loader([&] { load_file(std::nullopt); });
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(platform::sim::wait_for_sleepers(1));
        platform::sim::advance_clock(std::chrono::milliseconds(150));
    }
    loader.join();
    EXPECT_NE(log_text().find("cannot read remote15.json"), std::string::npos);
    auto locked = lock_core(*unit);
    // The unreadable file's enabled:true is not taken in.
    EXPECT_FALSE(locked->enabled);
    locked->enabled = true;
    auto saved = save_remote_config(*locked);
    locked.lock.unlock();
    ASSERT_FALSE(saved.has_value());
    EXPECT_NE(saved.error().find("could not be read at start-up"), std::string::npos);
    // The open fault is cleared first, or reading the file back would fail too.
    ASSERT_TRUE(platform::sim::patch_world(json::Object{{"fsFaults", json::Array{}}}).has_value());
    EXPECT_EQ(read(kRemoteFile), R"({"enabled": true})");
}

TEST_F(RemoteFile, AFailedSaveIsWrittenAtExit) {
    load_file(std::nullopt);
    // Code 112 applies to any file created in the data folder and fires only once, so only the
    // first save fails.
    auto s = platform::sim::patch_world(
        json::Object{{"fsFaults", json::Array{json::Object{{"path", json::Value(kRemoteData + "\\*")},
                                                          {"op", json::Value("create")},
                                                          {"code", json::Value(112)},
                                                          {"times", json::Value(1)}}}}});
    ASSERT_TRUE(s) << s.error();
    {
        auto locked = lock_core(*unit);
        locked->enabled = true;
        EXPECT_FALSE(save_remote_config(*locked).has_value());
    }
    EXPECT_EQ(read(kRemoteFile), "<missing>");
    // The failed save left a save owed, and this call writes it now that creation succeeds.
    save_owed_remote_config(*unit);
    EXPECT_NE(read(kRemoteFile).find("\"enabled\": true"), std::string::npos);
}

}  // namespace
}  // namespace corvane::remote
