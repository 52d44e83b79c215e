/*
 * Checks that profile records (rectangles, saved monitors, entries and whole profiles) read from a
 * JSON object or a positional array, fill any field left out with its default, reject values of
 * the wrong type or range, and write back with a fixed key order. Most cases go through the
 * rewrite helpers from record_test_util.h, which read an input through a chosen reader path and
 * give back either the written text or an error. Other tests read one text through several paths
 * and compare the records. A launch approval is the one field the writer emits but no reader
 * takes.
 */
#include "settings/window_profile.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "record_test_util.h"

namespace corvane::settings {
namespace {

using test::Path;
using test::rewrite;
using test::RewriteCase;
using ::testing::HasSubstr;

// Every key an entry writes, in written order and with its default: titleMatch starts as "smart",
// showCmd as 1 and scale as 1.0. launchApproved is missing because it is written only when set.
constexpr std::string_view default_entry_text =
    R"({"enabled":true,"exe":"","exePath":"","className":"","title":"","titleMatch":"smart","titlePattern":"",)"
    R"("monitor":"","rect":{"x":0,"y":0,"w":0,"h":0},"rel":{"x":0.0,"y":0.0,"w":0.0,"h":0.0},)"
    R"("normalRect":{"x":0,"y":0,"w":0,"h":0},"showCmd":1,"placementFlags":0,"minimized":false,)"
    R"("maximized":false,"topmost":false,"zOrder":0,"scale":1.0,"ignoreIfMinimized":false,)"
    R"("launchIfMissing":false,"launchArgs":"","workingDir":""})";

// bindToTopology defaults to null and restoreZOrder to true; the other flags start false and
// fallback starts as "nearest".
constexpr std::string_view default_profile_text =
    R"({"name":"","createdAt":"","updatedAt":"","monitors":[],"entries":[],"fallback":"nearest",)"
    R"("bindToTopology":null,"autoApplyOnTopology":false,"hotkey":"","includeMinimized":false,)"
    R"("restoreZOrder":true,"launchMissing":false,"fingerprint":""})";

// A saved monitor's scale defaults to 0.0, unlike an entry's 1.0.
constexpr std::string_view default_saved_monitor_text =
    R"({"stableId":"","devicePath":"","edidName":"","gdiId":"","x":0,"y":0,"width":0,"height":0,"workX":0,)"
    R"("workY":0,"workWidth":0,"workHeight":0,"scale":0.0,"primary":false})";

// Positional arrays fill fields in declared order and leave the rest at their defaults: "[5,6]"
// sets x=5 and y=6 with w=h=0. A Rect takes at most 4 values and a SavedMonitor at most 14, so one
// more fails. Negative sizes are kept as given.
TEST(GeometryRecords, Cases) {
    // Rows ending in true must fail, and their text is error wording such as "expected i32".
    // Coordinates must be whole numbers written as integers: 1.5 fails and so does 1e3, and
    // 2147483648 (2^31) fails as one past the i32 maximum. RelRect takes integers as doubles, so 1
    // becomes 1.0, but null is not an f64.
    const RewriteCase cases[] = {
        {&rewrite<Rect>, "{}", R"({"x":0,"y":0,"w":0,"h":0})"},
        {&rewrite<Rect>, "[5,6]", R"({"x":5,"y":6,"w":0,"h":0})"},
        {&rewrite<Rect>, "[1,2,3,4,5]", "", true},
        {&rewrite<Rect>, R"({"w":-40,"h":-1})", R"({"x":0,"y":0,"w":-40,"h":-1})"},
        {&rewrite<Rect>, R"({"x":1.5})", "expected i32", true},
        {&rewrite<Rect>, R"({"x":1e3})", "expected i32", true},
        {&rewrite<Rect>, R"({"x":2147483648})", "expected i32", true},
        {&rewrite<Rect>, "null", "expected struct Rect", true},
        {&rewrite<RelRect>, "{}", R"({"x":0.0,"y":0.0,"w":0.0,"h":0.0})"},
        {&rewrite<RelRect>, R"({"w":1})", R"({"x":0.0,"y":0.0,"w":1.0,"h":0.0})"},
        {&rewrite<RelRect>, "[0.25,-0.5]", R"({"x":0.25,"y":-0.5,"w":0.0,"h":0.0})"},
        {&rewrite<RelRect>, R"({"w":null})", "expected f64", true},
        {&rewrite<RelRect>, R"("rel")", "expected struct RelRect", true},
        {&rewrite<SavedMonitor>, "{}", default_saved_monitor_text},
        {&rewrite<SavedMonitor>, R"(["A","B","C","D"])",
         R"({"stableId":"A","devicePath":"B","edidName":"C","gdiId":"D","x":0,"y":0,"width":0,"height":0,)"
         R"("workX":0,"workY":0,"workWidth":0,"workHeight":0,"scale":0.0,"primary":false})"},
        {&rewrite<SavedMonitor>, R"(["A","B","C","D",1,2,3,4,5,6,7,8,1.25,true])",
         R"({"stableId":"A","devicePath":"B","edidName":"C","gdiId":"D","x":1,"y":2,"width":3,"height":4,)"
         R"("workX":5,"workY":6,"workWidth":7,"workHeight":8,"scale":1.25,"primary":true})"},
        {&rewrite<SavedMonitor>, R"(["A","B","C","D",1,2,3,4,5,6,7,8,1.25,true,0])", "", true},
        {&rewrite<SavedMonitor>, R"({"gdiId":null})", "expected a string", true},
        {&rewrite<SavedMonitor>, R"({"primary":0})", "expected a boolean", true},
        {&rewrite<SavedMonitor>, R"({"scale":"1"})", "expected f64", true},
        {&rewrite<SavedMonitor>, "7", "expected struct SavedMonitor", true},
    };
    for (const RewriteCase& c : cases)
        test::check_rewrite(c);
}

// Doubles are always written with a fraction, so 0.0 and 1.0 stay apart from integer text.
// Negative coordinates are written with their sign.
TEST(GeometryRecords, WrittenTexts) {
    EXPECT_EQ(to_compact_json(Rect{1, 2, 3, 4}), R"({"x":1,"y":2,"w":3,"h":4})");
    EXPECT_EQ(to_compact_json(Rect{-5, 6, 7, 8}), R"({"x":-5,"y":6,"w":7,"h":8})");
    EXPECT_EQ(to_compact_json(RelRect{0.5, 0.0, 1.0, 0.25}), R"({"x":0.5,"y":0.0,"w":1.0,"h":0.25})");
    EXPECT_EQ(to_compact_json(SavedMonitor{}), default_saved_monitor_text);
}

// An empty array reads as a default entry, like "{}". A positional profile takes 13 values in
// written order and fails at a 14th. bindToTopology accepts a string or null, but no other kind of
// value.
TEST(WindowProfileRecords, Cases) {
    // Entry counters are u32, so -1, 1.5, the string "3" and 4294967296 (2^32, one past the
    // maximum) are all rejected. A null nested rect fails inside a profile, with the full
    // serde-style message.
    const RewriteCase cases[] = {
        {&rewrite<ProfileEntry>, "{}", default_entry_text},
        {&rewrite<ProfileEntry>, "[]", default_entry_text},
        {&rewrite<WindowProfile>, "{}", default_profile_text},
        {&rewrite<WindowProfile>, R"({"bindToTopology":null})", default_profile_text},
        {&rewrite<WindowProfile>, R"({"bindToTopology":5})", "expected a string", true},
        {&rewrite<WindowProfile>, R"({"entries":null})", "expected a sequence", true},
        {&rewrite<WindowProfile>, R"({"monitors":{}})", "expected a sequence", true},
        {&rewrite<WindowProfile>, R"(["Desk"])",
         R"({"name":"Desk","createdAt":"","updatedAt":"","monitors":[],"entries":[],"fallback":"nearest",)"
         R"("bindToTopology":null,"autoApplyOnTopology":false,"hotkey":"","includeMinimized":false,)"
         R"("restoreZOrder":true,"launchMissing":false,"fingerprint":""})"},
        {&rewrite<WindowProfile>,
         R"(["n","c","u",[],[],"primary","00ff00ff00ff00ff",true,"Ctrl+1",true,false,true,"x"])",
         R"({"name":"n","createdAt":"c","updatedAt":"u","monitors":[],"entries":[],"fallback":"primary",)"
         R"("bindToTopology":"00ff00ff00ff00ff","autoApplyOnTopology":true,"hotkey":"Ctrl+1","includeMinimized":true,)"
         R"("restoreZOrder":false,"launchMissing":true,"fingerprint":"x"})"},
        {&rewrite<WindowProfile>, R"(["n","c","u",[],[],"primary",null,true,"",true,false,true,"x",0])", "",
         true},
        // A fingerprint that does not fit the monitors is the repair's business.
        {&rewrite<WindowProfile>, R"({"monitors":[["M1"]],"fingerprint":"not-it"})",
         R"({"name":"","createdAt":"","updatedAt":"","monitors":[)"
         R"({"stableId":"M1","devicePath":"","edidName":"","gdiId":"","x":0,"y":0,"width":0,"height":0,)"
         R"("workX":0,"workY":0,"workWidth":0,"workHeight":0,"scale":0.0,"primary":false}],"entries":[],)"
         R"("fallback":"nearest","bindToTopology":null,"autoApplyOnTopology":false,"hotkey":"",)"
         R"("includeMinimized":false,"restoreZOrder":true,"launchMissing":false,"fingerprint":"not-it"})"},
        {&rewrite<WindowProfile>, R"({"entries":[{"rect":null}]})",
         "invalid type: null, expected struct Rect", true},
        {&rewrite<ProfileEntry>, R"({"zOrder":-1})", "expected u32", true},
        {&rewrite<ProfileEntry>, R"({"showCmd":1.5})", "expected u32", true},
        {&rewrite<ProfileEntry>, R"({"placementFlags":4294967296})", "expected u32", true},
        {&rewrite<ProfileEntry>, R"({"zOrder":"3"})", "expected u32", true},
        {&rewrite<ProfileEntry>, R"("entry")", "expected struct ProfileEntry", true},
        {&rewrite<WindowProfile>, "false", "expected struct WindowProfile", true},
    };
    for (const RewriteCase& c : cases)
        test::check_rewrite(c);
}

// The texts held as shared texts (settings/shared_text.h) each read and write back whatever string they
// were given.
TEST(WindowProfileRecords, SharedTextsReadAndWriteBackAnyString) {
    // As the writer writes them, escapes included.
    const std::string_view texts[] = {"",         "smart",      "ignore",  "contains",
                                      "exact",    "regex",      "Smart",   "smart ",
                                      R"(\u0000)", R"(a\"b\\c\t)", "\xC3\xA9t\xC3\xA9", R"(C:\\Program Files\\App)"};
    // Each of these seven fields is a shared text, and every sample must survive in each of them.
    for (const std::string_view field :
         {"exePath", "className", "titleMatch", "titlePattern", "monitor", "launchArgs", "workingDir"}) {
        for (const std::string_view text : texts) {
            // Doubled braces are literal in fmt, so the input holds one key, e.g.
            // {"exePath":"smart"}. The samples are already JSON-escaped, so the writer must give
            // back exactly the same escapes.
            const std::string input = fmt::format(R"({{"{}":"{}"}})", field, text);
            auto e = test::read_with<ProfileEntry>(Path::text, input);
            ASSERT_TRUE(e) << e.error();
            const std::string written = to_compact_json(*e);
            // The compact form separates key and value with ":" and the pretty form with ": ", so
            // each form is searched with its own pattern.
            EXPECT_THAT(written, HasSubstr(fmt::format(R"("{}":"{}")", field, text))) << input;
            const std::string pretty = to_pretty_json(*e);
            EXPECT_THAT(pretty, HasSubstr(fmt::format(R"("{}": "{}")", field, text))) << input;
            // The written text must read back equal to the first read through all three reader
            // paths.
            for (Path p : {Path::text, Path::text_general, Path::value}) {
                auto back = test::read_with<ProfileEntry>(p, written);
                ASSERT_TRUE(back) << back.error();
                EXPECT_EQ(*back, *e) << input;
            }
        }
        // The text path rejects a number and the value path rejects null, and both use the same
        // wording.
        EXPECT_THAT(test::rewrite<ProfileEntry>(Path::text, fmt::format(R"({{"{}":7}})", field)),
                    HasSubstr("expected a string"));
        EXPECT_THAT(test::rewrite<ProfileEntry>(Path::value, fmt::format(R"({{"{}":null}})", field)),
                    HasSubstr("expected a string"));
    }
}

// Type is the only check: an unknown titleMatch word is kept verbatim, and the integer 2 is taken
// as a scale of 2.0.
TEST(WindowProfileRecords, ValuesOfTheRightTypeAreNeverRejected) {
    for (Path p : {Path::text, Path::value}) {
        auto e = test::read_with<ProfileEntry>(p, R"({"titleMatch":"whatever","exe":"","scale":2})");
        ASSERT_TRUE(e) << e.error();
        EXPECT_EQ(e->titleMatch, "whatever");
        EXPECT_EQ(e->scale, 2.0);
    }
}

TEST(WindowProfileRecords, PositionalEntryHas22PlacesAndNoneForTheApproval) {
    // The 22 places follow the written key order, so normalRect is the eleventh value, zOrder the
    // seventeenth and workingDir the last.
    std::string array = R"([false,"a.exe","C:\\a.exe","Cls","T","exact","P","M",[1,2,3,4],[0.5,0.5,0.5,0.5],)"
                        R"([5,6,7,8],3,2,true,true,true,9,1.5,true,true,"-x","C:\\"])";
    for (Path p : {Path::text, Path::value}) {
        auto e = test::read_with<ProfileEntry>(p, array);
        ASSERT_TRUE(e) << e.error();
        EXPECT_FALSE(e->enabled);
        EXPECT_EQ(e->normalRect, (Rect{5, 6, 7, 8}));
        EXPECT_EQ(e->zOrder, 9u);
        EXPECT_EQ(e->workingDir, "C:\\");
        // No place maps to the approval, so it stays empty.
        EXPECT_FALSE(e->launchApproved);
    }
    // Swapping the closing ']' for ',' and appending an approval object makes a 23rd place, and
    // both paths reject that.
    array.back() = ',';
    array += R"({"exePath":"C:\\a.exe","args":"","workingDir":"","sha256":"00","approvedAt":"x"}])";
    EXPECT_FALSE(test::read_with<ProfileEntry>(Path::text, array));
    EXPECT_FALSE(test::read_with<ProfileEntry>(Path::value, array));
}

TEST(WindowProfileRecords, NoReaderGrantsALaunchApproval) {
    const std::string approved =
        R"({"exe":"a.exe","launchApproved":{"exePath":"C:\\a.exe","args":"","workingDir":"","sha256":"ab",)"
        R"("approvedAt":"2024-03-09T17:05:42Z"},"launchIfMissing":true})";
    const std::string plain = R"({"exe":"a.exe","launchIfMissing":true})";
    // Whether the approval is there or not, both reads give equal entries. The key is read past
    // and dropped, so the rewritten text has no such key.
    for (Path p : {Path::text, Path::value}) {
        auto with = test::read_with<ProfileEntry>(p, approved);
        auto without = test::read_with<ProfileEntry>(p, plain);
        ASSERT_TRUE(with && without);
        EXPECT_EQ(*with, *without);
        EXPECT_FALSE(with->launchApproved);
        EXPECT_THAT(to_compact_json(*with), Not(HasSubstr("launchApproved")));
        // Even a malformed approval is only skipped.
        auto junk = test::read_with<ProfileEntry>(p, R"({"launchApproved":[1,{"x":null}]})");
        // Its contents are never checked, so any well-formed value is passed over.
        EXPECT_TRUE(junk);
    }
    // Skipping still needs well-formed JSON.
    EXPECT_FALSE(test::read_with<ProfileEntry>(Path::text, R"({"launchApproved":{"a":}})"));
}

// A set approval is written after workingDir as the entry's last key, with its fields in the order
// exePath, args, workingDir, sha256 and approvedAt.
TEST(WindowProfileRecords, AnApprovalIsWrittenLastWithItsFiveKeys) {
    ProfileEntry e = default_profile_entry();
    e.exe = "a.exe";
    e.launchApproved = LaunchApproval{"C:\\a.exe", "-x", "C:\\w", "abcd", "2024-03-09T17:05:42Z"};
    const std::string text = to_compact_json(e);
    EXPECT_THAT(text, ::testing::EndsWith(
                          R"("workingDir":"","launchApproved":{"exePath":"C:\\a.exe","args":"-x",)"
                          R"("workingDir":"C:\\w","sha256":"abcd","approvedAt":"2024-03-09T17:05:42Z"}})"));
    // The pretty form leaves it out when absent and keeps it last when present, like the compact form.
    EXPECT_THAT(to_pretty_json(default_profile_entry()), Not(HasSubstr("launchApproved")));
    // The pretty form puts each key on its own line, indented by two spaces, so the approval
    // follows workingDir on the next line.
    EXPECT_THAT(to_pretty_json(e), HasSubstr("\"workingDir\": \"\",\n  \"launchApproved\": {"));
}

TEST(WindowProfileRecords, WrittenProfilesReadBackEqual) {
    WindowProfile p = default_window_profile();
    p.name = "Desk";
    p.createdAt = "2024-03-09T17:05:42Z";
    p.bindToTopology = "0123456789abcdef";
    p.monitors.push_back(SavedMonitor{"MON1", "\\\\?\\DISPLAY#1", "Dell", "\\\\.\\DISPLAY1", -1920, 0, 1920,
                                      1080, -1920, 0, 1920, 1040, 1.25, true});
    ProfileEntry e = default_profile_entry();
    e.exe = "notepad.exe";
    e.title = "Untitled – Notepad";
    e.rel = RelRect{0.1, 0.2, 0.5, 0.6};
    e.scale = 1.5;
    p.entries = {e, e};
    // One full profile and one default profile are written as a list, so nested monitors and
    // entries are checked on both paths. The same entry appears twice to show that repeats are
    // kept.
    const std::string list = to_compact_json(std::vector<WindowProfile>{p, default_window_profile()});
    for (Path path : {Path::text, Path::value}) {
        auto back = test::read_with<std::vector<WindowProfile>>(path, list);
        ASSERT_TRUE(back) << back.error();
        ASSERT_EQ(back->size(), 2u);
        EXPECT_EQ((*back)[0], p);
        EXPECT_EQ((*back)[1], default_window_profile());
    }
    // A non-finite scale is written as null, which neither reader takes back.
    p.entries[0].scale = std::numeric_limits<double>::quiet_NaN();
    // The null is not an f64 to either reader, so the whole profile fails to read rather than only
    // its scale.
    const std::string one = to_compact_json(p);
    EXPECT_THAT(one, HasSubstr(R"("scale":null)"));
    EXPECT_FALSE(test::read_with<WindowProfile>(Path::text, one));
    EXPECT_FALSE(test::read_with<WindowProfile>(Path::value, one));
}

}  // namespace
}  // namespace corvane::settings
