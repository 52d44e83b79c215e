/*
 * Checks how the settings file is stored and loaded. Writes go to a temporary file in the same
 * folder, which is then renamed over the target, and the tests inject faults into each step of
 * that sequence. Further tests cover leftover temporary files from interrupted runs, the pretty
 * JSON format and its round trip, the export size cap, read errors and repairs, names for damaged
 * files, and each outcome of the start-up load. Every test runs in a simulated file system from
 * StoreWorld, whose fault hooks make a chosen operation on a path or pattern fail.
 */
#include "store/settings_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/process.h"
#include "platform/sim/host_aids.h"
#include "store/logging.h"
#include "store/sanitize.h"
#include "store/settings_transfer.h"
#include "store/state.h"
#include "store/store_world.h"
#include "support/wait.h"

namespace corvane::store {
namespace {

using platform::sim::FsOp;
using namespace std::chrono_literals;

constexpr std::string_view kData = "C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane";
const std::string kSettings = std::string(kData) + "\\settings.json";

// A document whose pretty text (about 700 KB) is handed to the file in several pieces.
settings::Settings document_of_several_pieces() {
    // Two profiles of 500 entries each, with varied exe names, quoted titles and negative
    // coordinates. This makes the text large enough that the writer hands it over in more than one
    // piece.
    settings::Settings s = settings::default_settings();
    for (int p = 0; p < 2; ++p) {
        settings::WindowProfile profile = settings::default_window_profile();
        profile.name = "Profile " + std::to_string(p);
        for (int e = 0; e < 500; ++e) {
            settings::ProfileEntry entry = settings::default_profile_entry();
            entry.exe = "app" + std::to_string(e % 37) + ".exe";
            entry.title = "Document " + std::to_string(e) + " \xE2\x80\x94 \"Editor\"";
            entry.rect = {e, -e, 800 + e, 600};
            profile.entries.push_back(std::move(entry));
        }
        s.windowProfiles.push_back(std::move(profile));
    }
    return s;
}

class SettingsFileTest : public test::StoreWorld {
protected:
    // Only names ending in ".tmp" in the data folder count, which is where every atomic write puts
    // its temporary file.
    std::vector<std::string> temp_files() {
        std::vector<std::string> out;
        for (auto& n : names_in(kData)) {
            if (n.ends_with(".tmp")) out.push_back(n);
        }
        return out;
    }
};

TEST_F(SettingsFileTest, AtomicWriteReplacesTheTargetAndLeavesNoTemporaryFile) {
    // The second write must replace the first completely, and neither write may leave a temporary
    // file behind.
    ASSERT_TRUE(write_file_atomic(kSettings, "old").has_value());
    ASSERT_TRUE(write_file_atomic(kSettings, "new").has_value());
    EXPECT_EQ(read_all(kSettings), "new");
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(SettingsFileTest, TemporaryNameCarriesProcessIdAndCounter) {
    // Faults on both rename and remove of any temporary file leave each attempt's temporary file
    // in place, so its name can be inspected.
    add_fault("*.tmp", FsOp::rename);
    add_fault("*.tmp", FsOp::remove);  // as if the process died before cleaning up
    ASSERT_FALSE(write_file_atomic(kSettings, "a").has_value());
    ASSERT_FALSE(write_file_atomic(kSettings, "b").has_value());
    auto temps = temp_files();
    ASSERT_EQ(temps.size(), 2u);
    std::sort(temps.begin(), temps.end());
    // Both names share the process id prefix but must still differ, so the part after the dash
    // changes between writes in one process.
    const std::string prefix = ".settings.json." + std::to_string(platform::current_process_id()) + "-";
    for (const auto& t : temps)
        EXPECT_TRUE(t.starts_with(prefix)) << t;
    EXPECT_NE(temps[0], temps[1]);
}

TEST_F(SettingsFileTest, FaultAtEveryStepKeepsTheOldDocument) {
    struct Case {
        FsOp op;
        std::string path;
        std::string error_start;
    };
    // The pattern matches any temporary file the writer may create next to settings.json.
    const std::string temps = std::string(kData) + "\\.settings.json.*.tmp";
    // Faults on the temporary file report "Cannot write settings"; faults on the target itself
    // report "Cannot save settings". Each message must also carry the OS error text.
    const Case cases[] = {
        {FsOp::create, temps, "Cannot write settings: "},
        {FsOp::write, temps, "Cannot write settings: "},
        {FsOp::flush, temps, "Cannot write settings: "},
        {FsOp::rename, kSettings, "Cannot save settings: "},
        {FsOp::lock, kSettings, "Cannot save settings: "},
    };
    // A text given whole, and a settings document written into the file in pieces as it is made.
    const settings::Settings large = document_of_several_pieces();
    const std::function<Status()> writers[] = {
        [] { return write_file_atomic(kSettings, "{\"new\":true}"); },
        [&] { return write_settings_file(kSettings, large); },
    };
    // Each writer is tried against every fault. Faults are cleared first so the setup write of the
    // old document succeeds, and cleared again so the checks read the real file.
    for (const auto& write : writers) {
        for (const auto& c : cases) {
            clear_faults();
            ASSERT_TRUE(write_file_atomic(kSettings, "{\"old\":true}").has_value());
            add_fault(c.path, c.op, 5);
            auto result = write();
            ASSERT_FALSE(result.has_value()) << c.error_start;
            EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
            EXPECT_NE(result.error().find("(os error"), std::string::npos) << result.error();
            clear_faults();
            // Whatever step failed, the target still holds the old bytes and no temporary file is
            // left.
            EXPECT_EQ(read_all(kSettings), "{\"old\":true}") << c.error_start;
            EXPECT_TRUE(temp_files().empty()) << c.error_start;
        }
    }
}

TEST_F(SettingsFileTest, FolderThatCannotBeMadeIsReported) {
    // The "*" pattern makes every folder creation fail, so the missing "new" subfolder cannot be
    // made.
    add_fault("*", FsOp::create_folder, 5);
    const std::string target = std::string(kData) + "\\new\\x.json";
    auto result = write_file_atomic(target, "x");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("Cannot create settings folder: ")) << result.error();
    clear_faults();
    EXPECT_FALSE(exists(target));
}

TEST_F(SettingsFileTest, CrashBeforeTheRenameLeavesTheOldDocumentAndAStaleTemporaryFile) {
    ASSERT_TRUE(write_file_atomic(kSettings, "{\"old\":true}").has_value());
    // The process "dies" after the flush: the rename and the clean-up never happen.
    add_fault("*.tmp", FsOp::rename);
    add_fault("*.tmp", FsOp::remove);
    ASSERT_FALSE(write_file_atomic(kSettings, "{\"new\":true}").has_value());
    clear_faults();
    EXPECT_EQ(read_all(kSettings), "{\"old\":true}");
    const auto temps = temp_files();
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(read_all(join_path(kData, temps[0])), "{\"new\":true}");

    // The next start removes it once it is 600 s old, not before.
    EXPECT_EQ(remove_stale_temp_files_at_startup(kData), 0u);
    // Advancing the simulated clock by 600 s makes the temporary file exactly old enough to count
    // as stale.
    platform::sim::set_wall_clock(platform::wall_now() + std::chrono::seconds(600));
    EXPECT_EQ(remove_stale_temp_files_at_startup(kData), 1u);
    EXPECT_TRUE(temp_files().empty());
    EXPECT_EQ(read_all(kSettings), "{\"old\":true}");
}

TEST_F(SettingsFileTest, ReadersSeeOldOrNewNeverAMix) {
    // The two documents differ in size and content, so any mix of old and new bytes, or a
    // truncated file, matches neither.
    const std::string a = "{\"doc\":\"" + std::string(200'000, 'a') + "\"}";
    const std::string b = "{\"doc\":\"" + std::string(150'000, 'b') + "\"}";
    ASSERT_TRUE(write_file_atomic(kSettings, a).has_value());
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 60; ++i)
            ASSERT_TRUE(write_file_atomic(kSettings, i % 2 ? a : b).has_value());
        done = true;
    });
    int reads = 0;
    // The reader keeps reading until the writer finishes and has at least one successful read. A
    // missing file is skipped, but any text it does see must equal a or b exactly.
    while (!done || reads == 0) {
        const std::string seen = read_all(kSettings);
        if (seen == "<missing>") continue;  // a rename in progress on some systems; never a partial file
        EXPECT_TRUE(seen == a || seen == b) << seen.size();
        ++reads;
    }
    writer.join();
}

TEST_F(SettingsFileTest, InvalidTargetPaths) {
    // An empty path, a drive root, a path ending in "..", a path ending in a separator, and a bare
    // relative name are all rejected with the same message before any file is touched.
    for (std::string_view path : {"", "C:\\", "C:\\data\\..", "C:\\data\\", "settings.json"}) {
        auto result = write_file_atomic(path, "x");
        ASSERT_FALSE(result.has_value()) << path;
        EXPECT_EQ(result.error(), "Invalid settings path") << path;
    }
}

TEST_F(SettingsFileTest, SettingsFileRoundTripsAsPrettyJson) {
    settings::Settings s = settings::default_settings();
    s.language = "de";
    // The map is given "b" before "a", yet the text must list "a" first, so keys are written in
    // sorted order.
    s.monitorNames = {{"b", "Right"}, {"a", "Left"}};
    ASSERT_TRUE(write_settings_file(kSettings, s).has_value());
    const std::string text = read_all(kSettings);
    // Pretty output uses two-space indentation, starts with "version", has no trailing line feed
    // and omits windowLayouts.
    EXPECT_TRUE(text.starts_with("{\n  \"version\": ")) << text.substr(0, 40);
    EXPECT_FALSE(text.ends_with("\n"));
    EXPECT_EQ(text.find("windowLayouts"), std::string::npos);
    EXPECT_LT(text.find("\"a\": \"Left\""), text.find("\"b\": \"Right\""));
    auto back = read_settings_file(kSettings, kSettingsReadCap);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, s);
}

