// The approvals document: what the start-up load accepts, its size cap, and a file that cannot be used
// moved aside before the store is written over it.
#include "window_profiles/launch_approvals.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "platform/fs.h"
#include "platform/sim_world.h"

namespace corvane::window_profiles {
namespace {

// Data folder in the simulated world where the approvals file lives.
constexpr std::string_view kData = "C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane";

std::string file_path() {
    return std::string(kData) + "\\launch_approvals.json";
}

// Writes the bytes to a file, replacing what it held.
void write(std::string_view path, std::string_view bytes) {
    auto f = platform::open_file(path, platform::OpenMode::write_truncate);
    ASSERT_TRUE(f);
    ASSERT_TRUE(platform::write_file(*f, bytes));
}

// Reads up to 8 MiB of a file, or "<missing>" when it cannot be read, so a missing file compares
// as a text.
std::string read(std::string_view path) {
    auto bytes = platform::read_file_prefix(path, 8 << 20);
    return bytes ? *bytes : "<missing>";
}

// The loader takes an object with a profiles map, or an array whose single element is that map.
// Each entry is an object, or an array of at most five texts in the order exePath, args,
// workingDir, sha256, approvedAt. Absent fields are empty and unknown keys are skipped. A repeated
// profile name keeps its later list, but a repeated top key or entry key, a wrong type, a sixth
// field, a second array element, trailing text, a byte order mark, null and empty text are
// refused.
TEST(LaunchApprovalsDocument, WhatTheLoaderAccepts) {
    // One approval with all five fields set, matching the full entries below.
    const settings::LaunchApproval full{"C:\\A\\a.exe", "-x", "C:\\W", "ab12", "2026-01-02T03:04:05Z"};
    struct Row {
        const char* text;
        bool ok;
        ApprovalMap map;
    };
    const Row rows[] = {
        {"{}", true, {}},
        {"[]", true, {}},
        {" \t\r\n{\"profiles\": {}}\n", true, {}},
        {R"({"other": [1, {"x": null}], "profiles": {"work": []}})", true, {{"work", {}}}},
        {R"({"profiles": {"work": [{"exePath": "C:\\A\\a.exe", "args": "-x", "workingDir": "C:\\W",
            "sha256": "ab12", "approvedAt": "2026-01-02T03:04:05Z", "note": 7}]}})", true, {{"work", {full}}}},
        {R"([{"work": [["C:\\A\\a.exe", "-x", "C:\\W", "ab12", "2026-01-02T03:04:05Z"]]}])", true, {{"work", {full}}}},
        {R"({"profiles": {"work": [{"exePath": "C:\\A\\a.exe"}, ["C:\\B\\b.exe"]]}})", true,
         {{"work", {{"C:\\A\\a.exe", "", "", "", ""}, {"C:\\B\\b.exe", "", "", "", ""}}}}},
        // A name given twice keeps its later list; names are taken as they stand.
        {R"({"profiles": {"Work": [], "Work": [{"sha256": "s"}]}})", true, {{"Work", {{"", "", "", "s", ""}}}}},
        {R"({"profiles": null})", false, {}},
        {R"({"profiles": {}, "profiles": {}})", false, {}},
        {R"({"profiles": {"work": {}}})", false, {}},
        {R"({"profiles": {"work": [{"args": 1}]}})", false, {}},
        {R"({"profiles": {"work": [{"args": "a", "args": "b"}]}})", false, {}},
        {R"({"profiles": {"work": [["a", "b", "c", "d", "e", "f"]]}})", false, {}},
        {R"([{}, {}])", false, {}},
        {R"({"profiles": {}} x)", false, {}},
        {"\xEF\xBB\xBF{}", false, {}},
        {"null", false, {}},
        {"", false, {}},
    };
    for (const Row& r : rows) {
        auto map = parse_launch_approvals(r.text);
        EXPECT_EQ(map.has_value(), r.ok) << r.text;
        // The map is compared only for accepted rows.
        if (map && r.ok) EXPECT_EQ(*map, r.map) << r.text;
    }
}

// The writer indents by two spaces, adds no final newline, writes profiles in name order and
// escapes quotes, so the text reads back to the same map.
TEST(LaunchApprovalsDocument, WrittenPrettyAndReadBack) {
    EXPECT_EQ(launch_approvals_json({}), "{\n  \"profiles\": {}\n}");
    const ApprovalMap map = {{"b", {{"C:\\B\\b.exe", "\"q\" x", "", "00", "t"}}}, {"a", {}}};
    const std::string text = launch_approvals_json(map);
    EXPECT_LT(text.find("\"a\""), text.find("\"b\""));
    EXPECT_EQ(parse_launch_approvals(text), map);
}

