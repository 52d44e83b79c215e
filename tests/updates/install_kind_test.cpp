// Portable or installed, and the removal of old download folders (never through a link).
#include "updates/install_kind.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/registry.h"
#include "store/store_world.h"

namespace corvane::updates {
namespace {

using platform::RegRoot;

class InstallKind : public test::StoreWorld {
protected:
    const std::string exe = "C:\\Program Files\\Tessaly\\Tessaly.exe";
    // Writes InstallLocation as a string value under kUninstallKey in the given root, replacing
    // any earlier value.
    static void set_location(RegRoot root, const std::string& text) {
        ASSERT_TRUE(platform::reg_set_value(root, kUninstallKey, "InstallLocation",
                                            platform::RegValue{platform::RegType::sz, text, 0, {}}));
    }
};

TEST_F(InstallKind, InstalledOnlyWhenAnUninstallLocationNamesTheFolder) {
    put_file(exe, "exe");
    // A missing key, an empty path and a bare file name with no parent folder all count as
    // portable.
    EXPECT_TRUE(portable_by_rule(exe)) << "no uninstall key";
    EXPECT_TRUE(portable_by_rule("")) << "no executable path";
    EXPECT_TRUE(portable_by_rule("Tessaly.exe")) << "no parent folder";
    // Quotes, letter case, forward slashes, a trailing separator and surrounding spaces are all
    // ignored when matching the location to the executable's folder.
    const char* matching[] = {"\"c:\\program files\\TESSALY\\\"", "C:/Program Files/Tessaly/", " C:\\Program Files\\Tessaly "};
    for (const char* location : matching) {
        set_location(RegRoot::current_user, location);
        EXPECT_FALSE(portable_by_rule(exe)) << location;
    }
    set_location(RegRoot::current_user, "C:\\Other");
    EXPECT_TRUE(portable_by_rule(exe));
    // The local-machine value matches even though the current-user value does not, so either root
    // is enough.
    set_location(RegRoot::local_machine, "C:\\Program Files\\Tessaly");
    EXPECT_FALSE(portable_by_rule(exe)) << "either root matching is enough";
    // A 1024-character value makes install_location return nullopt rather than a cut value.
    set_location(RegRoot::current_user, std::string(1024, 'x'));
    EXPECT_TRUE(install_location(RegRoot::current_user) == std::nullopt) << "does not fit the buffer";
    // A value of dword type in the matching root counts as no location at all.
    ASSERT_TRUE(platform::reg_set_value(RegRoot::local_machine, kUninstallKey, "InstallLocation",
                                        platform::RegValue{platform::RegType::dword, "", 1, {}}));
    EXPECT_TRUE(portable_by_rule(exe)) << "a value that is not a string counts as absent";
}

TEST_F(InstallKind, AMarkerBesideTheExecutableMakesItPortable) {
    set_location(RegRoot::current_user, "C:\\Program Files\\Tessaly");
    put_file(exe, "exe");
    EXPECT_FALSE(portable_by_rule(exe));
    // A "portable" folder or a ".portable" file beside the executable makes it portable even while
    // the uninstall location matches.
    ASSERT_TRUE(platform::create_folder("C:\\Program Files\\Tessaly\\portable").has_value());
    EXPECT_TRUE(portable_by_rule(exe));
    ASSERT_TRUE(platform::remove_folder("C:\\Program Files\\Tessaly\\portable").has_value());
    put_file("C:\\Program Files\\Tessaly\\.portable", "");
    EXPECT_TRUE(portable_by_rule(exe));
}

TEST(DownloadFolderName, SixteenLowerCaseHexDigits) {
    EXPECT_TRUE(is_download_folder_name("Tessaly-update-0123456789abcdef"));
    // The prefix is case-sensitive, and the suffix must be exactly 16 lower-case hex digits: upper
    // case, 15 or 17 digits, and a 'g' all fail.
    for (const char* name : {"Tessaly-update-0123456789ABCDEF", "Tessaly-update-0123456789abcde",
                             "Tessaly-update-0123456789abcdef0", "tessaly-update-0123456789abcdef",
                             "Tessaly-update-0123456789abcdeg"})
        EXPECT_FALSE(is_download_folder_name(name)) << name;
}

class Leftovers : public test::StoreWorld {
protected:
    void SetUp() override {
        StoreWorld::SetUp();
        use_clock(platform::sim::ClockMode::manual);
        temp = platform::temp_folder_path().value();
    }
    std::string temp;
    std::string folder(std::string_view name) { return temp + "\\" + std::string(name); }
    // The age is set after the file is written, because writing the file would reset the folder's
    // write time to now.
    void make(std::string_view name, std::chrono::hours age) {
        put_file(folder(name) + "\\Tessaly-1.0.0-setup-x64.exe", "x");
        ASSERT_TRUE(platform::set_last_write_time(folder(name), platform::wall_now() - age).has_value());
    }
    // Maps a simulated Windows path to its sandbox path, so std::filesystem can make real links
    // the code under test will meet.
    static std::string linux_path(const std::string& windows) { return platform::sim::sandbox_path(windows).value(); }
};

TEST_F(Leftovers, RemovesOnlyDownloadFoldersADayOldAndNeverFollowsLinks) {
    EXPECT_EQ(temp, "C:\\Users\\user\\AppData\\Local\\Temp");
    // Exactly 24 hours is old enough. The 23-hour folder, the upper-case name, the folder dated 2
    // hours in the future and the other prefix all stay.
    make("Tessaly-update-00000000000000a1", std::chrono::hours(24));
    make("Tessaly-update-00000000000000a2", std::chrono::hours(23));
    make("Tessaly-update-00000000000000A3", std::chrono::hours(48));
    make("Tessaly-update-00000000000000a4", std::chrono::hours(-2));
    make("Other-update-00000000000000a5aa", std::chrono::hours(48));
    // A folder of someone else's, reached through a link with a matching name and through a link inside
    // an old download folder: neither it nor its file may go.
    put_file("C:\\Keep\\precious.txt", "keep");
    // The b1 link has a matching name but points at C:\Keep; it must survive as a link, and its
    // target must stay untouched.
    std::filesystem::create_directory_symlink(linux_path("C:\\Keep"), linux_path(temp) + "/Tessaly-update-00000000000000b1");
    make("Tessaly-update-00000000000000c1", std::chrono::hours(30));
    std::filesystem::create_directory_symlink(linux_path("C:\\Keep"), linux_path(folder("Tessaly-update-00000000000000c1")) + "/inner");
    // The age is reset after the inner link is created, since adding it changes c1's write time.
    ASSERT_TRUE(platform::set_last_write_time(folder("Tessaly-update-00000000000000c1"), platform::wall_now() - std::chrono::hours(30)).has_value());

    // Only a1 and c1 are removed; c1 goes without anything being deleted through its inner link.
    EXPECT_EQ(remove_update_leftovers(), 2u);
    EXPECT_FALSE(exists(folder("Tessaly-update-00000000000000a1")));
    EXPECT_FALSE(exists(folder("Tessaly-update-00000000000000c1")));
    for (const char* stays : {"Tessaly-update-00000000000000a2", "Tessaly-update-00000000000000A3",
                              "Tessaly-update-00000000000000a4", "Other-update-00000000000000a5aa"})
        EXPECT_TRUE(exists(folder(stays))) << stays;
    EXPECT_TRUE(platform::link_metadata(folder("Tessaly-update-00000000000000b1")).has_value());
    EXPECT_EQ(read_all("C:\\Keep\\precious.txt"), "keep");
}

TEST_F(Leftovers, RemovingATreeRemovesLinksAsLinks) {
    put_file("C:\\Keep\\precious.txt", "keep");
    put_file(folder("d") + "\\sub\\a.bin", "a");
    // A directory link inside a subfolder and a file link at the top both go as links, and the
    // file they point to keeps its contents.
    std::filesystem::create_directory_symlink(linux_path("C:\\Keep"), linux_path(folder("d")) + "/sub/junction");
    std::filesystem::create_symlink(linux_path("C:\\Keep\\precious.txt"), linux_path(folder("d")) + "/file-link");
    EXPECT_TRUE(remove_folder_tree(folder("d")));
    EXPECT_FALSE(exists(folder("d")));
    EXPECT_EQ(read_all("C:\\Keep\\precious.txt"), "keep");
}

}  // namespace
}  // namespace corvane::updates