TEST_F(SettingsFileTest, ADocumentWrittenInPiecesIsItsWholeText) {
    // Repaired first, so that reading it back gives it unchanged.
    settings::Settings s = document_of_several_pieces();
    sanitize(s);
    ASSERT_TRUE(write_settings_file(kSettings, s).has_value());
    const std::string text = read_all(kSettings);
    // More than 600'000 bytes means the text went through the piecewise path, and the result must
    // equal the text made in one go.
    EXPECT_GT(text.size(), 600'000u);
    EXPECT_TRUE(text == settings::settings_to_pretty_json(s));
    EXPECT_TRUE(temp_files().empty());
    auto back = read_settings_file(kSettings, kSettingsReadCap);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, s);
}

// The export writes the bytes the save writes for the same settings, in pieces as the save does, up to
// its cap: a text of exactly the cap is exported, one byte more leaves the target as it was.
TEST_F(SettingsFileTest, TheExportWritesTheSavedTextUpToItsCap) {
    const std::string exported = "C:\\Users\\user\\Documents\\tessaly-settings.json";
    ASSERT_TRUE(platform::create_folder_all(parent_of(exported)).has_value());
    // lastSeenVersion is cleared to measure the text without padding, then refilled with 'v' so
    // the pretty text is exactly kSettingsTransferCap bytes. `over` adds one more byte.
    settings::Settings padded = document_of_several_pieces();
    // The pad is plain ASCII, written as it is: each byte of it is a byte of the text.
    padded.ui.lastSeenVersion.clear();
    const std::size_t unpadded = settings::settings_to_pretty_json(padded).size();
    ASSERT_LT(unpadded, kSettingsTransferCap);
    padded.ui.lastSeenVersion.assign(kSettingsTransferCap - unpadded, 'v');
    ASSERT_EQ(settings::settings_to_pretty_json(padded).size(), kSettingsTransferCap);
    settings::Settings over = padded;
    over.ui.lastSeenVersion += 'v';

    struct Row {
        const char* what;
        settings::Settings settings;
        bool fits;
    };
    const Row rows[] = {
        {"the defaults", settings::default_settings(), true},
        {"several pieces", document_of_several_pieces(), true},
        {"exactly the cap", padded, true},
        {"a byte over the cap", over, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // "before" is put back at the target on each row, so a refused export can be seen to leave
        // it untouched.
        put_file(exported, "before");
        ASSERT_TRUE(write_settings_file(kSettings, row.settings).has_value());
        auto state = create_app_state(kSettings, row.settings);
        auto result = export_settings(*state, exported);
        // Only the exported file may remain in its folder: no temporary file may survive, whether
        // the export succeeds or is refused.
        EXPECT_TRUE(names_in(parent_of(exported)) == std::vector<std::string>{"tessaly-settings.json"});
        if (!row.fits) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), "Settings are too large to export");
            EXPECT_EQ(read_all(exported), "before");
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error();
        const std::string text = read_all(exported);
        // A successful export must match, byte for byte, what write_settings_file saved for the
        // same settings.
        EXPECT_TRUE(text == read_all(kSettings)) << text.size();
    }
}

