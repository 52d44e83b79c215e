/*
 * Checks the simulated world that the platform layer reads. reset_world replaces the world from
 * JSON, or from a built-in default when given no text, and refuses bad text while the current
 * world stays. world_to_json writes the world back so that a reset from that output reproduces it.
 * patch_world merges a partial document, all of it or none. load_world_file and take_world_option
 * load a world from disk. Known folder paths follow the world's user, which shows which world is
 * in effect.
 */
#include "platform/sim/world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/registry.h"
#include "platform/sim/sim_clock.h"
#include "sim_world.h"

namespace corvane::platform {
namespace {

using test::SimTest;

class WorldTest : public SimTest {};

TEST_F(WorldTest, TheBuiltInWorldIsUsable) {
    ASSERT_TRUE(sim::reset_world());
    EXPECT_EQ(sim::clock_mode(), sim::ClockMode::real);
    EXPECT_TRUE(known_folder_path(KnownFolder::roaming_app_data));
    EXPECT_TRUE(reg_get_value(RegRoot::local_machine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                              "CurrentBuildNumber"));
}

TEST_F(WorldTest, ABadWorldIsRefusedAndTheOldOneStays) {
    test::reset_sim(R"({"clock":{"mode":"manual"},"user":"ann"})");
    // Each text is malformed in one way: an unknown clock mode, an unknown top-level key, a
    // process with only an exe path, an HKCR root, an unknown fault op, an array, and truncated
    // JSON.
    const char* bad[] = {
        R"({"clock":{"mode":"slow"}})",
        R"({"unknownPart":1})",
        R"({"processes":[{"exePath":"C:\\x.exe"}]})",
        R"({"registry":{"HKCR\\x":{}}})",
        R"({"fsFaults":[{"path":"C:\\x","op":"explode"}]})",
        R"([1,2])",
        R"({"user":)",
    };
    for (const char* text : bad) {
        auto s = sim::reset_world(text);
        EXPECT_FALSE(s) << text;
        EXPECT_EQ(*known_folder_path(KnownFolder::roaming_app_data), "C:\\Users\\ann\\AppData\\Roaming")
            << text;
    }
}

TEST_F(WorldTest, TheWorldReadsBackWhatItWrites) {
    // Covers most sections, with null values, a wildcard fault path and a qword at the largest
    // 64-bit value, so the round trip has to keep each of them.
    test::reset_sim(R"({
      "clock": {"mode": "manual", "wall": "2026-05-01T10:00:00Z", "uptimeMs": 90000},
      "drives": "cd", "user": "ann",
      "knownFolders": {"roamingAppData": null},
      "fsFaults": [{"path": "C:\\x\\*", "op": "flush", "code": 112, "times": 2}],
      "self": {"pid": 10, "exePath": "C:\\T\\T.exe"},
      "processes": [{"pid": 20, "exePath": "C:\\A\\a.exe", "protected": true}],
      "programs": [{"exePath": "C:\\A\\b.exe", "failCode": null, "windows": [{"afterMs": 5, "window": {"title": "B"}}]}],
      "registry": {"HKCU\\Software\\X": {"s": "text", "d": {"type": "dword", "value": 7}, "q": {"type": "qword", "value": 18446744073709551615}}},
      "registryDenied": ["HKCU\\Software\\Y"],
      "environment": {"Path": "C:\\Windows"},
      "randomSeed": 3,
      "monitors": [{"edidName": "Kept"}]
    })");
    // Serialise, reset from that text and serialise again: equal output shows nothing is lost or
    // altered on the way.
    std::string first = json::to_compact(sim::world_to_json());
    ASSERT_TRUE(sim::reset_world(first));
    EXPECT_EQ(json::to_compact(sim::world_to_json()), first);
    EXPECT_NE(first.find(R"("edidName":"Kept")"), std::string::npos) << first;
    EXPECT_NE(first.find(R"("wall":"2026-05-01T10:00:00Z")"), std::string::npos) << first;
}

TEST_F(WorldTest, APatchChangesOnlyItsParts) {
    test::reset_sim(R"({"clock":{"mode":"manual","wall":"2026-05-01T10:00:00Z"},
                       "environment":{"A":"1","B":"2"},"user":"ann"})");
    start_timer(std::chrono::seconds(1), {}, [] {});
    // A null value deletes its key and a new key is added, while keys the patch does not name,
    // such as A and user, stay as they were.
    ASSERT_TRUE(sim::patch_world(*json::parse(R"({"environment":{"B":null,"C":"3"},
                                                 "clock":{"wall":"1960-01-01T00:00:00Z"}})")));
    auto w = sim::world_to_json();
    EXPECT_EQ(json::to_compact(*w.find("environment")), R"({"A":"1","C":"3"})");
    EXPECT_EQ(w.find("user")->as_string(), "ann");
    EXPECT_EQ(w.find("clock")->find("wall")->as_string(), "1960-01-01T00:00:00Z");
    EXPECT_EQ(sim::pending_timers(), 1u);  // moving the wall clock keeps the timers

    // The user change alone would be valid, but drives "1" is not, so the whole patch is refused.
    EXPECT_FALSE(sim::patch_world(*json::parse(R"({"user":"bob","drives":"1"})")));
    EXPECT_EQ(sim::world_to_json().find("user")->as_string(), "ann");  // nothing of a bad patch applies
    EXPECT_FALSE(sim::patch_world(*json::parse(R"({"sandbox":"/elsewhere"})")));
}

TEST_F(WorldTest, AWorldFileIsReadFromDisk) {
    // The world file goes two directory levels above the host path that sandbox_path gives for
    // C:\.
    auto dir = sim::sandbox_path("C:\\");
    ASSERT_TRUE(dir);
    std::string path = *dir + "/../../world.json";
    std::ofstream(path) << R"({"clock":{"mode":"manual"},"user":"zoe"})";
    ASSERT_TRUE(sim::load_world_file(path));
    EXPECT_EQ(*known_folder_path(KnownFolder::local_app_data), "C:\\Users\\zoe\\AppData\\Local");
    // A missing file fails with an error message that names the path.
    auto missing = sim::load_world_file("/nonexistent/world.json");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("/nonexistent/world.json"), std::string::npos);
}

