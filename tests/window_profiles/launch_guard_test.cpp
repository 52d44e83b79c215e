// Launches guarded by approvals on a simulated world: the program checks, the file hash, the argument
// splitting, the working folder, the start itself, and approving a program.
#include "window_profiles/launch_guard.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "json/reader.h"
#include "platform/desk_support.h"
#include "platform/fs.h"
#include "platform/sim_world.h"
#include "store/state.h"
#include "window_profiles/launch_approvals.h"

namespace corvane::window_profiles {
namespace {

using Args = std::vector<std::string>;

// The program every guarded launch here targets; its digest is taken with the result dereferenced,
// so the file has to exist in the loaded desk.
constexpr std::string_view kGuardEditor = "C:\\Apps\\Editor\\editor.exe";
// Created in SetUp; the approvals are loaded from this folder, and launch_approvals.json is read
// back from it to check that each change was written.
constexpr std::string_view kGuardData = "C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane";

// The arguments hold a quoted path with a space, so a correct split gives two arguments, not
// three; workingDir keeps whatever the default entry has.
settings::ProfileEntry editor_entry() {
    settings::ProfileEntry e = settings::default_profile_entry();
    e.exe = "editor.exe";
    e.exePath = std::string(kGuardEditor);
    e.launchIfMissing = true;
    e.launchArgs = R"(--open "C:\Work\a file.txt")";
    return e;
}

// The ASSERTs here only return from this helper, so a failed write does not by itself stop the
// calling test.
void write_guard_file(std::string_view path, std::string_view bytes) {
    auto f = platform::open_file(path, platform::OpenMode::write_truncate);
    ASSERT_TRUE(f);
    ASSERT_TRUE(platform::write_file(*f, bytes));
}

// Copies the simulated world's list of started programs, so each call is a snapshot and has to be
// taken again after a launch to see it.
std::vector<platform::sim::Launch> launches() {
    return platform::sim::with_world([](platform::sim::World& w) { return w.launches; });
}

class LaunchGuard : public test::SimTest {
protected:
    // The folders must exist before the approvals are loaded from the data folder; C:\Work is the
    // working folder later rows expect to find.
    void SetUp() override {
        test::load_desk("launchable_programs.json");
        ASSERT_TRUE(platform::create_folder_all(kGuardData));
        ASSERT_TRUE(platform::create_folder_all("C:\\Work"));
        load_launch_approvals(store, kGuardData);
    }
    // Writes an approval straight into the store under its lock, keyed by profile_key of Work,
    // with the entry's exact path, arguments and folder and the given digest; approvals added this
    // way pile up across calls.
    void approve(const settings::ProfileEntry& e, std::string sha) {
        auto lock = lock_launch_approvals(store);
        store.approvals[profile_key("Work")].push_back({e.exePath, e.launchArgs, e.workingDir, std::move(sha), "t"});
    }
    LaunchApprovalStore store;
};

// Backslashes stay literal unless they come before a quote: \" gives a quote, \\" gives one
// backslash and opens quoting. "" gives an empty argument, an unclosed quote runs to the end, and
// outside quotes tabs, no-break and ideographic spaces also separate.
TEST(LaunchArgs, SplitAsAStartedProgramWould) {
    struct Row {
        const char* text;
        Args args;
    };
    const Row rows[] = {
        {R"(--open "C:\My Files\a.txt" -v)", {"--open", R"(C:\My Files\a.txt)", "-v"}},
        {R"(say \"hi\")", {"say", R"("hi")"}},
        {R"(\\"quoted part\\")", {R"(\quoted part\)"}},
        {R"(C:\dir\ x)", {R"(C:\dir\)", "x"}},
        {R"("a\" b")", {R"(a" b)"}},
        {R"("unclosed  tail)", {"unclosed  tail"}},
        {R"(a "" b)", {"a", "", "b"}},
        {"  spaced\t\tout \u00A0nbsp\u3000ideo  ", {"spaced", "out", "nbsp", "ideo"}},
        {"\"inside\u00A0quotes\"", {"inside\u00A0quotes"}},
        {"", {}},
    };
    for (const Row& r : rows) EXPECT_EQ(split_launch_args(r.text), r.args) << r.text;