TEST_F(SettingsFileTest, ReadErrorsAndByteOrderMarks) {
    const std::string doc = settings::settings_to_json(settings::default_settings());
    // Two byte order marks before the document do not stop it from being read.
    put_file(kSettings, "\xEF\xBB\xBF\xEF\xBB\xBF" + doc);
    EXPECT_TRUE(read_settings_file(kSettings, kSettingsReadCap).has_value());

    struct Case {
        std::string content;
        std::size_t cap;
        std::string error_start;
    };
    // A cap equal to the document's size still reads it, while a cap one byte smaller reports "too
    // large". Bad encoding is reported even inside a key the reader does not know or in that key's
    // value. Text that is well encoded but not a valid document gets "Invalid settings file".
    const Case cases[] = {
        {doc, doc.size(), ""},
        {doc, doc.size() - 1, "Settings file is too large"},
        {"{\"language\": \"\xff\"}", kSettingsReadCap,
         "Cannot read settings file: stream did not contain valid UTF-8"},
        // Also where the reader only passes over the text: a key it does not know, and that key's value.
        {"{\"language\": \"de\", \"notAKey\": [\"\xc3\"]}", kSettingsReadCap,
         "Cannot read settings file: stream did not contain valid UTF-8"},
        {"{\"language\": \"de\", \"\xed\xa0\x80\": 1}", kSettingsReadCap,
         "Cannot read settings file: stream did not contain valid UTF-8"},
        // Valid text that is no document: the encoding is fine, the document is not.
        {"{\"language\": \"\xc3\xa9\",}", kSettingsReadCap, "Invalid settings file: "},
        {"{\"language\": ", kSettingsReadCap, "Invalid settings file: "},
    };
    for (const auto& c : cases) {
        put_file(kSettings, c.content);
        auto r = read_settings_file(kSettings, c.cap);
        if (c.error_start.empty()) {
            EXPECT_TRUE(r.has_value()) << r.error();
        } else {
            ASSERT_FALSE(r.has_value()) << c.error_start;
            EXPECT_TRUE(r.error().starts_with(c.error_start)) << r.error();
        }
    }
    // A folder whose name ends in .json is refused as not being a file.
    ASSERT_TRUE(platform::create_folder_all(std::string(kData) + "\\folder.json").has_value());
    EXPECT_EQ(
        read_settings_file(std::string(kData) + "\\folder.json", kSettingsReadCap).error(),
        "Settings path is not a file");
}