TEST_F(WorldTest, TheWorldOptionIsTakenOutOfTheArguments) {
    // Outside the sandbox, which every reset replaces.
    std::string path = sim::with_world([](sim::World& w) { return w.sandbox; }) + "-world.json";
    std::ofstream(path) << R"({"clock":{"mode":"manual"},"user":"kim"})";
    struct Row {
        std::vector<std::string> args;
        std::vector<std::string> rest;
        bool ok;
    };
    // The option is taken in its spaced and its = form while the other arguments keep their order;
    // a bare --world fails and stays, and a file that cannot be loaded fails with its option still
    // removed.
    const Row rows[] = {
        {{"--profile", "Work", "--world", path}, {"--profile", "Work"}, true},
        {{"--world=" + path, "--mcp"}, {"--mcp"}, true},
        {{"--undo"}, {"--undo"}, true},
        {{"--world"}, {"--world"}, false},
        {{"--world", "/nonexistent.json", "--undo"}, {"--undo"}, false},
    };
    for (const auto& r : rows) {
        // Resetting before each row means user kim can only come from that row's own load.
        test::reset_sim();
        auto args = r.args;
        EXPECT_EQ(sim::take_world_option(args).has_value(), r.ok) << r.args[0];
        EXPECT_EQ(args, r.rest);
        if (r.ok && r.args.size() != r.rest.size()) {
            EXPECT_EQ(*known_folder_path(KnownFolder::local_app_data), "C:\\Users\\kim\\AppData\\Local");
        }
    }
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace corvane::platform