    // Seventy tokens a0 to a69; with the size equal to kMaxLaunchArgs and the last element a63,
    // the split keeps the first tokens up to the cap and drops the rest instead of failing.
    std::string seventy;
    for (int i = 0; i < 70; ++i) seventy += "a" + std::to_string(i) + " ";
    const Args first = split_launch_args(seventy);
    ASSERT_EQ(first.size(), kMaxLaunchArgs);
    EXPECT_EQ(first.back(), "a63");
}

TEST_F(LaunchGuard, ProgramChecksAndHashes) {
    struct Row {
        std::string exePath, workingDir, error;
    };
    // Each row breaks one check: no path, a name that is not .exe (a bare ".exe" counts too), a
    // relative program path, and an absolute program with a relative working folder, which gets
    // the same absolute-path message.
    const Row rows[] = {
        {"", "", "The program path of this window is unknown"},
        {"C:\\Apps\\Editor\\readme.txt", "", "The program must be an .exe file"},
        {"C:\\Apps\\Editor\\.exe", "", "The program must be an .exe file"},
        {"Apps\\editor.exe", "", "Path must be an absolute path"},
        {std::string(kGuardEditor), "Work", "Path must be an absolute path"},
    };
    for (const Row& r : rows) {
        settings::ProfileEntry e = editor_entry();
        e.exePath = r.exePath;
        e.workingDir = r.workingDir;
        auto checked = check_entry_program(e);
        ASSERT_FALSE(checked) << r.exePath;
        // Only the start of the message is compared, so a check may add detail after it.
        EXPECT_EQ(checked.error().substr(0, r.error.size()), r.error) << checked.error();
    }

    // The expected digest is fixed and written as 64 lower-case hex characters.
    write_guard_file("C:\\Apps\\abc.exe", "abc");
    EXPECT_EQ(hash_program_file("C:\\Apps\\abc.exe"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Large files are streamed in pieces: a file one byte over a piece hashes as the whole.
    write_guard_file("C:\\Apps\\big.exe", std::string(65537, 'x'));
    // 65537 is 65536 plus one, so the read takes a full piece and then a single byte; the expected
    // digest covers all 65537 bytes.
    EXPECT_EQ(hash_program_file("C:\\Apps\\big.exe"),
              "1abe08ebecf1c18cab71f6fe28aaddf20268f85bad78bb9a72f88ca47c874662");
    EXPECT_EQ(hash_program_file("C:\\Apps\\none.exe").error(), "The program does not exist");
    // A folder that exists gets its own message, separate from a missing path.
    EXPECT_EQ(hash_program_file("C:\\Apps\\Editor").error(), "The program path is not a file");
    // One byte over 2 GiB (a sparse file: nothing is read).
    auto real = platform::sim::sandbox_path("C:\\Apps\\huge.exe");
    // The simulated path is mapped to a real file so std::filesystem can grow it without writing
    // its bytes.
    ASSERT_TRUE(real);
    write_guard_file("C:\\Apps\\huge.exe", "");
    std::filesystem::resize_file(*real, kMaxProgramBytes + 1);
    EXPECT_EQ(hash_program_file("C:\\Apps\\huge.exe").error(), "The program file is too large");
    // Adds a fault so that opening abc.exe fails with OS error 5 while the file is still there.
    // This reaches the read failure rather than the missing-file case.
    ASSERT_TRUE(platform::sim::patch_world(*json::parse(R"({"fsFaults":[{"path":"C:\\Apps\\abc.exe","op":"open","code":5}]})")));
    // The message joins a fixed lead, the system's text for the code, and the code in parentheses.
    EXPECT_EQ(hash_program_file("C:\\Apps\\abc.exe").error(), "Cannot read the program: Access is denied. (os error 5)");
}

TEST_F(LaunchGuard, StartsOnlyWhatWasApprovedAsItWas) {
    const settings::ProfileEntry e = editor_entry();
    // The file's digest as it stands now becomes the approved one; a later write to the file no
    // longer matches it.
    const std::string sha = *hash_program_file(kGuardEditor);

    // With nothing approved the launch is refused, and the message names the entry's exe field.
    auto refused = launch_entry(store, "Work", e);
    EXPECT_EQ(refused.error(), "Launching editor.exe was not approved");
    approve(e, sha);
    // Arguments compare exactly; the path ignores ASCII case; the profile name its case and blanks.
    settings::ProfileEntry other_case = e;
    // Arguments that differ only in letter case count as a different launch.
    other_case.launchArgs = R"(--OPEN "C:\Work\a file.txt")";
    EXPECT_EQ(launch_entry(store, "Work", other_case).error(), "Launching editor.exe was not approved");
    settings::ProfileEntry upper_path = e;
    upper_path.exePath = "C:\\APPS\\EDITOR\\EDITOR.EXE";
    // Accepted: the upper-case path and the padded, lower-case profile name still find the
    // approval, and the launch is recorded.
    ASSERT_TRUE(launch_entry(store, "  work ", upper_path));

    // One launch in all: the two refusals started nothing.
    ASSERT_EQ(launches().size(), 1u);
    // Copied, since launches() returns a temporary vector on each call.
    const platform::sim::Launch started = launches()[0];
    // The quoted path with its space arrives as one argument, with its quotes removed.
    EXPECT_EQ(started.args, (Args{"--open", R"(C:\Work\a file.txt)"}));
    // No working folder approved: the program starts in its own folder.
    EXPECT_EQ(started.workingFolder, std::optional<std::string>("C:\\APPS\\EDITOR"));

    // An update of the file needs a new approval.
    write_guard_file(kGuardEditor, "MZ editor build 2");
    // A changed file gets its own message, different from the one for an unapproved launch.
    EXPECT_EQ(launch_entry(store, "Work", e).error(), "editor.exe changed since it was approved; approve it again");
    EXPECT_EQ(launches().size(), 1u);
}

TEST_F(LaunchGuard, TheApprovedWorkingFolderMustBeThere) {
    struct Row {
        std::string workingDir;
        std::string error;  // empty: started there
    };
    const Row rows[] = {
        {"C:\\Work", ""},
        {"C:\\Gone", "Cannot start editor.exe: its working folder does not exist"},
        {"C:\\Work\\readme.txt", "Cannot start editor.exe: its working folder is not a folder"},
    };
    // One digest serves every row, since only the working folder changes.
    const std::string sha = *hash_program_file(kGuardEditor);
    for (const Row& r : rows) {
        settings::ProfileEntry e = editor_entry();
        e.workingDir = r.workingDir;
        // Approvals pile up across rows. Each row's own approval matches its folder, so the
        // outcome rests on the folder check alone.
        approve(e, sha);
        // Counted first so that a refused row can show nothing was started.
        const std::size_t before = launches().size();
        auto started = launch_entry(store, "Work", e);
        if (r.error.empty()) {
            ASSERT_TRUE(started) << started.error();
            EXPECT_EQ(launches().back().workingFolder, std::optional<std::string>(r.workingDir));
        } else {
            ASSERT_FALSE(started);
            EXPECT_EQ(started.error(), r.error);
            EXPECT_EQ(launches().size(), before);
        }
    }
    // broken.exe is approved with its real digest, so the refusal comes from the start itself
    // failing with OS error 740. The message carries the exe name, the system text and the code.
    settings::ProfileEntry broken = editor_entry();
    broken.exe = "broken.exe";
    broken.exePath = "C:\\Apps\\Broken\\broken.exe";
    approve(broken, *hash_program_file(broken.exePath));
    EXPECT_EQ(launch_entry(store, "Work", broken).error(),
              "Cannot start broken.exe: The requested operation requires elevation. (os error 740)");
}

class ApproveLaunch : public LaunchGuard {
protected:
    // Adds a settings state with a Work profile holding the editor entry at index 0, kept in
    // settings.json in the data folder, for approve_profile_launch to look up.
    void SetUp() override {
        LaunchGuard::SetUp();
        settings::Settings s = settings::default_settings();
        settings::WindowProfile p = settings::default_window_profile();
        p.name = "Work";
        p.entries.push_back(editor_entry());
        s.windowProfiles.push_back(p);
        state = store::create_app_state(std::string(kGuardData) + "\\settings.json", s);
    }
    std::unique_ptr<store::AppState> state;
};

TEST_F(ApproveLaunch, ApprovingAgainReplacesAndTheStoreStaysBounded) {
    // " work" is trimmed and case-folded to find Work; the answer is the profile with the approval
    // filled in on entry 0.
    auto first = approve_profile_launch(*state, store, " work", 0);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->entries[0].launchApproved);
    EXPECT_EQ(first->entries[0].launchApproved->sha256, *hash_program_file(kGuardEditor));
    // Approving the same entry again replaces its approval, so the work list still holds one.
    ASSERT_TRUE(approve_profile_launch(*state, store, "Work", 0));
    EXPECT_EQ(store.approvals.at("work").size(), 1u);
    // Index 1 is past the single entry.
    EXPECT_EQ(approve_profile_launch(*state, store, "Work", 1).error(), "Invalid window index");
    EXPECT_EQ(approve_profile_launch(*state, store, "Play", 0).error(), "Window profile \"Play\" not found");

    // Reads at most 1 MiB of the approvals file; parsing it back equal to the store shows that
    // each approval was written through.
    auto text = platform::read_file_prefix(std::string(kGuardData) + "\\launch_approvals.json", 1 << 20);
    ASSERT_TRUE(text);
    auto doc = parse_launch_approvals(*text);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(*doc, store.approvals);

    // Full: the oldest approval of the profile holding the most goes (the later key on a tie).
    {
        // 2000 approvals are filled under the lock, 1000 per profile, and one more approval evicts
        // one. On the 1000-1000 tie, beta is the later key, so its oldest (0.exe) goes and 1.exe
        // becomes its front, while the total stays 2000.
        auto lock = lock_launch_approvals(store);
        store.approvals.clear();
        for (int i = 0; i < 1000; ++i) {
            store.approvals["alpha"].push_back({"C:\\A\\" + std::to_string(i) + ".exe", "", "", "", ""});
            store.approvals["beta"].push_back({"C:\\B\\" + std::to_string(i) + ".exe", "", "", "", ""});
        }
    }
    ASSERT_TRUE(approve_profile_launch(*state, store, "Work", 0));
    EXPECT_EQ(store.approvals.at("alpha").size(), 1000u);
    EXPECT_EQ(store.approvals.at("beta").size(), 999u);
    EXPECT_EQ(store.approvals.at("beta").front().exePath, "C:\\B\\1.exe");
    EXPECT_EQ(store.approvals.at("work").size(), 1u);
}

TEST_F(LaunchGuard, ARenameCarriesTheApprovalsAndAnEditKeepsOnlyThoseThatStillFit) {
    const settings::ProfileEntry e = editor_entry();
    // The digest "11" belongs to no file, yet moving and keeping approvals carry it along.
    approve(e, "11");
    {
        auto lock = lock_launch_approvals(store);
        // Play already has an approval of its own under its key.
        store.approvals["play"] = {{"C:\\P\\p.exe", "", "", "22", "t"}};
    }
    // Renamed onto a name that had approvals of its own: those go.
    move_launch_approvals(store, " Work", "Play");
    // The work key is gone and play holds only the moved approval; its own "22" was dropped.
    EXPECT_FALSE(store.approvals.contains("work"));
    ASSERT_EQ(store.approvals.at("play").size(), 1u);
    EXPECT_EQ(store.approvals.at("play")[0].sha256, "11");
    // A rename that changes only the letter case keeps them.
    move_launch_approvals(store, "Play", "PLAY");
    // Both names fold to the same key, so the list is not erased as the rename's target.
    EXPECT_EQ(store.approvals.at("play").size(), 1u);

    settings::WindowProfile edited = settings::default_window_profile();
    edited.name = "Play";
    edited.entries = {e};
    // The edited Play still has the approved entry unchanged, so its approval stays.
    keep_matching_approvals(store, edited);
    EXPECT_EQ(store.approvals.at("play").size(), 1u);
    edited.entries[0].launchArgs = "--other";
    keep_matching_approvals(store, edited);
    // Once the arguments change, no approval fits; the key stays, with an empty list.
    EXPECT_TRUE(store.approvals.at("play").empty());
    auto text = platform::read_file_prefix(std::string(kGuardData) + "\\launch_approvals.json", 1 << 20);
    ASSERT_TRUE(text);
    // The file again equals the store, so the trimming is written through.
    EXPECT_EQ(parse_launch_approvals(*text), store.approvals);
}

}  // namespace
}  // namespace corvane::window_profiles