TEST_F(SettingsFileTest, WhatIsReadFromTheFileIsRepaired) {
    // Each field here is out of range or outdated, so both read paths must return repaired values
    // and agree with each other.
    put_file(kSettings, R"({"theme":"Dark","version":1,"confirmSecs":100000,"zoneLayouts":[]})");
    auto read = read_settings_file(kSettings, kSettingsReadCap);
    ASSERT_TRUE(read.has_value()) << read.error();
    StartupLoad load = load_settings_at_startup(kSettings);
    ASSERT_EQ(load.outcome, LoadOutcome::loaded);
    for (const settings::Settings* s : {&*read, &load.settings}) {
        EXPECT_EQ(s->theme, "system");
        EXPECT_EQ(s->version, 2u);
        EXPECT_NE(s->confirmSecs, 100000u);
        EXPECT_EQ(s->zoneLayouts, settings::default_zone_layouts());
    }
    EXPECT_EQ(load.settings, *read);
}

TEST_F(SettingsFileTest, DamagedFileNames) {
    put_file(kSettings, "x");
    // The first damaged copy is named ".bak".
    EXPECT_EQ(damaged_file_path(kSettings), kSettings + ".bak");
    put_file(kSettings + ".bak", "x");
    const std::string timed = kSettings + ".bak-1772352902";  // 2026-03-01T08:15:02Z
    // Once ".bak" exists, the name carries a seconds timestamp from the simulated clock, and a
    // counter is appended when that name is taken too.
    EXPECT_EQ(damaged_file_path(kSettings), timed);
    put_file(timed, "x");
    EXPECT_EQ(damaged_file_path(kSettings), timed + "-1");
    // With counters 1 to 99 all taken, the name falls back to ".bak", even though that file
    // already exists.
    for (int i = 1; i <= 99; ++i)
        put_file(timed + "-" + std::to_string(i), "x");
    EXPECT_EQ(damaged_file_path(kSettings), kSettings + ".bak");
}

