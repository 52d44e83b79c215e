/*
 * Tests the simulated file layer, which maps Windows paths onto a sandbox folder on the host and
 * answers with the error codes Windows would give. FsTest builds on SimTest, so each test starts
 * from a simulated world. Tests write through put, which creates any missing parent folders before
 * writing, and read back through get. Each row table calls one operation and checks the code it
 * returns. Faults, clock, user, drives and known folders come from the world JSON passed to
 * reset_sim or patch_world, and they shape what the fs calls then return.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "json/reader.h"
#include "platform/sim/host_aids.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/world.h"
#include "sim_world.h"
#include "support/wait.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;
using test::SimTest;

// Keeps only the error of a result and drops its value, so calls returning files, folder lists or
// plain statuses can share one row table of OsStatus lambdas.
template <class T>
OsStatus status_of(OsResult<T> r) {
    if (!r) return std::unexpected(r.error());
    return {};
}

class FsTest : public SimTest {
protected:
    // The parent is everything before the last separator of either kind. For example,
    // "C:\\d\\full\\inner.txt" gives "C:\\d\\full", which create_folder_all makes along with any
    // missing ancestors before the file is truncated and written.
    void put(const std::string& path, const std::string& content) {
        auto parent = path.substr(0, path.find_last_of("\\/"));
        ASSERT_TRUE(create_folder_all(parent));
        auto f = open_file(path, OpenMode::write_truncate);
        ASSERT_TRUE(f) << f.error().text();
        ASSERT_TRUE(write_file(*f, content));
    }
    // Reads at most 1 << 20 (1048576) bytes. A failure comes back as its error text in angle
    // brackets, so a failed comparison shows why the read failed instead of an empty string.
    std::string get(const std::string& path) {
        auto r = read_file_prefix(path, 1 << 20);
        return r ? *r : "<" + r.error().text() + ">";
    }
};

TEST_F(FsTest, WindowsPathsFindTheSameFileWhateverTheCaseAndSeparator) {
    put("C:\\Users\\Ann\\AppData\\Roaming\\Settings.json", "x");
    const char* same[] = {
        "C:\\Users\\Ann\\AppData\\Roaming\\Settings.json",
        "c:/users/ann/appdata/roaming/settings.json",
        "C:\\USERS\\ANN\\APPDATA\\ROAMING\\SETTINGS.JSON",
        "C:\\Users\\Ann\\.\\Other\\..\\AppData\\Roaming\\\\Settings.json",
        "\\\\?\\C:\\Users\\Ann\\AppData\\Roaming\\Settings.json",
    };
    for (const char* p : same)
        EXPECT_EQ(get(p), "x") << p;
    // One entry on disk, under the spelling it was created with.
    auto linux = sim::sandbox_path("c:\\users\\ann\\appdata\\roaming\\settings.json");
    ASSERT_TRUE(linux);
    EXPECT_EQ(std::filesystem::path(*linux).filename(), "Settings.json");
    auto names = list_folder("C:\\users\\ANN\\appdata\\roaming");
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, std::vector<std::string>{"Settings.json"});
}

TEST_F(FsTest, CaseFoldingCoversNonAsciiNames) {
    // The accented capitals and small letters must fold together too, not only ASCII letters.
    put("C:\\Données\\Écran.json", "é");
    EXPECT_EQ(get("C:\\DONNÉES\\écran.JSON"), "é");
}

TEST_F(FsTest, PathsThatCannotBeMappedGiveTheWindowsErrors) {
    struct Row {
        const char* path;
        std::uint32_t code;
    };
    const Row rows[] = {
        {"\\\\server\\share\\x.json", win_error::bad_netpath},
        {"\\\\?\\UNC\\server\\share\\x", win_error::bad_netpath},
        {"relative\\x.json", win_error::path_not_found},
        {"D:\\x.json", win_error::path_not_found},  // no drive D in this world
        {"C:\\a\\b?.json", win_error::invalid_name},
        {"C:\\a\\b|c", win_error::invalid_name},
        {"C:\\missing.json", win_error::file_not_found},
        {"C:\\no\\such\\folder.json", win_error::path_not_found},
    };
    // Opening for read is enough to test each row, because every error here comes from resolving
    // the path before any file is touched.
    for (const auto& r : rows) {
        auto f = open_file(r.path, OpenMode::read);
        ASSERT_FALSE(f) << r.path;
        EXPECT_EQ(f.error().code, r.code) << r.path << ": " << f.error().text();
    }
}

// A file is read to the limit or to its end, whichever comes first, whatever its size against the size
// the read starts from: empty, shorter than the limit, exactly at it, longer, and large.
TEST_F(FsTest, PrefixReadsStopAtTheLimitOrTheEnd) {
    const std::string path = "C:\\data\\prefix.bin";
    // The sizes sit on either side of 16 and of 65536, the points where the read could change how
    // much it asks for.
    for (const std::size_t size : {0u, 1u, 15u, 16u, 65535u, 65536u, 65537u, 300000u}) {
        std::string content(size, '\0');
        // (k * 7) % 26 steps through the alphabet without repeating inside 26 bytes, so a read
        // from the wrong offset gives different text. For example, k = 0, 1 and 4 give 'a', 'h'
        // and 'c'.
        for (std::size_t k = 0; k < size; ++k) content[k] = static_cast<char>('a' + k * 7 % 26);
        put(path, content);
        // For size 15 the limits are 0, 1, 7, 15, 16 and 70030. substr clamps to the content, so
        // every limit past the end expects the whole file.
        for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, size / 2, size, size + 1, size * 2 + 70000}) {
            auto read = read_file_prefix(path, limit);
            ASSERT_TRUE(read) << read.error().text();
            EXPECT_EQ(*read, content.substr(0, limit)) << size << " bytes, limit " << limit;
        }
    }
}

TEST_F(FsTest, MetadataTellsFilesFoldersAndLinksApart) {
    put("C:\\data\\a.json", "12345");
    ASSERT_TRUE(create_folder("C:\\data\\sub"));
    auto a = sim::sandbox_path("C:\\data\\a.json");
    auto link = sim::sandbox_path("C:\\data\\link.json");
    ASSERT_TRUE(a && link);
    // The link is made directly on the host through its sandbox path, bypassing the fs layer.
    std::filesystem::create_symlink(*a, *link);

    auto file = file_metadata("C:\\DATA\\A.JSON");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind, FileKind::file);
    EXPECT_EQ(file->size, 5u);
    EXPECT_EQ(file_metadata("C:\\data\\sub")->kind, FileKind::folder);
    // file_metadata follows the link to its target file, while link_metadata reports the link
    // itself.
    EXPECT_EQ(file_metadata("C:\\data\\link.json")->kind, FileKind::file);
    EXPECT_EQ(link_metadata("C:\\data\\link.json")->kind, FileKind::link);
    EXPECT_EQ(file_metadata("C:\\data\\none").error().code, win_error::file_not_found);
}

TEST_F(FsTest, ASpecialFileIsNeitherFileNorFolderAndOpensWithoutWaiting) {
    ASSERT_TRUE(create_folder_all("C:\\data"));
    auto pipe = sim::sandbox_path("C:\\data\\settings.json");
    ASSERT_TRUE(pipe);
    // A FIFO on the host is the special file. A plain open of it would block until the other end
    // is opened.
    ASSERT_TRUE(sim::make_fifo(*pipe));
    EXPECT_EQ(file_metadata("C:\\data\\settings.json")->kind, FileKind::other);
    EXPECT_EQ(link_metadata("C:\\data\\settings.json")->kind, FileKind::other);
    EXPECT_EQ(file_metadata("C:\\data\\settings.json")->size, 0u);

    // Each mode opens on its own thread, so a blocking open cannot hang the test.
    for (OpenMode mode : {OpenMode::read, OpenMode::write_truncate, OpenMode::append}) {
        std::atomic<bool> done = false;
        std::optional<OsResult<File>> opened;
        std::thread opener([&] {
            opened = open_file("C:\\data\\settings.json", mode);
            done = true;
        });
        // A wait that times out is recorded as a failure but does not stop the test. The loop
        // below then releases the FIFO every 10 ms until the open returns, so join does not hang.
        if (!test::eventually([&] { return done.load(); })) ADD_FAILURE() << "opening the pipe waits for a writer";
        while (!done) {
            sim::release_fifo_readers(*pipe);
            std::this_thread::sleep_for(10ms);
        }
        opener.join();
        ASSERT_TRUE(opened);
        ASSERT_FALSE(*opened) << static_cast<int>(mode);
        // Every mode must fail with cant_access_file instead of opening the pipe.
        EXPECT_EQ(opened->error().code, win_error::cant_access_file);
    }
}

TEST_F(FsTest, FilesAndFoldersMadeHereAreTheUsersAlone) {
    // The world's sandbox name is reused with "-named" appended, so this test gets its own folder,
    // which it removes at the end.
    const std::string sandbox = sim::with_world([](sim::World& w) { return w.sandbox; });
    test::reset_sim(R"({"sandbox": ")" + sandbox + R"(-named"})");
    put("C:\\Users\\user\\AppData\\Roaming\\app\\settings.json", "{}");
    ASSERT_TRUE(create_folder("C:\\Users\\user\\AppData\\Roaming\\app\\backups"));
    {
        auto log = open_file("C:\\Users\\user\\AppData\\Roaming\\app\\x.log", OpenMode::append);
        ASSERT_TRUE(log);
    }
    namespace fs = std::filesystem;
    // No group or others bit may be set on any folder or file the layer made, including the
    // C:\\Users ancestor that put created.
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    for (const char* path : {"C:\\Users", "C:\\Users\\user\\AppData\\Roaming\\app",
                             "C:\\Users\\user\\AppData\\Roaming\\app\\backups",
                             "C:\\Users\\user\\AppData\\Roaming\\app\\settings.json",
                             "C:\\Users\\user\\AppData\\Roaming\\app\\x.log"}) {
        auto linux = sim::sandbox_path(path);
        ASSERT_TRUE(linux) << path;
        EXPECT_EQ(fs::status(*linux).permissions() & others, fs::perms::none) << path;
    }
    // The error_code overload keeps a failed cleanup from throwing.
    std::error_code ec;
    fs::remove_all(sandbox + "-named", ec);
}

TEST_F(FsTest, WritesCarryTheSimulatedWallTimeAndLastWriteIsSettable) {
    // The manual clock holds the wall time fixed until the test advances it.
    test::reset_sim(R"({"clock":{"mode":"manual","wall":"2026-03-01T08:00:00Z"}})");
    put("C:\\t\\a.tmp", "x");
    EXPECT_EQ(sim::wall_text(file_metadata("C:\\t\\a.tmp")->last_write), "2026-03-01T08:00:00Z");
    sim::advance_clock(601s);
    // The stamp stays at write time while wall_now moves 601 s on.
    EXPECT_EQ(wall_now() - file_metadata("C:\\t\\a.tmp")->last_write, 601s);

    // A time before 1970 must round-trip through set_last_write_time and file_metadata. The
    // uppercase path shows the setter folds case like the other calls.
    auto before_1970 = sim::parse_wall_text("1969-07-20T20:17:40Z");
    ASSERT_TRUE(set_last_write_time("C:\\T\\A.TMP", *before_1970));
    EXPECT_EQ(sim::wall_text(file_metadata("C:\\t\\a.tmp")->last_write), "1969-07-20T20:17:40Z");
}

TEST_F(FsTest, OperationsRefusedAsOnWindows) {
    put("C:\\d\\file.txt", "x");
    put("C:\\d\\full\\inner.txt", "y");
    ASSERT_TRUE(create_folder("C:\\d\\empty"));
    struct Row {
        const char* what;
        // std::function lets lambdas that wrap different calls sit in one array.
        std::function<OsStatus()> op;
        std::uint32_t code;
    };
    const Row rows[] = {
        {"open a folder", [] { return status_of(open_file("C:\\d\\full", OpenMode::read)); },
         win_error::access_denied},
        {"create in a missing folder",
         [] { return status_of(open_file("C:\\d\\none\\x", OpenMode::write_truncate)); },
         win_error::path_not_found},
        {"create_new over a file",
         [] { return status_of(open_file("C:\\d\\FILE.txt", OpenMode::create_new)); },
         win_error::file_exists},
        {"create an existing folder", [] { return create_folder("C:\\d\\EMPTY"); },
         win_error::already_exists},
        {"folders through a file", [] { return create_folder_all("C:\\d\\file.txt\\x"); },
         win_error::already_exists},
        {"remove a folder as a file", [] { return remove_file("C:\\d\\empty"); }, win_error::access_denied},
        {"remove a full folder", [] { return remove_folder("C:\\d\\full"); }, win_error::dir_not_empty},
        {"rename onto a folder", [] { return rename_replace("C:\\d\\file.txt", "C:\\d\\empty"); },
         win_error::access_denied},
        {"rename a missing file", [] { return rename_replace("C:\\d\\none.txt", "C:\\d\\x.txt"); },
         win_error::file_not_found},
        {"list a file", [] { return status_of(list_folder("C:\\d\\file.txt")); }, win_error::directory},
    };
    for (const auto& r : rows) {
        auto s = r.op();
        ASSERT_FALSE(s) << r.what;
        EXPECT_EQ(s.error().code, r.code) << r.what << ": " << s.error().text();
    }
    // After every refusal the file still holds its first content, so even the rename onto a folder
    // left it in place.
    EXPECT_EQ(get("C:\\d\\file.txt"), "x");
}

TEST_F(FsTest, RenameReplacesTheTargetAtomically) {
    put("C:\\s\\settings.json", "old");
    put("C:\\s\\.settings.json.1-0.tmp", "new");
    // The target differs only in case from the existing file, so it replaces that file.
    ASSERT_TRUE(rename_replace("C:\\s\\.settings.json.1-0.tmp", "C:\\S\\SETTINGS.JSON"));
    EXPECT_EQ(get("C:\\s\\settings.json"), "new");
    // The replaced entry keeps its old spelling, not the one given to rename.
    EXPECT_EQ(*list_folder("C:\\s"), std::vector<std::string>{"settings.json"});
    // Renaming only the case of a name keeps one entry with the new spelling.
    ASSERT_TRUE(rename_replace("C:\\s\\settings.json", "C:\\s\\Settings.JSON"));
    EXPECT_EQ(*list_folder("C:\\s"), std::vector<std::string>{"Settings.JSON"});
}

TEST_F(FsTest, InjectedFaultsHitTheirOperationAndPathOnly) {
    put("C:\\f\\target.json", "old");
    struct Row {
        const char* fault;  // the fsFaults entry
        const char* step;   // which step of a temp-write-then-rename save fails
        std::uint32_t code;
    };
    // Fault paths use wildcards, mixed case and either separator, and still match the same file.
    // An entry with no code gives 5, as the create and rename rows show.
    const Row rows[] = {
        {R"({"path":"C:\\F\\.target.json.*.tmp","op":"create"})", "create", 5},
        {R"({"path":"c:/f/*.tmp","op":"write","code":112})", "write", 112},
        {R"({"path":"C:\\f\\*.tmp","op":"flush","code":1117})", "flush", 1117},
        {R"({"path":"C:\\f\\target.json","op":"rename"})", "rename", 5},
        {R"({"path":"C:\\f\\target.json","op":"lock"})", "rename", 32},
    };
    for (const auto& r : rows) {
        // Each row resets the world so that no fault or file from the row before carries over.
        test::reset_sim();
        put("C:\\f\\target.json", "old");
        auto patch = json::parse(std::string(R"({"fsFaults":[)") + r.fault + "]}");
        ASSERT_TRUE(patch && sim::patch_world(*patch)) << r.fault;
        std::string failed;
        std::uint32_t code = 0;
        // The temp name fits the ".target.json.*.tmp" pattern of the first row.
        const std::string tmp = "C:\\f\\.target.json.7-0.tmp";
        auto f = open_file(tmp, OpenMode::write_truncate);
        // The steps run in save order and stop at the first failure. Each comma expression records
        // the step name and its code together.
        if (!f) {
            failed = "create", code = f.error().code;
        } else if (auto w = write_file(*f, "new"); !w) {
            failed = "write", code = w.error().code;
        } else if (auto fl = flush_file(*f); !fl) {
            failed = "flush", code = fl.error().code;
        } else {
            close_file(*f);
            if (auto rn = rename_replace(tmp, "C:\\f\\target.json"); !rn)
                failed = "rename", code = rn.error().code;
        }
        EXPECT_EQ(failed, r.step) << r.fault;
        EXPECT_EQ(code, r.code) << r.fault;
        // Faults are cleared before the read-back so that they cannot affect get. The target must
        // still read "old" whichever step failed.
        sim::with_world([](sim::World& w) { w.fsFaults.clear(); });
        EXPECT_EQ(get("C:\\f\\target.json"), "old") << r.fault;
    }
}

TEST_F(FsTest, AFaultWithACountFailsThatManyTimes) {
    ASSERT_TRUE(
        sim::patch_world(*json::parse(R"({"fsFaults":[{"path":"C:\\x\\*","op":"open","times":2}]})")));
    // put must succeed here, so the two counted failures land on the two reads that follow, and
    // the third read opens.
    put("C:\\x\\a", "a");
    EXPECT_FALSE(open_file("C:\\x\\a", OpenMode::read));
    EXPECT_FALSE(open_file("C:\\x\\a", OpenMode::read));
    EXPECT_TRUE(open_file("C:\\x\\a", OpenMode::read));
}

TEST_F(FsTest, KnownFoldersExistAndCanBeMadeUnresolvable) {
    // Setting localAppData to null leaves that known folder with no path. The user name "ann"
    // becomes part of the roaming path.
    test::reset_sim(R"({"clock":{"mode":"manual"},"user":"ann","knownFolders":{"localAppData":null}})");
    auto roaming = known_folder_path(KnownFolder::roaming_app_data);
    ASSERT_TRUE(roaming);
    EXPECT_EQ(*roaming, "C:\\Users\\ann\\AppData\\Roaming");
    EXPECT_EQ(file_metadata(*roaming)->kind, FileKind::folder);
    auto local = known_folder_path(KnownFolder::local_app_data);
    ASSERT_FALSE(local);
    EXPECT_TRUE(local.error().not_found());
}

TEST_F(FsTest, WorldFilesAreCreatedAtReset) {
    // Naming drives "CD" adds drive D, so the world file is created on a drive that tests without
    // this setting lack. It is then found under any case.
    test::reset_sim(R"({"clock":{"mode":"manual"},"drives":"CD","files":{"D:\\Apps\\tool.exe":"MZ"}})");
    EXPECT_EQ(get("d:\\apps\\TOOL.EXE"), "MZ");
}

}  // namespace
}  // namespace corvane::platform