// Fixture that makes the data folder, with one store per test.
class LaunchApprovalsFile : public test::SimTest {
protected:
    void SetUp() override {
        test::SimTest::SetUp();
        ASSERT_TRUE(platform::create_folder_all(kData));
    }
    LaunchApprovalStore store;
};

// With no file, loading still records the file path and leaves the store empty. The first save
// under the store's lock writes the empty document.
TEST_F(LaunchApprovalsFile, NoFileGivesAnEmptyStoreThatTheFirstSaveWrites) {
    load_launch_approvals(store, kData);
    EXPECT_EQ(store.path, std::optional<std::string>(file_path()));
    EXPECT_TRUE(store.approvals.empty());
    auto lock = lock_launch_approvals(store);
    save_launch_approvals(store);
    EXPECT_EQ(read(file_path()), "{\n  \"profiles\": {}\n}");
}

// The cap includes its last byte: a file of exactly kLaunchApprovalsReadCap bytes loads. One byte
// more gives an empty store, while the path is still recorded.
TEST_F(LaunchApprovalsFile, ReadUpToItsCap) {
    const std::string doc = R"({"profiles": {"work": [{"sha256": "s"}]}})";
    write(file_path(), doc + std::string(kLaunchApprovalsReadCap - doc.size(), ' '));
    load_launch_approvals(store, kData);
    EXPECT_EQ(store.approvals.size(), 1u);

    write(file_path(), doc + std::string(kLaunchApprovalsReadCap + 1 - doc.size(), ' '));
    load_launch_approvals(store, kData);
    EXPECT_TRUE(store.approvals.empty());
    EXPECT_EQ(store.path, std::optional<std::string>(file_path()));
}

// A file that does not parse is kept as it is until a save. That save first renames it to .bak and
// writes only once the rename works.
TEST_F(LaunchApprovalsFile, AnUnusableFileIsMovedAsideBeforeItIsWrittenOver) {
    const std::string damaged = R"({"profiles": {"work": [{"sha256": "s"}]}} trailing)";
    write(file_path(), damaged);
    load_launch_approvals(store, kData);
    EXPECT_TRUE(store.approvals.empty());
    // Loading alone leaves the file as it was.
    EXPECT_EQ(read(file_path()), damaged);

    // A save that cannot move it aside writes nothing.
    ASSERT_TRUE(platform::sim::patch_world(
        *json::parse(R"({"fsFaults":[{"path":"C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane\\launch_approvals.json","op":"rename","code":32,"times":1}]})")));
    // The rename fails once, so this save writes nothing. forget_launch_approvals saves by itself,
    // without the test holding the lock.
    forget_launch_approvals(store, "anything");
    EXPECT_EQ(read(file_path()), damaged);

    // The second try renames the file to .bak and then writes the now empty store.
    forget_launch_approvals(store, "anything");
    EXPECT_EQ(read(file_path() + ".bak"), damaged);
    EXPECT_EQ(read(file_path()), "{\n  \"profiles\": {}\n}");
    // Moved once: later saves write in place.
    {
        auto lock = lock_launch_approvals(store);
        store.approvals["work"] = {};
        save_launch_approvals(store);
    }
    // After one move, later saves write in place and leave the .bak copy untouched.
    EXPECT_EQ(read(file_path() + ".bak"), damaged);
    EXPECT_NE(read(file_path()).find("\"work\": []"), std::string::npos);
}

}  // namespace
}  // namespace corvane::window_profiles

namespace corvane::window_profiles {
namespace {

// A file that is locked at load time leaves the store empty and with no path. For the rest of the
// run no save or forget writes, replaces or moves that file, even after the lock is gone.
TEST_F(LaunchApprovalsFile, ALockedFileIsLeftAloneForTheWholeRun) {
    const std::string kept = R"({"profiles": {"work": []}})";
    write(file_path(), kept);
    ASSERT_TRUE(platform::sim::patch_world(
        *json::parse(R"({"fsFaults":[{"path":"C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane\\launch_approvals.json","op":"lock","code":32,"times":1}]})")));
    load_launch_approvals(store, kData);
    EXPECT_TRUE(store.approvals.empty());
    // With no path recorded, saves have no file to write.
    EXPECT_EQ(store.path, std::nullopt);

    // The lock is gone by now, yet nothing of this run replaces or moves the file.
    {
        auto lock = lock_launch_approvals(store);
        store.approvals["home"] = {};
        save_launch_approvals(store);
    }
    forget_launch_approvals(store, "work");
    EXPECT_EQ(read(file_path()), kept);
    EXPECT_EQ(read(file_path() + ".bak"), "<missing>");
}

}  // namespace
}  // namespace corvane::window_profiles