TEST_F(SettingsFileTest, StaleTemporaryFiles) {
    const std::vector<std::string> stale = {".settings.json.12-3.tmp", ".a.b.json.4242-0.tmp"};
    // Each of these is kept for one reason: no leading dot, an empty or non-numeric process id, a
    // process id of 21 digits, an age of 599 s, or an empty base name. The folder whose name looks
    // like a temporary file is also kept.
    const std::vector<std::string> kept = {
        "settings.json.12-3.tmp",
        ".x.12-.tmp",
        ".x.1a-3.tmp",
        ".x.123456789012345678901-1.tmp",
        ".settings.json.99-9.tmp",  // young
        "..12-3.tmp",               // empty name
    };
    for (const auto& n : stale)
        put_file(join_path(kData, n), "t");
    for (const auto& n : kept)
        put_file(join_path(kData, n), "t");
    ASSERT_TRUE(platform::create_folder_all(join_path(kData, ".dir.1-1.tmp")).has_value());

    const auto now = platform::wall_now();
    // 600 s is old enough to be removed, and 599 s is not.
    for (const auto& n : stale)
        ASSERT_TRUE(platform::set_last_write_time(join_path(kData, n), now - 600s));
    for (const auto& n : kept) {
        const auto age = n == ".settings.json.99-9.tmp" ? 599s : 3600s;
        ASSERT_TRUE(platform::set_last_write_time(join_path(kData, n), now - age));
    }
    ASSERT_TRUE(platform::set_last_write_time(join_path(kData, ".dir.1-1.tmp"), now - 3600s));

    EXPECT_EQ(remove_stale_temp_files(kData), stale.size());
    for (const auto& n : stale)
        EXPECT_FALSE(exists(join_path(kData, n))) << n;
    for (const auto& n : kept)
        EXPECT_TRUE(exists(join_path(kData, n))) << n;
    EXPECT_TRUE(exists(join_path(kData, ".dir.1-1.tmp")));
    // A folder that does not exist yields a count of zero rather than an error.
    EXPECT_EQ(remove_stale_temp_files(std::string(kData) + "\\missing"), 0u);
}

TEST_F(SettingsFileTest, UtcNowIso) {
    EXPECT_EQ(utc_now_iso(), "2026-03-01T08:15:02Z");
    // A clock one second before the Unix epoch is shown as the epoch itself.
    platform::sim::set_wall_clock(*platform::sim::parse_wall_text("1969-12-31T23:59:59Z"));
    EXPECT_EQ(utc_now_iso(), "1970-01-01T00:00:00Z");
}

