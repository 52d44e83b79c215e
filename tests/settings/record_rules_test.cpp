// The rules every record shares, shown on small records and on the settings document.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "record_test_util.h"
#include "settings/settings.h"

namespace corvane::settings {
namespace {

using test::Path;
using test::rewrite;
using test::RewriteCase;
using ::testing::HasSubstr;

// TitleButtons as written with every key at its default.
constexpr std::string_view default_title_buttons_text =
    R"({"enabled":false,"buttons":["moveNextMonitor","toggleTopmost","maximizeSpan"],"exclude":[],"size":20})";

TEST(RecordRules, KeysDuplicatesAndSkippedValues) {
    const RewriteCase cases[] = {
        // A repeated key fails when it is met, before its value is read.
        {&rewrite<Settings>, R"({"version":2,"version":2})", "duplicate field `version` at line 1 column",
         true, true},
        {&rewrite<Settings>, R"({"theme":"dark","theme":5})", "duplicate field `theme`", true, true},
        {&rewrite<SnapSettings>, R"({"gap":1,"other":0,"gap":1})", "duplicate field `gap`", true, true},
        // Keys match byte for byte; other spellings are keys outside the record.
        {&rewrite<SnapSettings>, R"({"Gap":5})", R"({"gap":0})"},
        {&rewrite<SnapSettings>, R"({"gap ":5})", R"({"gap":0})"},
        // An escaped key is the key it spells.
        {&rewrite<SnapSettings>, R"({"\u0067ap":5})", R"({"gap":5})"},
        {&rewrite<SnapSettings>, R"({"\u0067ap":5,"gap":6})", "duplicate field `gap`", true, true},
        // Values of keys outside the record are skipped whatever their depth, but must be well-formed.
        {&rewrite<SnapSettings>, R"({"x":[[[{"a":[1,{"b":null,"c":"\u00e9"}]}]]],"gap":3})", R"({"gap":3})"},
        {&rewrite<SnapSettings>, R"({"x":[1,],"gap":3})", "trailing comma", true, true},
        {&rewrite<SnapSettings>, R"({"x":tru,"gap":3})", "expected ident", true, true},
        // Keys in any order are the same keys.
        {&rewrite<TitleButtons>,
         R"({"size":20,"exclude":[],"buttons":["moveNextMonitor","toggleTopmost","maximizeSpan"],"enabled":false})",
         default_title_buttons_text},
        {&rewrite<TitleButtons>, R"({"size":20,"enabled":false,"size":21})", "duplicate field `size`", true, true},
        // Unknown keys are dropped on rewrite; absent keys are written at their defaults.
        {&rewrite<TitleButtons>, R"({"extra":{"deep":[1]},"size":20})", default_title_buttons_text},
    };
    // Each case is rewritten and compared with its expected text or error.
    for (const RewriteCase& c : cases)
        test::check_rewrite(c);
}

// A value nested 300 arrays deep under an unknown key is skipped and reading goes on: the gap
// after it is still read as 4.
TEST(RecordRules, SkippedValuesHaveNoDepthLimit) {
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    auto r = json::read_document<SnapSettings>(R"({"x":)" + deep + R"(,"gap":4})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->gap, 4u);
}

// Integer fields take only integer literals in range: 7.0 and 7e0 are floating, -0 reads as
// floating, 4294967296 is one past u32, 18446744073709551615 fits u64 and one more fails, and 256
// is past u8. Strings and null are rejected, not converted.
TEST(RecordRules, IntegerWords) {
    const RewriteCase cases[] = {
        {&rewrite<SnapSettings>, R"({"gap":7})", R"({"gap":7})"},
        {&rewrite<SnapSettings>, R"({"gap":4294967295})", R"({"gap":4294967295})"},
        {&rewrite<SnapSettings>, R"({"gap":7.0})", "floating point `7.0`, expected u32", true},
        {&rewrite<SnapSettings>, R"({"gap":7e0})", "expected u32", true},
        {&rewrite<SnapSettings>, R"({"gap":-1})", "invalid value: integer `-1`, expected u32", true},
        {&rewrite<SnapSettings>, R"({"gap":-0})", "floating point `-0.0`, expected u32", true},
        {&rewrite<SnapSettings>, R"({"gap":4294967296})", "invalid value: integer `4294967296`", true},
        {&rewrite<SnapSettings>, R"({"gap":"7"})", R"(string "7", expected u32)", true},
        {&rewrite<SnapSettings>, R"({"gap":null})", "null, expected u32", true},
        {&rewrite<Rect>, R"({"x":-2147483648})", R"({"x":-2147483648,"y":0,"w":0,"h":0})"},
        {&rewrite<Rect>, R"({"x":2147483648})", "expected i32", true},
        {&rewrite<AiSettings>, R"({"monthlyTokenWarn":18446744073709551615})",
         R"({"enabled":false,"provider":"anthropic","model":"","imageProvider":"none","sendTitles":false,)"
         R"("effort":"medium","monthlyTokenWarn":18446744073709551615})"},
        {&rewrite<AiSettings>, R"({"monthlyTokenWarn":18446744073709551616})", "expected u64", true},
        {&rewrite<Condition>, R"({"days":[256]})", "expected u8", true},
    };
    for (const RewriteCase& c : cases)
        test::check_rewrite(c);
}

// 1 is written as 1.0, 1e16 and 0.000001 in exponent form while 0.00001 and 12.5 stay plain,
// 1e-400 becomes 0.0, -0 keeps its sign, and 1e400 is an error.
TEST(RecordRules, FloatingNumbers) {
    const RewriteCase cases[] = {
        {&rewrite<FocusFade>, R"({"opacity":1})", R"({"enabled":false,"opacity":1.0})"},
        {&rewrite<FocusFade>, R"({"opacity":0.1})", R"({"enabled":false,"opacity":0.1})"},
        {&rewrite<FocusFade>, R"({"opacity":1e16})", R"({"enabled":false,"opacity":1e+16})"},
        {&rewrite<FocusFade>, R"({"opacity":0.000001})", R"({"enabled":false,"opacity":1e-6})"},
        {&rewrite<FocusFade>, R"({"opacity":0.00001})", R"({"enabled":false,"opacity":0.00001})"},
        {&rewrite<FocusFade>, R"({"opacity":12.5})", R"({"enabled":false,"opacity":12.5})"},
        {&rewrite<FocusFade>, R"({"opacity":2.5e300})", R"({"enabled":false,"opacity":2.5e+300})"},
        {&rewrite<FocusFade>, R"({"opacity":5e-324})", R"({"enabled":false,"opacity":5e-324})"},
        {&rewrite<FocusFade>, R"({"opacity":1e-400})", R"({"enabled":false,"opacity":0.0})"},
        {&rewrite<FocusFade>, R"({"opacity":-0})", R"({"enabled":false,"opacity":-0.0})"},
        {&rewrite<FocusFade>, R"({"opacity":1e400})", "error", true, true},
        {&rewrite<FocusFade>, R"({"opacity":"0.5"})", "expected f64", true},
        {&rewrite<FocusFade>, R"({"opacity":null})", "expected f64", true},
    };
    for (const RewriteCase& c : cases)
        test::check_rewrite(c);
}

// NaN and both infinities are written as null, and null is rejected for a floating field, so a
// non-finite value does not survive writing and reading.
TEST(RecordRules, NonFiniteFloatsAreWrittenAsNullAndNotReadBack) {
    for (double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        const std::string text = to_compact_json(FocusFade{true, bad});
        EXPECT_EQ(text, R"({"enabled":true,"opacity":null})");
        EXPECT_FALSE(json::read_document<FocusFade>(text));
        // RelRect writes its non-finite field as null too, beside finite ones.
        RelRect rel{0.5, bad, 1.0, 1.0};
        EXPECT_EQ(to_compact_json(rel), R"({"x":0.5,"y":null,"w":1.0,"h":1.0})");
    }
}

// Inside a map a repeated key keeps its last value, here "b" as "3", where a repeated record key
// fails; keys are written sorted by bytes.
TEST(RecordRules, MapsKeepTheLastValueAndWriteInKeyOrder) {
    const RewriteCase cases[] = {
        {&rewrite<WallpaperSettings>, R"({"paths":{"b":"2","a":"1","b":"3"}})",
         R"({"mode":"perMonitor","paths":{"a":"1","b":"3"},"fit":"fill",)"
         R"("slideshow":{"enabled":false,"folder":"","intervalMin":30,"shuffle":true}})"},
        // Byte order: capitals before small letters, a prefix before its extensions, UTF-8 last.
        {&rewrite<DimSettings>, R"({"levels":{"é":0.1,"ab":0.2,"a":0.3,"B":0.4}})",
         R"({"levels":{"B":0.4,"a":0.3,"ab":0.2,"é":0.1}})"},
        {&rewrite<DimSettings>, R"({"levels":[]})", "expected a map", true},
        {&rewrite<DimSettings>, R"({"levels":null})", "expected a map", true},
    };
    for (const RewriteCase& c : cases)
        test::check_rewrite(c);
}

TEST(RecordRules, RecordForms) {
    const RewriteCase cases[] = {
        {&rewrite<SnapSettings>, "[]", R"({"gap":0})"},
        {&rewrite<SnapSettings>, "[9]", R"({"gap":9})"},
        {&rewrite<SnapSettings>, "[9,10]", "", true},
        {&rewrite<SnapSettings>, R"("gap")", R"(invalid type: string "gap", expected struct SnapSettings)",
         true},
        {&rewrite<SnapSettings>, "5", "expected struct SnapSettings", true},
        {&rewrite<SnapSettings>, "true", "expected struct SnapSettings", true},
        {&rewrite<SnapSettings>, "null", "invalid type: null, expected struct SnapSettings", true},
        {&rewrite<SnapSettings>, "{} \n\t\r ", R"({"gap":0})"},
        {&rewrite<SnapSettings>, "{} x", "trailing characters", true, true},
        {&rewrite<SnapSettings>, "{}{}", "trailing characters", true, true},
        {&rewrite<SnapSettings>, "\xEF\xBB\xBF{}", "line 1 column 1", true, true},
        {&rewrite<SnapSettings>, R"({"gap":1)", "EOF while parsing an object", true, true},
    };
    for (const RewriteCase& c : cases)
        test::check_rewrite(c);
}

// The same too-long array fails on both paths but with different messages: the text reader reports
// trailing characters, the value reader the element count.
TEST(RecordRules, TooLongArraysFailOnEitherPath) {
    auto text = json::read_document<SnapSettings>("[9,10]");
    ASSERT_FALSE(text);
    EXPECT_THAT(text.error(), HasSubstr("trailing characters at line 1 column"));
    auto v = json::parse("[9,10]");
    ASSERT_TRUE(v);
    auto value = json::from_value_as<SnapSettings>(*v);
    ASSERT_FALSE(value);
    EXPECT_THAT(value.error(), HasSubstr("struct SnapSettings with at most 1 elements"));
}

// The text reader meets keys in document order; the value reader visits "enabled" before "size",
// so the first error it reports is a different field's.
TEST(RecordRules, ValueReaderVisitsKeysInAscendingOrder) {
    // Both values are wrong: the text reader meets `size` first, the value reader `enabled`.
    constexpr std::string_view both_wrong = R"({"size":"x","enabled":5})";
    auto text = test::read_with<TitleButtons>(Path::text, both_wrong);
    auto value = test::read_with<TitleButtons>(Path::value, both_wrong);
    ASSERT_FALSE(text);
    ASSERT_FALSE(value);
    EXPECT_THAT(text.error(), HasSubstr(R"(string "x", expected u32 at line 1)"));
    EXPECT_EQ(value.error(), "invalid type: integer `5`, expected a boolean");
}

TEST(RecordRules, StringsAreWrittenWithMinimalEscapes) {
    EdgeSnap e;
    e.modifier =
        "q\"b\\n\nc\x01"
        "d\x1f/\x7f\xC3\xA9\tf\b\f\r";
    EXPECT_EQ(
        to_compact_json(e),
        "{\"enabled\":false,\"modifier\":\"q\\\"b\\\\n\\nc\\u0001d\\u001f/\x7f\xC3\xA9\\tf\\b\\f\\r\"}");
    auto back = json::read_document<EdgeSnap>(to_compact_json(e));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, e);
}

}  // namespace
}  // namespace corvane::settings
