/*
 * Tests the profile list export. build_profile_list takes the window and display profiles, each
 * with a name and hotkey, plus a given version text. serialize_profile_list renders that as JSON
 * indented by two spaces. export_profile_list writes the text to a user path after checking the
 * path, and the expected answers show that missing folders and relative paths are refused.
 */
#include "shell/profile_list.h"

#include <gtest/gtest.h>

#include "backup/backup_world.h"

namespace corvane::shell {
namespace {

using test::kDocs;

TEST(ProfileList, DocumentForm) {
    settings::Settings s = settings::default_settings();
    s.windowProfiles = {test::window_profile("Work", "Ctrl+Alt+1")};
    // The version text is passed in by the caller, so the expected output is fixed.
    const auto text = serialize_profile_list(build_profile_list(s, "1.14.0"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
              "{\n"
              "  \"format\": \"tessaly-profiles\",\n"
              "  \"version\": \"1.14.0\",\n"
              "  \"windowProfiles\": [\n"
              "    {\n"
              "      \"name\": \"Work\",\n"
              "      \"hotkey\": \"Ctrl+Alt+1\"\n"
              "    }\n"
              "  ],\n"
              "  \"displayProfiles\": []\n"
              "}");
}

TEST(ProfileList, EntriesInStoredOrderWithEscapes) {
    settings::Settings s = settings::default_settings();
    // The second name holds a quote, a backslash, a tab and a 0x01 control byte to check escaping.
    // The third name is non-ASCII and must pass through unescaped.
    s.windowProfiles = {test::window_profile("Zeta"), test::window_profile("a \"q\" \\ \t\x01"),
                        test::window_profile("仕事", "Ctrl+Alt+2")};
    s.displayProfiles = {test::display_profile("TV"), test::display_profile("Desk")};
    const ProfileList list = build_profile_list(s, "1.14.0");
    ASSERT_EQ(list.windowProfiles.size(), 3u);
    EXPECT_EQ(list.windowProfiles[0].hotkey, "");
    const auto text = serialize_profile_list(list);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find(R"("name": "a \"q\" \\ \t\u0001")"), std::string::npos) << *text;
    EXPECT_NE(text->find("\"name\": \"仕事\""), std::string::npos);
    EXPECT_LT(text->find("Zeta"), text->find("仕事"));
    EXPECT_LT(text->find("TV"), text->find("Desk"));
    // Display profiles have no hotkey of their own and are written with an empty one.
    EXPECT_NE(text->find("      \"name\": \"Desk\",\n      \"hotkey\": \"\"\n"), std::string::npos) << *text;

    // With default settings both arrays are empty and written inline as [].
    const auto empty = serialize_profile_list(build_profile_list(settings::default_settings(), "1.14.0"));
    EXPECT_NE(empty->find("\"windowProfiles\": [],\n  \"displayProfiles\": []\n}"), std::string::npos)
        << *empty;
}

class ProfileListExport : public test::BackupWorld {};

TEST_F(ProfileListExport, WritesAndReplacesTheFile) {
    store_settings([](settings::Settings& s) { s.windowProfiles = {test::window_profile("Work")}; });
    const std::string path = kDocs + "\\profiles.json";
    // The existing file is longer than the new text. Comparing the whole file shows it was
    // replaced rather than overwritten in place with a leftover tail.
    put_file(path, "an older and much longer list that must disappear entirely");
    ASSERT_TRUE(export_profile_list(*state, path).has_value());
    const auto expected = serialize_profile_list(
        build_profile_list(store::settings_snapshot(*state), std::string(store::app_version_text())));
    EXPECT_EQ(read_all(path), *expected);

    // A missing folder is reported and not created, and a file standing where the folder should be
    // gets the same error.
    EXPECT_EQ(export_profile_list(*state, kDocs + "\\missing\\p.json").error(),
              "The target folder does not exist");
    EXPECT_FALSE(exists(kDocs + "\\missing"));
    put_file(kDocs + "\\file", "x");
    EXPECT_EQ(export_profile_list(*state, kDocs + "\\file\\p.json").error(),
              "The target folder does not exist");
    EXPECT_EQ(export_profile_list(*state, "p.json").error(),
              "Path must be an absolute path on a local drive (e.g. C:\\...)");
}

}  // namespace
}  // namespace corvane::shell