// ---- start-up load ---------------------------------------------------------------------------------

class StartupLoadTest : public SettingsFileTest {};

TEST_F(StartupLoadTest, MissingFileGivesDefaultsAndAFirstRunSave) {
    // A missing file gives defaults. finish_startup_settings then records the version given,
    // leaves onboardingDone false, and saves a file that reads back equal to the settings in
    // memory.
    StartupLoad load = load_settings_at_startup(kSettings);
    EXPECT_EQ(load.outcome, LoadOutcome::missing);
    EXPECT_EQ(load.settings, settings::default_settings());
    finish_startup_settings(load, kSettings, "1.14.0", false);
    EXPECT_FALSE(load.settings.onboardingDone);
    EXPECT_EQ(load.settings.ui.lastSeenVersion, "1.14.0");
    auto saved = read_settings_file(kSettings, kSettingsReadCap);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, load.settings);
}

TEST_F(StartupLoadTest, ReadableFileIsLoadedAndNotRewritten) {
    settings::Settings s = settings::default_settings();
    s.language = "fr";
    ASSERT_TRUE(write_settings_file(kSettings, s).has_value());
    const std::string before = read_all(kSettings);
    StartupLoad load = load_settings_at_startup(kSettings);
    EXPECT_EQ(load.outcome, LoadOutcome::loaded);
    EXPECT_EQ(load.settings.language, "fr");
    // Any save would fail on this rename fault, so unchanged bytes show that a readable file is
    // not rewritten, while onboardingDone still becomes true in memory.
    add_fault(kSettings, FsOp::rename);  // would show up as an error line if a write were tried
    finish_startup_settings(load, kSettings, "1.14.0", false);
    EXPECT_TRUE(load.settings.onboardingDone);
    EXPECT_EQ(read_all(kSettings), before);
}

TEST_F(StartupLoadTest, DamagedFilesAreMovedAside) {
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"not JSON", "{\"language\": "},
        {"not UTF-8", "{\"language\": \"\xff\"}"},
        {"too large", std::string(kSettingsReadCap + 1, ' ')},
    };
    for (const auto& c : cases) {
        (void)platform::remove_file(kSettings + ".bak");
        put_file(kSettings, c.content);
        StartupLoad load = load_settings_at_startup(kSettings);
        EXPECT_EQ(load.outcome, LoadOutcome::moved_aside) << c.what;
        EXPECT_EQ(load.moved_to, kSettings + ".bak") << c.what;
        EXPECT_TRUE(load.may_write) << c.what;
        // The damaged content is moved unchanged, may_write stays true, and
        // finish_startup_settings then saves a fresh file with onboardingDone false.
        EXPECT_EQ(read_all(kSettings + ".bak"), c.content) << c.what;
        finish_startup_settings(load, kSettings, "1.14.0", false);
        auto saved = read_settings_file(kSettings, kSettingsReadCap);
        ASSERT_TRUE(saved.has_value()) << c.what;
        EXPECT_FALSE(saved->onboardingDone) << c.what;
    }
}

TEST_F(StartupLoadTest, FolderNamedLikeTheFileIsMovedAside) {
    ASSERT_TRUE(platform::create_folder_all(kSettings).has_value());
    StartupLoad load = load_settings_at_startup(kSettings);
    EXPECT_EQ(load.outcome, LoadOutcome::moved_aside);
    EXPECT_EQ(load.error, "Settings path is not a file");
    // Whatever sits at the path is moved aside as it is, so ".bak" becomes a folder.
    EXPECT_EQ(platform::file_metadata(kSettings + ".bak")->kind, platform::FileKind::folder);
}

