/*
 * Checks typed JSON reading along two paths: read_document<T> reads text straight into T, while
 * parse followed by from_value_as<T> goes through a Value tree. expect_reads runs both paths on
 * the same text. They must agree on acceptance and, when both accept, on the value. The tests
 * cover integer ranges per type, the exact refusal texts with their positions, other value types,
 * and how maps handle a repeated key and order their output.
 */
#include "json/codec.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::json {
namespace {

// Reads `text` with both readers; both must agree on acceptance.
template <class T>
void expect_reads(const std::string& text, bool ok, const std::string& error_part = "") {
    SCOPED_TRACE(text);
    auto from_text = read_document<T>(text);
    EXPECT_EQ(from_text.has_value(), ok) << (from_text ? "" : from_text.error());
    // The error part is checked only against the direct reader's text. It is checked only when a
    // refusal was expected and one actually happened.
    if (!ok && !error_part.empty() && !from_text) {
        EXPECT_NE(from_text.error().find(error_part), std::string::npos) << from_text.error();
    }
    // Text that is not JSON at all never reaches the tree path. Then only the direct reader's
    // refusal is checked, as with 1e400 below.
    auto parsed = parse(text);
    if (parsed) {
        auto from_value = from_value_as<T>(*parsed);
        EXPECT_EQ(from_value.has_value(), ok);
        if (from_value && from_text) {
            EXPECT_EQ(*from_value, *from_text);
        }
    }
}

// The columns give acceptance by u8, u32, u64 and i32. A number written with a sign on zero, a
// fraction or an exponent is refused by every integer type even when its value is whole. So are
// strings, null, booleans and arrays. 18446744073709551616, one past the u64 maximum, is refused
// by all four.
TEST(JsonCodec, IntegerWordsTakeOnlyIntegersInRange) {
    struct Row {
        std::string text;
        bool u8, u32, u64, i32;
    };
    const Row rows[] = {
        {"7", true, true, true, true},
        {"0", true, true, true, true},
        {"255", true, true, true, true},
        {"256", false, true, true, true},
        {"4294967295", false, true, true, false},
        {"4294967296", false, false, true, false},
        {"18446744073709551615", false, false, true, false},
        {"18446744073709551616", false, false, false, false},
        {"-1", false, false, false, true},
        {"-2147483648", false, false, false, true},
        {"-2147483649", false, false, false, false},
        {"2147483647", false, true, true, true},
        {"-0", false, false, false, false},
        {"7.0", false, false, false, false},
        {"7e0", false, false, false, false},
        {"1e2", false, false, false, false},
        {"\"7\"", false, false, false, false},
        {"null", false, false, false, false},
        {"true", false, false, false, false},
        {"[7]", false, false, false, false},
    };
    for (const auto& row : rows) {
        expect_reads<std::uint8_t>(row.text, row.u8);
        expect_reads<std::uint32_t>(row.text, row.u32);
        expect_reads<std::uint64_t>(row.text, row.u64);
        expect_reads<std::int32_t>(row.text, row.i32);
    }
}

// For a scalar, the direct reader's column is one past the refused token: 7.0 spans columns 1 to 3
// and is reported at 4. For an array or object, the column is that of its opening bracket.
TEST(JsonCodec, ErrorTextsNameWhatWasFoundAndExpected) {
    struct Row {
        std::string text;
        std::string error;
    };
    const Row rows[] = {
        {"7.0", "invalid type: floating point `7.0`, expected u32 at line 1 column 4"},
        {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 3"},
        {"\"7\"", "invalid type: string \"7\", expected u32 at line 1 column 4"},
        {"null", "invalid type: null, expected u32 at line 1 column 5"},
        {"[]", "invalid type: sequence, expected u32 at line 1 column 1"},
        {"{}", "invalid type: map, expected u32 at line 1 column 1"},
    };
    for (const auto& row : rows) {
        auto v = read_document<std::uint32_t>(row.text);
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error(), row.error);
    }
    auto parsed = parse("4294967296");
    // The tree path names the same value but has no position to give, so its text ends right after
    // the expected type.
    auto v = from_value_as<std::uint32_t>(*parsed);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), "invalid value: integer `4294967296`, expected u32");
}

TEST(JsonCodec, OtherTypeWords) {
    expect_reads<bool>("true", true);
    for (const char* bad : {"0", "1", "\"true\"", "null"})
        expect_reads<bool>(bad, false);
    expect_reads<double>("1", true);
    // -0 is accepted as a double. 1e400 is refused by the direct reader with number out of range.
    expect_reads<double>("-0", true);
    expect_reads<double>("1e400", false, "number out of range");
    expect_reads<double>("\"1\"", false);
    expect_reads<double>("null", false);
    expect_reads<std::string>("\"\"", true);
    expect_reads<std::string>("null", false);
    expect_reads<std::string>("5", false);
    expect_reads<std::optional<std::uint32_t>>("null", true);
    expect_reads<std::optional<std::uint32_t>>("-1", false);
    expect_reads<std::vector<std::string>>("[]", true);
    expect_reads<std::vector<std::string>>("[\"a\",\"b\"]", true);
    expect_reads<std::vector<std::string>>("null", false);
    expect_reads<std::vector<std::string>>("\"a\"", false);
    expect_reads<std::vector<std::string>>("[\"a\",1]", false);
    expect_reads<std::map<std::string, std::uint32_t>>("{}", true);
    expect_reads<std::map<std::string, std::uint32_t>>("[]", false);
    expect_reads<std::map<std::string, std::uint32_t>>("null", false);

    auto d = read_document<double>("1");
    ASSERT_TRUE(d);
    std::string out;
    // A whole number read as a double writes back with a fraction, so 1 comes out as 1.0.
    write_as(out, *d);
    EXPECT_EQ(out, "1.0");
}

TEST(JsonCodec, MapsKeepTheLastDuplicateAndWriteInByteOrder) {
    using Map = std::map<std::string, std::string>;
    auto m = read_document<Map>(R"({"b":"2","a":"1","b":"3"})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->at("a"), "1");
    EXPECT_EQ(m->at("b"), "3");
    std::string out;
    write_as(out, *m);
    EXPECT_EQ(out, R"({"a":"1","b":"3"})");

    // Byte order: a prefix first, upper case before lower case, non-ASCII last.
    auto ordered = read_document<Map>("{\"\xC3\xA9\":\"\",\"ab\":\"\",\"a\":\"\",\"B\":\"\"}");
    ASSERT_TRUE(ordered);
    out.clear();
    write_as(out, *ordered);
    EXPECT_EQ(out, "{\"B\":\"\",\"a\":\"\",\"ab\":\"\",\"\xC3\xA9\":\"\"}");
}

}  // namespace
}  // namespace corvane::json
