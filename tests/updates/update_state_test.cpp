// update_state.json: the strict reader (object and array forms, widths, repeated keys), the writer's
// form, and the file's handling: missing, damaged (moved aside, not overwritten), unset path.
#include "text/update_state_text.h"

#include <gtest/gtest.h>

#include "store/store_world.h"
#include "updates/update_state.h"

namespace corvane {
namespace {

// One reader case: a label printed on failure, the input text, and whether parse_update_state
// should return a value for it.
struct ReadCase {
    const char* name;
    std::string text;
    bool reads;
};

// The cases fix the reader's limits. lastCheckUnix must be a plain unsigned integer of at most 64
// bits: 18446744073709551615 reads, one more does not. failures must fit 32 bits. Any key given
// twice at the same level is refused, nothing but white space may follow the document, and a
// leading byte order mark is refused. Unknown keys are skipped whatever their value, and an array
// may be shorter than the full form but not longer.
TEST(UpdateStateText, ReaderAcceptsTheFormatAndNothingElse) {
    const ReadCase cases[] = {
        {"empty object", "{}", true},
        {"white space around", " \r\n\t{ }\n ", true},
        {"unknown key skipped", R"({"x": [1, {"y": 2}], "skipped": "1.2.3"})", true},
        {"negative integer", R"({"lastCheckUnix": -5})", false},
        {"fraction", R"({"lastCheckUnix": 1.5})", false},
        {"exponent", R"({"lastCheckUnix": 1e3})", false},
        {"quoted number", R"({"lastCheckUnix": "5"})", false},
        {"largest 64-bit", R"({"lastCheckUnix": 18446744073709551615})", true},
        {"beyond 64 bits", R"({"lastCheckUnix": 18446744073709551616})", false},
        {"failures beyond 32 bits", R"({"auto": {"failures": 4294967296}})", false},
        {"failures at 32 bits", R"({"auto": {"failures": 4294967295}})", true},
        {"repeated key", R"({"skipped": "a", "skipped": "b"})", false},
        {"repeated key inside auto", R"({"auto": {"version": "a", "version": "b"}})", false},
        {"text after the object", R"({} x)", false},
        {"byte order mark", "\xEF\xBB\xBF{}", false},
        {"installingAutomatic as number", R"({"auto": {"installingAutomatic": 1}})", false},
        {"last null", R"({"last": null})", true},
        {"last as array cut short", R"({"last": ["1.2.3", "2026-01-01"]})", true},
        {"top level as array", R"([5, "1.0.0", null, ["1.0.0", 2]])", true},
        {"array too long", R"([5, "", null, {}, 1])", false},
        {"notes with any keys", R"({"last": {"notes": {"xx": "a", "en": "b"}}})", true},
        {"a note that is not text", R"({"last": {"notes": {"en": 1}}})", false},
        {"checksum as number", R"({"last": {"setupSha256": 5}})", false},
        {"string at top level", R"("x")", false},
        {"nothing", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_update_state(c.text).has_value(), c.reads) << c.name;

    // In the array form the positions hold lastCheckUnix, skipped, last and the auto record, as
    // these checks show. The auto record's own array starts with version, then failures.
    auto arr = parse_update_state(R"([5, "1.0.0", null, ["1.1.0", 2]])");
    ASSERT_TRUE(arr);
    EXPECT_EQ(arr->lastCheckUnix, 5u);
    EXPECT_EQ(arr->skipped, "1.0.0");
    EXPECT_EQ(arr->autoRecord.version, "1.1.0");
    EXPECT_EQ(arr->autoRecord.failures, 2u);
    // A last release with only a version reads, and its checksum stays unset rather than empty.
    auto only_version = parse_update_state(R"({"last": {"version": "1.2.3"}})");
    ASSERT_TRUE(only_version && only_version->last);
    EXPECT_EQ(only_version->last->version, "1.2.3");
    EXPECT_FALSE(only_version->last->setupSha256);
}

TEST(UpdateStateText, SizeLimitIsExact) {
    // Padding white space keeps the document valid at any size.
    const std::string body = "{}";
    // The cap counts the whole text. One byte under kUpdateStateReadCap still reads, while exactly
    // kUpdateStateReadCap bytes is refused, so a readable text must stay shorter than the cap.
    EXPECT_TRUE(parse_update_state(body + std::string(kUpdateStateReadCap - 1 - body.size(), ' ')));
    EXPECT_FALSE(parse_update_state(body + std::string(kUpdateStateReadCap - body.size(), ' ')));
}

// The writer's form: the text opens with a brace and a newline and has no final newline, and keys
// come in a fixed order. Notes come out in key order whatever order they were set in, an unset
// checksum is written as null, and nested objects indent by two spaces. The text reads back to an
// equal state.
TEST(UpdateStateText, WritesEveryKeyInOrderAndReadsBack) {
    UpdateState s;
    s.lastCheckUnix = 1700000000;
    s.skipped = "v1.15.0";
    Release r;
    r.version = "1.15.0";
    r.setupSha256 = std::string(64, 'a');
    r.notes = {{"zh-CN", "b"}, {"en", "line\n\"quoted\""}};
    s.last = r;
    s.autoRecord.failures = 2;
    s.autoRecord.installingAutomatic = true;
    const std::string text = update_state_json(s);
    EXPECT_EQ(text.substr(0, 2), "{\n");
    EXPECT_NE(text.back(), '\n');
    EXPECT_LT(text.find("\"lastCheckUnix\""), text.find("\"skipped\""));
    EXPECT_LT(text.find("\"skipped\""), text.find("\"last\""));
    EXPECT_LT(text.find("\"en\""), text.find("\"zh-CN\""));
    EXPECT_NE(text.find("\"portableSha256\": null"), std::string::npos);
    EXPECT_NE(text.find("  \"auto\": {"), std::string::npos);
    EXPECT_EQ(parse_update_state(text), s);
    // A default state writes its missing last release as an explicit null.
    EXPECT_NE(update_state_json(UpdateState{}).find("\"last\": null"), std::string::npos);
}

// Fixture for the file functions on a simulated store. The state path is cleared before and after
// each test, since it can be set only once and would otherwise carry into the next test. The
// folder is made so that writes can succeed.
class UpdateStateFile : public test::StoreWorld {
protected:
    const std::string path = "C:\\Users\\user\\AppData\\Roaming\\Tessaly\\update_state.json";
    void SetUp() override {
        StoreWorld::SetUp();
        updates::reset_update_state_path_for_tests();
        ASSERT_TRUE(platform::create_folder_all("C:\\Users\\user\\AppData\\Roaming\\Tessaly").has_value());
    }
    void TearDown() override {
        updates::reset_update_state_path_for_tests();
        StoreWorld::TearDown();
    }
};

// With no path set, reading ignores a file at the usual place and returns defaults, and writing
// leaves that file as it was.
TEST_F(UpdateStateFile, UnsetPathReadsDefaultsAndWritesNothing) {
    put_file(path, R"({"skipped": "1.0.0"})");
    // The file functions are called while update_state_lock is held, as in every file test here.
    std::lock_guard lock(updates::update_state_lock());
    EXPECT_EQ(updates::read_update_state(), UpdateState{});
    UpdateState s;
    s.skipped = "2.0.0";
    updates::write_update_state(s);
    EXPECT_EQ(read_all(path), R"({"skipped": "1.0.0"})");
}

// The first path set wins; a second call is ignored.
TEST_F(UpdateStateFile, PathIsSetOnce) {
    updates::set_update_state_path(path);
    updates::set_update_state_path("C:\\elsewhere.json");
    EXPECT_EQ(updates::update_state_path(), path);
}

// A file that does not read (here a negative number) returns defaults and is copied aside, at read
// time, to the same name plus .bak. The next write replaces the main file and leaves the .bak copy
// untouched.
TEST_F(UpdateStateFile, DamagedFileIsMovedAsideBeforeAnythingIsWritten) {
    updates::set_update_state_path(path);
    const std::string damaged = R"({"skipped": "1.15.0", "lastCheckUnix": -5})";
    put_file(path, damaged);
    std::lock_guard lock(updates::update_state_lock());
    EXPECT_EQ(updates::read_update_state(), UpdateState{});
    EXPECT_EQ(read_all(path + ".bak"), damaged);
    UpdateState s;
    s.lastCheckUnix = 7;
    updates::write_update_state(s);
    EXPECT_EQ(parse_update_state(read_all(path)), s);
    EXPECT_EQ(read_all(path + ".bak"), damaged);
}

// When moving the damaged file aside fails, the checked write returns false with an error text,
// and the damaged file keeps its bytes.
TEST_F(UpdateStateFile, DamagedFileThatCannotBeMovedIsNotOverwritten) {
    updates::set_update_state_path(path);
    const std::string damaged = "{\"skipped\": \"1.15.0\",";
    put_file(path, damaged);
    // Makes renames of the state file fail in the simulated store.
    add_fault(path, platform::sim::FsOp::rename);
    std::string error;
    {
        std::lock_guard lock(updates::update_state_lock());
        EXPECT_EQ(updates::read_update_state(), UpdateState{});
        EXPECT_FALSE(updates::write_update_state_checked(UpdateState{}, error));
    }
    // The lock is released at the end of the block, before the file is read back.
    EXPECT_EQ(read_all(path), damaged);
    EXPECT_FALSE(error.empty());
}

// A missing file is not an error: reading gives defaults, and the first write creates the file.
TEST_F(UpdateStateFile, MissingFileReadsDefaultsAndAWriteCreatesIt) {
    updates::set_update_state_path(path);
    std::lock_guard lock(updates::update_state_lock());
    EXPECT_EQ(updates::read_update_state(), UpdateState{});
    updates::write_update_state(UpdateState{});
    EXPECT_EQ(parse_update_state(read_all(path)), UpdateState{});
}

}  // namespace
}  // namespace corvane

#include "updates/auto_update_record.h"

namespace corvane::updates {
namespace {

// Fixture for reconcile_update_outcome. The path is set in SetUp, so every test here works on a
// real state file in the simulated store.
class Reconcile : public test::StoreWorld {
protected:
    const std::string path = "C:\\Users\\user\\AppData\\Roaming\\Tessaly\\update_state.json";
    void SetUp() override {
        StoreWorld::SetUp();
        reset_update_state_path_for_tests();
        ASSERT_TRUE(platform::create_folder_all("C:\\Users\\user\\AppData\\Roaming\\Tessaly").has_value());
        set_update_state_path(path);
    }
    void TearDown() override {
        reset_update_state_path_for_tests();
        StoreWorld::TearDown();
    }
    // Writes a state holding only the given auto record, then runs the start-up reconcile as the
    // given running version. It returns what the file then holds; value() throws if the written
    // file no longer reads.
    UpdateState settle(const AutoRecord& record, std::string_view running) {
        UpdateState s;
        s.autoRecord = record;
        put_file(path, update_state_json(s));
        reconcile_update_outcome(running);
        return parse_update_state(read_all(path)).value();
    }
};

TEST_F(Reconcile, SettlesTheInstallBothWaysAndWritesEveryStart) {
    AutoRecord started;
    started.version = "1.15.0";
    started.failures = 2;
    started.lastError = "old";
    started.lastErrorUnix = 9;
    started.installing = " 1.15.0 ";
    started.installingAutomatic = true;

    // Running the version being installed settles the install as a success: the installing mark
    // and its automatic flag are cleared, failures and the last error are reset, and, because the
    // install was automatic, the version is kept as updatedNotice. The installing text " 1.15.0 "
    // still matches "1.15.0", so it is trimmed before the comparison.
    const UpdateState updated = settle(started, "1.15.0");
    EXPECT_EQ(updated.autoRecord.installing, "");
    EXPECT_FALSE(updated.autoRecord.installingAutomatic);
    EXPECT_EQ(updated.autoRecord.failures, 0u);
    EXPECT_EQ(updated.autoRecord.lastError, "");
    EXPECT_EQ(updated.autoRecord.updatedNotice, "1.15.0");

    // The same success from a manual install leaves no notice.
    AutoRecord manual = started;
    manual.installingAutomatic = false;
    EXPECT_EQ(settle(manual, "1.15.0").autoRecord.updatedNotice, "");

    // Still running the older 1.14.0 counts one more failure for 1.15.0, taking failures from 2 to
    // 3 with a fixed error text.
    const UpdateState still_old = settle(started, "1.14.0");
    EXPECT_EQ(still_old.autoRecord.installing, "");
    EXPECT_EQ(still_old.autoRecord.failures, 3u);
    EXPECT_EQ(still_old.autoRecord.lastError, "The installer was started but the version did not change");

    // Here the record counts failures for 1.16.0 but 1.15.0 was being installed. The failed
    // install starts a new record for 1.15.0 at one failure.
    AutoRecord other = started;
    other.version = "1.16.0";
    const UpdateState fresh_record = settle(other, "1.14.0");
    EXPECT_EQ(fresh_record.autoRecord.version, "1.15.0");
    EXPECT_EQ(fresh_record.autoRecord.failures, 1u);

    // Running 1.16.0, newer than the install, clears the mark without counting a failure, so
    // failures stays at 2.
    const UpdateState older = settle(started, "1.16.0");
    EXPECT_EQ(older.autoRecord.installing, "");
    EXPECT_EQ(older.autoRecord.failures, 2u);

    // Nothing pending: the file is still written (it exists after the first start).
    ASSERT_TRUE(platform::remove_file(path).has_value());
    // With the file removed and nothing pending, the reconcile still writes a default state.
    reconcile_update_outcome("1.14.0");
    EXPECT_EQ(parse_update_state(read_all(path)), UpdateState{});
}

TEST(AutoRecordCount, FailuresStopAtTheirMaximumAndErrorsAreCut) {
    AutoRecord r;
    r.version = "1.0.0";
    r.failures = 4294967295u;
    count_auto_failure(r, "v1.0.0", std::string(300, 'e'), 5);
    EXPECT_EQ(r.failures, 4294967295u);
    EXPECT_EQ(r.lastError.size(), 200u);
    EXPECT_EQ(r.lastErrorUnix, 5u);
    count_auto_failure(r, "1.0.1 ", "x", 6);
    EXPECT_EQ(r.version, "1.0.1");
    EXPECT_EQ(r.failures, 1u);
}

}  // namespace
}  // namespace corvane::updates