TEST_F(StartupLoadTest, APipeNamedLikeTheFileIsUnreadableAndNeverWaitedOn) {
    ASSERT_TRUE(platform::create_folder_all(kData).has_value());
    auto pipe = platform::sim::sandbox_path(kSettings);
    ASSERT_TRUE(pipe.has_value());
    ASSERT_TRUE(platform::sim::make_fifo(*pipe));
    std::atomic<bool> done = false;
    StartupLoad load;
    // The load runs on its own thread so a blocking open on the pipe cannot hang the test. If the
    // load does not finish in time, a failure is recorded.
    std::thread loader([&] {
        load = load_settings_at_startup(kSettings);
        done = true;
    });
    if (!test::eventually([&] { return done.load(); })) ADD_FAILURE() << "the start-up waits on the pipe";
    // The pipe's readers are released repeatedly, so the thread can finish and be joined even if
    // it did block.
    while (!done) {
        platform::sim::release_fifo_readers(*pipe);
        std::this_thread::sleep_for(10ms);
    }
    loader.join();
    EXPECT_EQ(load.outcome, LoadOutcome::moved_aside);
    EXPECT_EQ(load.error, "Settings path is not a file");
    // The pipe is moved aside as an "other" kind of entry, and a fresh, readable settings file is
    // written in its place.
    EXPECT_EQ(platform::file_metadata(kSettings + ".bak")->kind, platform::FileKind::other);
    finish_startup_settings(load, kSettings, "1.14.0", false);
    EXPECT_TRUE(read_settings_file(kSettings, kSettingsReadCap).has_value());
}

TEST_F(StartupLoadTest, LockedFileIsRetriedThenKeptAndNeverOverwritten) {
    settings::Settings s = settings::default_settings();
    s.language = "it";
    ASSERT_TRUE(write_settings_file(kSettings, s).has_value());
    const std::string before = read_all(kSettings);

    // Busy for three reads: the fourth succeeds.
    add_fault(kSettings, FsOp::lock, 32, 3);
    StartupLoad load = load_settings_at_startup(kSettings);
    EXPECT_EQ(load.outcome, LoadOutcome::loaded);
    EXPECT_EQ(load.settings.language, "it");

    // Busy for good: defaults in memory, the file untouched and protected from saves.
    add_fault(kSettings, FsOp::lock, 32);
    // With the lock never released, the load keeps defaults in memory, reports kept_busy, forbids
    // writing and does not move the file aside.
    load = load_settings_at_startup(kSettings);
    clear_faults();
    EXPECT_EQ(load.outcome, LoadOutcome::kept_busy);
    EXPECT_FALSE(load.may_write);
    EXPECT_TRUE(load.error.starts_with("Cannot read settings file: ")) << load.error;
    EXPECT_FALSE(exists(kSettings + ".bak"));
    // Even with its last argument set to true, finish_startup_settings leaves the busy file's
    // bytes unchanged.
    finish_startup_settings(load, kSettings, "1.14.0", true);
    EXPECT_EQ(read_all(kSettings), before);
}

TEST_F(StartupLoadTest, OtherStoresMoveTheirDamagedFilesAside) {
    const std::string store = join_path(kData, "snapshots.json");
    put_file(store, "{");
    // move_damaged_file returns the new ".bak" path and the original name no longer exists; when
    // the rename fails it returns no value.
    auto moved = move_damaged_file(store, "Invalid JSON at line 1");
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, join_path(kData, "snapshots.json.bak"));
    EXPECT_FALSE(exists(store));
    put_file(store, "{");
    add_fault(store, FsOp::rename);
    EXPECT_FALSE(move_damaged_file(store, "Invalid JSON").has_value());
}

TEST_F(StartupLoadTest, DamagedFileThatCannotBeMovedIsNotOverwritten) {
    put_file(kSettings, "{broken");
    // The rename fault keeps the damaged file from being moved aside, so may_write is false and
    // save_refusal reports a reason. finish_startup_settings must then leave "{broken" in place.
    add_fault(kSettings, FsOp::rename);
    StartupLoad load = load_settings_at_startup(kSettings);
    clear_faults();
    EXPECT_EQ(load.outcome, LoadOutcome::moved_aside);
    EXPECT_FALSE(load.may_write);
    EXPECT_TRUE(save_refusal(load).has_value());
    finish_startup_settings(load, kSettings, "1.14.0", false);
    EXPECT_EQ(read_all(kSettings), "{broken");
}

}  // namespace
}  // namespace corvane::store
