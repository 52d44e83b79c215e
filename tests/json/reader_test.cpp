#include "json/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "json/writer.h"

namespace corvane::json {
namespace {

// Parses a copy of `text` that ends where its allocation ends, so that a read past the end is caught
// (a std::string keeps a terminator after its last byte).
Result<Value> parse_exact(std::string_view text) {
    const std::vector<char> copy(text.begin(), text.end());
    return parse(std::string_view(copy.data(), copy.size()));
}

struct ParseRow {
    std::string text;
    std::string compact;  // what the parsed value writes back; empty when the text must be rejected
    std::string error;    // a part of the expected error
};

TEST(JsonParse, AcceptsAndRejectsStrictJson) {
    const ParseRow rows[] = {
        {"{}", "{}", ""},
        {" \t\r\n[1, 2 ,3]\n ", "[1,2,3]", ""},
        {R"({"a":{"b":[true,false,null]}})", R"({"a":{"b":[true,false,null]}})", ""},
        {R"("\u0076")", R"("v")", ""},
        {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\"", ""},
        {R"("a\/b")", R"("a/b")", ""},
        {"\"\xC3\xA9\"", "\"\xC3\xA9\"", ""},
        {"-0", "-0.0", ""},
        {"7.0", "7.0", ""},
        {"1e2", "100.0", ""},
        {"1E-2", "0.01", ""},
        {"18446744073709551615", "18446744073709551615", ""},
        {"18446744073709551616", "1.8446744073709552e+19", ""},
        {"-9223372036854775808", "-9223372036854775808", ""},
        {"-9223372036854775809", "-9.223372036854776e+18", ""},
        {"1e-400", "0.0", ""},
        {"-1e-400", "-0.0", ""},
        {"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
         "0.0", ""},
        {"1e400", "", "number out of range at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "", "expected value at line 1 column 1"},
        {"{} x", "", "trailing characters at line 1 column 4"},
        {"{}{}", "", "trailing characters at line 1 column 3"},
        {"[1,]", "", "trailing comma"},
        {R"({"a":1,})", "", "trailing comma"},
        {"// c\n{}", "", "expected value"},
        {"{/*c*/}", "", "key must be a string"},
        {"NaN", "", "expected value"},
        {"Infinity", "", "expected value"},
        {"-Infinity", "", "invalid number"},
        {"01", "", "invalid number"},
        {"+1", "", "expected value"},
        {"1.", "", "EOF while parsing a value"},
        {".5", "", "expected value"},
        {"1.e5", "", "invalid number"},
        {"'a'", "", "expected value"},
        {"\"a\tb\"", "", "control character"},
        {"\"\x01\"", "", "control character"},
        {R"("\x")", "", "invalid escape"},
        {R"("\ud800")", "", "lone leading surrogate"},
        {R"("\ud800\u0041")", "", "lone leading surrogate"},
        {R"("\udc00")", "", "lone trailing surrogate"},
        {"\"\xC3\"", "", "invalid UTF-8"},
        {"\"\xED\xA0\x80\"", "", "invalid UTF-8"},
        {"\"\xC0\xAF\"", "", "invalid UTF-8"},
        {"[1", "", "EOF while parsing a list"},
        {R"({"a")", "", "EOF while parsing an object"},
        {R"({"a" 1})", "", "expected `:`"},
        {"[1 2]", "", "expected `,` or `]`"},
        {"tru", "", "EOF while parsing a value"},
        {"nul1", "", "expected ident"},
        {"", "", "EOF while parsing a value at line 1 column 1"},
        {"{\n  \"a\": [1,\n  x]}", "", "expected value at line 3 column 3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto v = parse(row.text);
        if (row.compact.empty()) {
            ASSERT_FALSE(v.has_value());
            EXPECT_NE(v.error().find(row.error), std::string::npos) << v.error();
        } else {
            ASSERT_TRUE(v.has_value()) << v.error();
            EXPECT_EQ(to_compact(*v), row.compact);
        }
    }
}

TEST(JsonParse, KeepsIntegerKindsApartFromFloats) {
    struct Row {
        std::string text;
        Kind kind;
    };
    const Row rows[] = {
        {"0", Kind::integer},
        {"-1", Kind::integer},
        {"9223372036854775807", Kind::integer},
        {"9223372036854775808", Kind::unsigned_integer},
        {"-0", Kind::floating},
        {"1.0", Kind::floating},
        {"1e0", Kind::floating},
        {"99999999999999999999", Kind::floating},
    };
    for (const auto& row : rows) {
        auto v = parse(row.text);
        ASSERT_TRUE(v) << row.text;
        EXPECT_EQ(v->kind(), row.kind) << row.text;
    }
    auto neg_zero = parse("-0");
    EXPECT_TRUE(std::signbit(neg_zero->as_double()));
}

TEST(JsonParse, RepeatedKeyKeepsFirstPlaceAndLastValue) {
    auto v = parse(R"({"b":"2","a":"1","b":"3"})");
    ASSERT_TRUE(v);
    EXPECT_EQ(to_compact(*v), R"({"b":"3","a":"1"})");

    // Up to 64 keys the earlier ones are scanned; beyond, the key index takes over.
    for (const int n : {40, 64, 70}) {
        std::string big = "{";
        for (int i = 0; i < n; ++i)
            big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        big += "\"k3\":99}";
        auto w = parse(big);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->as_object().size(), static_cast<std::size_t>(n));
        EXPECT_EQ(*w->find("k3"), Value(99));
    }

    // Thousands of keys, each repeated once in reverse order, and objects of many sizes in a row.
    std::string many = "[{";
    for (int i = 0; i < 3000; ++i)
        many += "\"key " + std::to_string(i) + "\":" + std::to_string(i) + ",";
    for (int i = 2999; i >= 0; --i)
        many += "\"key " + std::to_string(i) + "\":" + std::to_string(-i) + (i ? "," : "}");
    const int sizes[] = {1, 50, 2, 33, 0, 8, 8, 40, 65, 64, 100};
    for (int n : sizes) {
        many += ",{";
        for (int i = 0; i < n; ++i)
            many += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        many += n ? "\"m0\":-1}" : "}";
    }
    many += "]";
    auto m = parse(many);
    ASSERT_TRUE(m) << m.error();
    const Object& first = m->as_array()[0].as_object();
    ASSERT_EQ(first.size(), 3000u);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(first[static_cast<std::size_t>(i)].first, "key " + std::to_string(i));
        ASSERT_EQ(first[static_cast<std::size_t>(i)].second, Value(-i));
    }
    for (std::size_t k = 0; k < std::size(sizes); ++k) {
        const Value& object = m->as_array()[k + 1];
        ASSERT_EQ(object.as_object().size(), static_cast<std::size_t>(sizes[k]));
        if (sizes[k] > 0) {
            EXPECT_EQ(*object.find("m0"), Value(-1));
            if (sizes[k] > 1) {
                EXPECT_EQ(object.as_object().back().second, Value(sizes[k] - 1));
            }
        }
    }
}

// Text from outside is read refusing any key its object already holds, at any depth and object size,
// with the key and the place of its second value in the error; the same text without a repeat reads as
// the lenient reader reads it.
TEST(JsonParse, UniqueKeysRefusesARepeatAnywhere) {
    auto object_of = [](int n, int repeat) {
        std::string text = "{";
        for (int i = 0; i < n; ++i)
            text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        text += repeat >= 0 ? "\"k" + std::to_string(repeat) + "\":-1}" : "\"end\":0}";
        return text;
    };
    struct Row {
        std::string text;
        std::string error;  // empty: read as parse() reads it
    };
    const Row rows[] = {
        {R"({"a":1,"b":2})", ""},
        {R"({"a":1,"a":1})", "duplicate field `a` at line 1 column 12"},
        {R"({"plan":{"steps":[{"kind":"notice","kind":"notice","text":"a"}]}})",
         "duplicate field `kind` at line 1 column 43"},
        {"{\"a\":{\"x\":1},\n \"b\":{\"x\":2,\"x\":3}}", "duplicate field `x` at line 2 column 17"},
        {R"([{"a":1},{"a":2},{"b":1,"b":2}])", "duplicate field `b`"},
        {R"({"\u0061":1,"a":2})", "duplicate field `a`"},
        {R"({"":1,"":2})", "duplicate field ``"},
        {"{\"k\\u0001\":1,\"k\\u0001\":2}", "duplicate field `k?`"},
        {"{\"" + std::string(70, 'z') + "\":1,\"" + std::string(70, 'z') + "\":2}",
         "duplicate field `" + std::string(64, 'z') + "...`"},
        {"{\"" + std::string(63, 'z') + "\xc3\xa9\":1,\"" + std::string(63, 'z') + "\xc3\xa9\":2}",
         "duplicate field `" + std::string(63, 'z') + "...`"},
        {object_of(10, -1), ""},
        {object_of(10, 3), "duplicate field `k3`"},
        {object_of(64, 63), "duplicate field `k63`"},
        {object_of(200, 150), "duplicate field `k150`"},
        {"[" + object_of(200, -1) + "," + object_of(70, 0) + "]", "duplicate field `k0`"},
        // Not JSON at all: the ordinary errors.
        {R"({"a":1,})", "trailing comma"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 80));
        auto strict = parse_unique_keys(row.text);
        if (row.error.empty()) {
            ASSERT_TRUE(strict) << strict.error();
            auto lenient = parse(row.text);
            ASSERT_TRUE(lenient);
            EXPECT_EQ(to_compact(*strict), to_compact(*lenient));
        } else {
            ASSERT_FALSE(strict);
            EXPECT_NE(strict.error().find(row.error), std::string::npos) << strict.error();
        }
    }

    // A reader made to refuse repeats does so in every tree it reads, and a lenient one still keeps the
    // last value.
    const std::string text = R"({"v":1,"tool":"t","arguments":{"x":1,"x":2}})";
    Reader strict(text, RepeatedKeys::refuse);
    ASSERT_TRUE(strict.begin_object());
    std::optional<Value> arguments;
    for (;;) {
        auto key = strict.next_key();
        ASSERT_TRUE(key);
        if (!*key) break;
        if (**key == "arguments") {
            auto v = strict.read_value();
            ASSERT_FALSE(v);
            EXPECT_NE(v.error().find("duplicate field `x`"), std::string::npos) << v.error();
            break;
        }
        ASSERT_TRUE(strict.skip_value());
    }
    auto lenient = parse(text);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(*lenient->find("arguments")->find("x"), Value(2));
}

// Keys of every length around the inline edge, alike but for their last byte, written plainly or with an
// escape, and near the end of the text or far from it: each keeps its bytes and a repeat is found.
TEST(JsonParse, KeysAroundTheInlineEdgeKeepTheirBytesAndRepeatsAreFound) {
    for (std::size_t length : {1, 5, 6, 7, 8, 12, 13, 14, 20}) {
        const std::string a = std::string(length - 1, 'k') + "a";
        const std::string b = std::string(length - 1, 'k') + "b";
        // The same key with its first byte escaped is decoded apart from the text.
        const std::string escaped_a = (a[0] == 'k' ? "\\u006b" : "\\u0061") + a.substr(1);
        for (const std::string& first : {a, escaped_a}) {
            for (bool far_from_end : {false, true}) {
                SCOPED_TRACE(first + (far_from_end ? " far from the end" : " near the end"));
                const std::string object = "{\"" + first + "\":1,\"" + b + "\":2,\"\":0,\"" + a + "\":3}";
                const std::string text = far_from_end ? "[" + object + ",\"" + std::string(40, ' ') + "\"]" : object;
                auto v = parse(text);
                ASSERT_TRUE(v) << v.error();
                const Object& members = (far_from_end ? v->as_array()[0] : *v).as_object();
                ASSERT_EQ(members.size(), 3u);
                EXPECT_EQ(members[0].first, a);
                EXPECT_EQ(members[0].second, Value(3));
                EXPECT_EQ(members[1].first, b);
                EXPECT_EQ(members[2].first, "");
                EXPECT_EQ(members[0].first.size(), length);
            }
        }
    }
}

// Strings of every length around the inline edge, written plainly or with an escape, near the end of the
// text or far from it, as values and as keys: each keeps its bytes and equals the same text made apart.
TEST(JsonParse, ShortStringsNearTheEndOrEscapedKeepTheirBytes) {
    for (std::size_t length = 0; length <= String::max_inline + 1; ++length) {
        std::string plain;
        for (std::size_t i = 0; i < length; ++i)
            plain += static_cast<char>('a' + i);
        const std::string escaped = length ? "\u0061" + plain.substr(1) : "";
        for (const std::string& written : {plain, escaped}) {
            for (bool far_from_end : {false, true}) {
                SCOPED_TRACE(written + (far_from_end ? " far from the end" : " near the end"));
                const std::string inner = "{\"" + written + "\":\"" + written + "\"}";
                const std::string text = far_from_end ? "[" + inner + ",\"" + std::string(40, ' ') + "\"]" : inner;
                auto v = parse(text);
                ASSERT_TRUE(v) << v.error();
                const Object& members = (far_from_end ? v->as_array()[0] : *v).as_object();
                ASSERT_EQ(members.size(), 1u);
                EXPECT_EQ(members[0].first, String(plain));
                EXPECT_EQ(members[0].second, Value(plain));
                EXPECT_EQ(members[0].second.as_string().size(), length);
                EXPECT_EQ(std::string(members[0].second.as_string().c_str()), plain);
            }
        }
    }
}

// The records of a list mostly repeat the keys of the one before. Each record below is read after one
// whose keys it nearly repeats, and after a string as long that repeats nothing: both give the same
// value, or the same error at the same place.
TEST(JsonParse, RecordsReadTheSameWhateverTheRecordBeforeThem) {
    struct Row {
        std::string before;
        std::string record;
    };
    // More long keys than are kept to be expected: the oldest are let go while records are still read.
    std::string many_long_keys = "[";
    for (int i = 0; i < 2000; ++i)
        many_long_keys += (i ? ",{\"" : "{\"") + std::string(20, 'a' + i % 26) + std::to_string(i) + "\":1}";
    many_long_keys += "]";
    const Row rows[] = {
        {R"({"ab":1})", R"({"a":2})"},
        {R"({"a":1})", R"({"ab":2})"},
        {R"({"abc":1})", R"({"abd":2})"},
        {R"({"ab":1})", R"({"ab
":2})"},
        {R"({"ab":1})", R"({"ab":2})"},
        {R"({"a":1})", R"({"a":2})"},
        {R"({"a":1,"b":2})", R"({"a":3,"a":4})"},
        {R"({"a":1,"b":2})", R"({"b":3,"a":4,"b":5})"},
        // Keys found where the record before had them are new to their object only while all before
        // them were found so, and only among as many keys as that record had.
        {R"({"a":1,"b":2,"c":3})", R"({"a":4,"b":5,"a":6})"},
        {R"({"a":1,"b":2,"c":3})", R"({"a":4,"b":5,"b":6,"c":7})"},
        {R"({"a":1,"b":2})", R"({"a":3,"b":4,"b":5})"},
        {R"({"a":1,"b":2})", R"({"a":3,"b":4,"a":5})"},
        {R"({"a":1,"b":2,"a":3})", R"({"a":4,"b":5,"a":6})"},
        {R"({"x":1,"a":2})", R"({"a":3,"a":4})"},
        {R"({"abcdefghijklmnop":1,"b":2})", R"({"abcdefghijklmnop":3,"b":4,"abcdefghijklmnop":5})"},
        {R"({"a":1,"abcdefghijklmnop":2,"abcdefghijklmnoq":3})",
         R"({"a":4,"abcdefghijklmnop":5,"abcdefghijklmnop":6})"},
        {R"({"a":1,"b":2,"c":3})", R"({"a":4})"},
        {R"({"":1})", R"({"":2,"":3})"},
        {R"({"abcdefghijklm":1})", R"({"abcdefghijklmn":2})"},
        {R"({"abcdefghijklmn":1})", R"({"abcdefghijklm":2})"},
        {R"({"x":{"k":1}})", R"({"x":{"k":2,"k":3}})"},
        {R"({"k":1})", "{\"k\x01\":2}"},
        {R"({"k":1})", R"({"k" 2})"},
        {R"({"k":1})", R"({"k)"},
        // A key decoded to a backslash is no shape for a text whose backslash escapes the quote after it.
        {R"({"a\\":1})", R"({"a\":2})"},
        {R"({"a\\":1})", R"({"a\":2,"b":3})"},
        // A key expected at its place is taken only when the text holds exactly its bytes, unescaped.
        {R"({"p":1,"abcdefghijklm":2})", R"({"p":3,"abcdefghijklx":4})"},
        {R"({"p":1,"abcdefghijklm":2})", R"({"p":3,"abcdefghij\"m":4})"},
        {R"({"p":1,"abcdefghijklm":2})", R"({"p":3,"abcdefghijk\m":4})"},
        {R"({"a":1,"bcd":2})", R"({"x":3,"bcd":4,"bcd":5})"},
        {R"({"a":{"p":1,"cd":2},"x":{"q":3,"ce":4}})", R"({"a":{"q":5,"cd":6}})"},
        {R"({"a":{"p":1,"cd":2},"x":{"q":3,"ce":4}})", R"({"a":{"p":5,"ce":6,"cd":7}})"},
        {R"({"abcdefghijklmnop":1,"k":2})", R"({"abcdefghijklmnop":3,"j":4})"},
        {R"({"abcdefghijklmnop":1,"k":2})", R"({"abcdefghijklmnoq":3,"k" 4})"},
        {R"({"abcdefghijklmnop":1})", R"({"abcdefghijklmnop\":2})"},
        {R"({"abcdefghijklmnop":1})", R"({"abcdefghijklmnopq":2})"},
        {R"({"abcdefghijklmnop":1})", R"({"abcdefghijklmnopq:2})"},
        {R"({"abcdefghijklmnop":1})", R"({"abcdefghijklmnop" :2})"},
        {R"({"abcdefghijklmnop":1})", R"({"abcdefghijklmno\u0070":2,"abcdefghijklmnop":3})"},
        {R"({"abcdefghijklmnop":1})", R"({"abcdefghijklmnop":2,"abcdefghijklmnop":3})"},
        {R"({"abcdefghijklmnop":1})", R"({"abcdefghijklmnop)"},
        {R"({"abcdefghijklmn\u0070":1})", R"({"abcdefghijklmn\u0070":2})"},
        {many_long_keys, R"([{"bbbbbbbbbbbbbbbbbbbb1":1},{"bbbbbbbbbbbbbbbbbbbb1999":2}])"},
        // Maps are expected by the key that holds them; one inside another under the same key reads with
        // the expectations of its depth, and repeats are found at both levels.
        {R"({"a":{"a":{"a":1,"b":2}}})", R"({"a":{"a":{"a":3,"a":4}}})"},
        {R"({"a":{"a":{"k":1},"k":2}})", R"({"a":{"k":3,"k":4}})"},
        {R"({"a":{"k":1,"a":{"k":2,"m":3},"m":4}})", R"({"a":{"k":5,"a":{"k":6,"m":7,"k":8},"m":9,"k":10}})"},
        {R"({"a":{"x":1,"y":2},"b":{"a":{"y":3,"x":4}}})", R"({"a":{"x":5,"y":6,"x":7}})"},
        {R"({"x":[{"x":{"p":1,"q":2}}]})", R"({"x":[{"x":{"p":3,"p":4}}]})"},
        {R"({"x":[{"p":1,"q":2},{"p":3,"q":4}]})", R"({"x":[{"p":5,"q":6},{"q":7,"p":8,"q":9}]})"},
        {R"({"abcdefghijklmnop":{"k":1,"l":2}})", R"({"abcdefghijklmnop":{"k":3,"l":4,"k":5}})"},
        // A record read where every key is the last one's: it takes more keys than the block its size
        // guess gave it (the map inside reads with its depth's keys but the guess of its own key, which the
        // map around it set to 1), and errors between its members are those of any object.
        {R"({"a":{"a":{"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6}}})",
         R"({"a":{"a":{"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6}}})"},
        {R"({"a":{"a":{"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6}}})", R"({"a":{"a":{"k1":1,"k2":2,"k1":3}}})"},
        {R"({"a":1,"b":2,"c":3})", R"({"a":4,"b":5,})"},
        {R"({"a":1,"b":2,"c":3})", R"({"a":4,"b":5})"},
        {R"({"a":1,"b":2})", R"({"a":3 "b":4})"},
        {R"({"a":1,"b":2})", R"({"a":3,4})"},
        {R"({"a":1,"b":2})", R"({"a":3,xb":4})"},
        {R"({"a":1,"abcdefghijklmnop":2})", R"({"a":3,xabcdefghijklmnop":4})"},
        {R"({"a":1,"b":2})", R"({"a":3,"b")"},
        {R"({"a":1,"b":2})", R"({"a":3,)"},
        {R"({"a":1,"b":2})", R"({"a":3)"},
        {R"({"a":1,"b":2})", "{\n  \"a\": 3,\n  \"b\": 4,\n}"},
        {R"({"a":1,"b":2})", "{\n  \"a\": 3\n  \"b\": 4\n}"},
        {R"({"a":1,"b":2})", "{\n  \"a\": 3,\n  \"a\": 4\n}"},
        {R"({"a":1,"b":2})", "{\n  \"a\": 3,\n  \"b\": 4\n}"},
        // A long key kept to be expected whose text is too long for the arena, and is taken from the heap.
        {"{\"" + std::string(16384, 'h') + "\":1}", "{\"" + std::string(16384, 'h') + "\":2,\"b\":3}"},
        {"{\"" + std::string(16384, 'h') + "\":1}",
         "{\"" + std::string(16384, 'h') + "\":2,\"" + std::string(16384, 'h') + "\":3}"},
    };
    for (const Row& row : rows) {
        for (const std::string& tail : {std::string(), ",\"" + std::string(40, ' ') + "\""}) {
            SCOPED_TRACE(row.before + "," + row.record + (tail.empty() ? " near the end" : ""));
            const std::string unlike = "\"" + std::string(row.before.size() - 2, 'x') + "\"";
            auto after_like = parse("[" + row.before + "," + row.record + tail + "]");
            // Read in a thread of its own, so that it starts from no expectations left by the reads above.
            Result<Value> after_unlike = Value();
            std::thread([&] { after_unlike = parse("[" + unlike + "," + row.record + tail + "]"); }).join();
            ASSERT_EQ(after_like.has_value(), after_unlike.has_value());
            if (after_like) {
                EXPECT_EQ(to_compact(after_like->as_array()[1]), to_compact(after_unlike->as_array()[1]));
            } else {
                EXPECT_EQ(after_like.error(), after_unlike.error());
            }
        }
    }
}

// Numbers near the edges of the exact shortcut for short decimals read as the general conversion does.
TEST(JsonParse, ReadsFloatsCorrectlyRoundedNearTheShortcutEdges) {
    const std::pair<std::string, std::string> rows[] = {
        {"0.1", "0.1"},
        {"-0.0", "-0.0"},
        {"0e0", "0.0"},
        {"0.000001234", "1.234e-6"},
        {"9007199254740992.0", "9007199254740992.0"},
        {"9007199254740993.0", "9007199254740992.0"},
        {"9007199254740995.0", "9007199254740996.0"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"1e22", "1e+22"},
        {"1e23", "1e+23"},
        {"1E-22", "1e-22"},
        {"123456789012345678.9", "1.2345678901234568e+17"},
        {"1234567890123456789.5", "1.2345678901234568e+18"},
        {"0.12345678901234567890123", "0.12345678901234568"},
        {"-765171.4379309637", "-765171.4379309637"},
        {"4.9e-324", "5e-324"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
    };
    for (const auto& [text, compact] : rows) {
        auto v = parse(text);
        ASSERT_TRUE(v) << text;
        EXPECT_EQ(to_compact(*v), compact) << text;
    }
}

// Digits are read several at a time: numbers of every length, with leading zeros in their fraction and
// followed by whatever may end them, read as the standard conversion reads them; each also with room to
// read whole words past its end, without, and with room for part of a word.
TEST(JsonParse, NumbersOfEveryLengthReadAsTheStandardConversion) {
    std::mt19937_64 rng(11);
    auto digits = [&](std::size_t n, bool first_nonzero) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i)
            out += static_cast<char>('0' + (i == 0 && first_nonzero ? 1 + rng() % 9 : rng() % 10));
        return out;
    };
    for (std::size_t int_digits = 1; int_digits <= 24; ++int_digits) {
        for (std::size_t frac_digits : {0, 1, 2, 5, 6, 7, 8, 9, 14, 15, 16, 17, 19, 23, 24, 25}) {
            for (std::size_t zeros : {0, 3, 9}) {
                if (zeros && !frac_digits) continue;
                for (const char* tail : {"", "]", "e5", "E-3", ",1]"}) {
                    for (const std::size_t padding : {0, 1, 7, 16}) {
                        std::string number = int_digits == 1 && rng() % 2 ? "0" : digits(int_digits, true);
                        if (frac_digits) number += "." + std::string(zeros, '0') + digits(frac_digits, false);
                        if (tail[0] == 'e' || tail[0] == 'E') number += tail;
                        // "-0" reads as a float: negative integers other than zero only.
                        if (rng() % 2 && number != "0") number.insert(0, "-");
                        const bool listed = tail[0] == ']' || tail[0] == ',';
                        const std::string text = std::string(listed ? "[" : "") + number + (listed ? tail : "") +
                                                 std::string(padding, ' ');
                        SCOPED_TRACE(text);
                        auto v = parse_exact(text);
                        ASSERT_TRUE(v) << v.error();
                        const Value& read = v->is_array() ? v->as_array()[0] : *v;
                        const bool integral = frac_digits == 0 && tail[0] != 'e' && tail[0] != 'E';
                        if (integral && int_digits <= 18) {
                            EXPECT_EQ(read, Value(static_cast<std::int64_t>(std::stoll(number))));
                        } else if (!integral) {
                            double expected = 0;
                            std::from_chars(number.data(), number.data() + number.size(), expected);
                            ASSERT_EQ(read.kind(), Kind::floating);
                            EXPECT_EQ(read.as_double(), expected);
                        }
                    }
                }
            }
        }
    }
    // Every fraction of one digit after one digit, either sign, where a word can be read past it.
    for (int tenth = 0; tenth < 100; ++tenth) {
        for (const char* sign : {"", "-"}) {
            const std::string number = sign + std::to_string(tenth / 10) + "." + std::to_string(tenth % 10);
            for (const std::string& text : {number + std::string(8, ' '), "[" + number + ",1,2,3,4,5]"}) {
                SCOPED_TRACE(text);
                auto v = parse_exact(text);
                ASSERT_TRUE(v) << v.error();
                const Value& read = v->is_array() ? v->as_array()[0] : *v;
                double expected = 0;
                std::from_chars(number.data(), number.data() + number.size(), expected);
                ASSERT_EQ(read.kind(), Kind::floating);
                EXPECT_EQ(read.as_double(), expected);
                EXPECT_EQ(std::signbit(read.as_double()), sign[0] == '-');
            }
        }
    }
}

// Texts read from a document are copied out in pieces of fixed sizes: every length keeps every byte, as
// a value and as a key.
TEST(JsonParse, StringsOfEveryLengthKeepTheirBytes) {
    std::string list = "[";
    std::string object = "{";
    std::vector<std::string> texts;
    for (std::size_t n = 0; n <= 80; ++n) {
        std::string t(n, ' ');
        for (std::size_t i = 0; i < n; ++i)
            t[i] = static_cast<char>('a' + i % 26);
        list += (n ? ",\"" : "\"") + t + "\"";
        object += (n ? ",\"" : "\"") + t + "\":" + std::to_string(n);
        texts.push_back(std::move(t));
    }
    auto read_list = parse(list + "]");
    auto read_object = parse(object + "}");
    ASSERT_TRUE(read_list) << read_list.error();
    ASSERT_TRUE(read_object) << read_object.error();
    for (std::size_t n = 0; n <= 80; ++n) {
        EXPECT_EQ(read_list->as_array()[n].as_string(), texts[n]);
        EXPECT_EQ(read_object->as_object()[n].first, texts[n]);
    }
}

// Strings are scanned many bytes at a time: whatever needs attention is found at every offset.
TEST(JsonParse, FindsEscapesAndBadBytesAtEveryOffsetOfAString) {
    struct Insert {
        std::string raw;      // as written in the JSON text
        std::string decoded;  // empty: the string is rejected
        std::string error;
        std::size_t column;  // of the error, counted from the insert
    };
    const Insert inserts[] = {
        {"\\n", "\n", "", 0},
        {"\\u00e9", "\xC3\xA9", "", 0},
        {"\xC3\xA9", "\xC3\xA9", "", 0},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "", 0},
        {"\x01", "", "control character", 0},
        {"\x7F", "\x7F", "", 0},
        {"\xC3", "", "invalid UTF-8", 0},
        {"\\q", "", "invalid escape", 1},
        {"\\\"", "\"", "", 0},
        {"\\\\", "\\", "", 0},
        {"\\/", "/", "", 0},
        {"\\b\\f\\r\\t", "\b\f\r\t", "", 0},
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80", "", 0},
        {"\\u12x4", "", "invalid escape", 4},
        {"\\udc00", "", "lone trailing surrogate", 6},
        {"\\ud800\\u0041", "", "lone leading surrogate", 12},
        {"\\ud800x", "", "lone leading surrogate", 6},
        {"\xED\xA0\x80", "", "invalid UTF-8", 0},
    };
    // Each insert also follows an escape at the string's start, after which the rest is decoded.
    for (const std::string lead : {"", "\\t"}) {
        const std::string lead_decoded = lead.empty() ? "" : "\t";
        for (std::size_t length = 0; length <= 40; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                for (const auto& insert : inserts) {
                    const std::string before = lead + std::string(at, 'a');
                    const std::string after(length - at, 'b');
                    const std::string text = "\"" + before + insert.raw + after + "\"";
                    SCOPED_TRACE(text);
                    auto v = parse(text);
                    if (insert.decoded.empty()) {
                        ASSERT_FALSE(v);
                        EXPECT_NE(v.error().find(insert.error), std::string::npos) << v.error();
                        const std::size_t column = before.size() + 2 + insert.column;
                        EXPECT_NE(v.error().find("column " + std::to_string(column)), std::string::npos)
                            << v.error();
                    } else {
                        ASSERT_TRUE(v) << v.error();
                        EXPECT_EQ(v->as_string(), lead_decoded + std::string(at, 'a') + insert.decoded + after);
                    }
                }
                auto cut = parse("\"" + lead + std::string(length, 'a'));
                ASSERT_FALSE(cut);
                EXPECT_NE(cut.error().find("EOF while parsing a string"), std::string::npos);
            }
        }
    }
}

// Long strings with escapes grow the decoding buffer many times over: each one comes out whole, also
// several in one document, in keys and inside arrays.
TEST(JsonParse, LongEscapedStringsComeOutWhole) {
    for (const std::size_t length : {std::size_t{65530}, std::size_t{65536}, std::size_t{70000}, std::size_t{1} << 20}) {
        SCOPED_TRACE(length);
        const std::string plain(length, 'a');
        const std::string raw = "\\\"" + plain + "\\u00e9\\n" + plain + "\\\\";
        const std::string decoded = "\"" + plain + "\xC3\xA9\n" + plain + "\\";
        auto v = parse("{\"first\":\"" + raw + "\",\"" + raw + "\":[\"" + raw + "\",\"x\\ty\",\"" + plain + "\"]}");
        ASSERT_TRUE(v) << v.error().substr(0, 200);
        ASSERT_NE(v->find("first"), nullptr);
        EXPECT_EQ(v->find("first")->as_string(), decoded);
        const Value* list = v->find(decoded);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->as_array().size(), 3u);
        EXPECT_EQ(list->as_array()[0].as_string(), decoded);
        EXPECT_EQ(list->as_array()[1].as_string(), "x\ty");
        EXPECT_EQ(list->as_array()[2].as_string(), plain);
        auto cut = parse("\"\\n" + plain);
        ASSERT_FALSE(cut);
        EXPECT_NE(cut.error().find("EOF while parsing a string"), std::string::npos);
    }
}

std::string nested(int depth, char open, char close) {
    return std::string(static_cast<std::size_t>(depth), open) +
           std::string(static_cast<std::size_t>(depth), close);
}

TEST(JsonParse, DepthLimitIs127) {
    EXPECT_TRUE(parse(nested(127, '[', ']')));
    auto deep = parse(nested(128, '[', ']'));
    ASSERT_FALSE(deep);
    EXPECT_NE(deep.error().find("recursion limit exceeded"), std::string::npos);

    std::string objects;
    for (int i = 0; i < 128; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(128, '}');
    EXPECT_FALSE(parse(objects));
}

TEST(JsonReader, SkipsAnyDepthWithoutRecursion) {
    // A million levels would overflow the stack of a recursive scanner.
    std::string doc = "{\"skip\":" + nested(1000000, '[', ']') + ",\"x\":1}";
    Reader r(doc);
    ASSERT_TRUE(r.begin_object());
    auto key = r.next_key();
    ASSERT_TRUE(key && *key && **key == "skip");
    ASSERT_TRUE(r.skip_value());
    key = r.next_key();
    ASSERT_TRUE(key && *key && **key == "x");
    auto n = r.read_number();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->i, 1);
    key = r.next_key();
    ASSERT_TRUE(key && !*key);
    EXPECT_TRUE(r.finish());
}

TEST(JsonReader, SkipRejectsMalformedValues) {
    const std::string bad[] = {
        "[1,]", "{\"a\":1,}", "{\"a\"}", "[1 2]",     "{1:2}", "[\"\\q\"]",
        "[01]", "[nul]",      "[[[",     "{\"a\":[}", "[}",    "\"\x01\"",
        // Out of the range a read number must keep, as the tree reader says too.
        "[1E501]", "{\"a\":-2e308}", "[" + std::string(400, '9') + "]",
    };
    for (const auto& text : bad) {
        Reader r(text);
        EXPECT_FALSE(r.skip_value()) << text;
    }
    const std::string good[] = {"[]", "{}", "[[],{}]", R"({"a":{"b":[1,-2.5e3,"x",true,null]}})",
                                "\"\\u00e9\"", "[1e-400,0.5e308,1.7976931348623157e308]"};
    for (const auto& text : good) {
        Reader r(text);
        EXPECT_TRUE(r.skip_value()) << text;
        EXPECT_TRUE(r.finish()) << text;
    }
}

// A malformed number is reported at the byte where it goes wrong, and one out of range at its start: alike
// by the tree reader, the skipping scanner and read_number, alone and inside a list (where what ends the
// text alone is a byte that cannot follow).
TEST(JsonReader, MalformedNumbersAreReportedWhereTheyGoWrong) {
    const std::string eof = "EOF while parsing a value";
    struct Row {
        std::string text;
        std::string error;
        std::size_t column;  // in the text alone
    };
    const Row rows[] = {
        {"-", eof, 2},
        {"-x", "invalid number", 2},
        {"012", "invalid number", 2},
        {"1.", eof, 3},
        {"1.x", "invalid number", 3},
        {"-0.e1", "invalid number", 4},
        {"1e", eof, 3},
        {"2E+", eof, 4},
        {"3e-x", "invalid number", 4},
        {"12.5e", eof, 6},
        {"1e400", "number out of range", 1},
        {"-123.5e308", "number out of range", 1},
        {"1" + std::string(400, '0'), "number out of range", 1},
    };
    for (const Row& row : rows) {
        for (const bool listed : {false, true}) {
            const std::string text = listed ? "[" + row.text + "]" : row.text;
            SCOPED_TRACE(text);
            const std::string error = (listed && row.error == eof ? "invalid number" : row.error) +
                                      " at line 1 column " + std::to_string(row.column + listed);
            auto tree = parse_exact(text);
            ASSERT_FALSE(tree);
            EXPECT_EQ(tree.error(), error);
            Reader skipping(text);
            auto skipped = skipping.skip_value();
            ASSERT_FALSE(skipped);
            EXPECT_EQ(skipped.error(), error);
            if (listed) continue;
            Reader reading(text);
            auto number = reading.read_number();
            ASSERT_FALSE(number);
            EXPECT_EQ(number.error(), error);
        }
    }
}

// Whitespace of any length between tokens, runs of it skipped many bytes at a time: the value is the same
// as the compact text's, in the tree and key by key, also where a run ends the text; a byte that is not
// JSON whitespace inside a run is reported at its own line and column.
TEST(JsonParse, WhitespaceRunsOfEveryLengthBetweenTokens) {
    const std::string compact = R"({"a":[1,{"b":"x y"},true],"c":null})";
    const std::string ws = " \n\t  \r\n      \t                                         ";
    for (std::size_t run = 0; run <= 48; ++run) {
        std::string text;
        for (char c : compact) {
            const bool structural = std::string_view("{}[],:").find(c) != std::string_view::npos;
            if (structural) text += ws.substr((c * 7u) % (ws.size() - run), run);
            text += c;
            if (structural) text += ws.substr((c * 3u) % (ws.size() - run), run);
        }
        text += ws.substr(0, run);
        auto v = parse_exact(text);
        ASSERT_TRUE(v) << run << ": " << v.error();
        EXPECT_EQ(to_compact(*v), compact) << run;

        Reader r(text);
        ASSERT_TRUE(r.begin_object());
        auto key = r.next_key_view();
        ASSERT_TRUE(key && *key);
        EXPECT_EQ(**key, "a");
        ASSERT_TRUE(r.skip_value());
        key = r.next_key_view();
        ASSERT_TRUE(key && *key);
        EXPECT_EQ(**key, "c");
        ASSERT_TRUE(r.read_null());
        key = r.next_key_view();
        ASSERT_TRUE(key);
        EXPECT_FALSE(*key);
        EXPECT_TRUE(r.finish());

        if (run == 0) continue;
        for (std::size_t at : {std::size_t{0}, run / 2, run - 1}) {
            std::string bad = std::string(1, '[') + ws.substr(0, run) + "1]";
            bad[1 + at] = '\v';
            const std::size_t line = 1 + static_cast<std::size_t>(std::count(bad.begin(), bad.begin() + 1 + at, '\n'));
            const std::size_t column = 1 + at + 1 - (bad.rfind('\n', at) == std::string::npos ? 0 : bad.rfind('\n', at) + 1);
            auto failed = parse_exact(bad);
            ASSERT_FALSE(failed) << run;
            EXPECT_NE(failed.error().find(" at line " + std::to_string(line) + " column " + std::to_string(column)),
                      std::string::npos)
                << run << " at " << at << ": " << failed.error();
        }
    }
}

// A reader takes over what the last reader of its thread grew (key shapes, size guesses, buffers): a
// document must read the same, value or error, whatever was read before it on the thread, including
// documents that failed half-way and ones whose records nearly repeat its keys.
TEST(JsonParse, DocumentsReadTheSameWhateverWasReadBefore) {
    const std::vector<std::string> documents = {
        R"({"abcdefgh":1,"abcdefgi":[1,2,{"k":"v"}],"b":{"c":{"d":[]}}})",
        R"([{"id":1,"name":"a"},{"id":2,"name":"b"},{"id":3,"nam":"c"}])",
        R"({"abcdefgh":1,"abcdefgh":2})",
        // A repeat refused half-way through a record like the one before it, then that repeat alone
        // (with room after it, so that its keys are looked for where they were last).
        R"([{"a":1,"b":2},{"a":3,"a":4,"c":"with room after it"}])",
        R"([{"a":5,"a":6,"c":"with room after it"}])",
        R"({"a":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17],"b":{"x":1,"y":2,"z":3,"w":4,"v":5}})",
        R"({"a":{"b":{"c":{"d":{"e":"\u00e9\n"}}}},"f":[[[[1]]]]})",
        // Pretty text: a repeat found where the document before had that key is refused at the same
        // place as one found by a scan.
        R"({"x": 1, "a": 2, "c": "with room after it"})",
        R"({"a": 1, "a": 2, "c": "with room after it"})",
        R"({"id":1,"name":"a","extra":[true,false,null]})",
        R"([{"id":1,"name":"a"},{"id":2,"name":)",
        R"({"k\u0065y":1,"key":2})",
        R"({"k":"unterminated)",
        R"([])",
        R"({"":0,"a":{},"b":[],"c":"","d":-0.0,"e":1e300})",
        // A read that stops inside maps under one key, then the same maps read whole.
        R"({"a":{"a":{"k":1,"k")",
        R"({"a":{"a":{"k":1,"m":2,"k":3}}})",
    };
    const auto outcome = [](const std::string& text, bool unique) {
        auto v = unique ? parse_unique_keys(text) : parse(text);
        return v ? "value " + to_compact(*v) : "error " + v.error();
    };
    // Each read on a thread of its own, where nothing was read before.
    std::vector<std::string> alone;
    for (bool unique : {false, true})
        for (const std::string& d : documents) {
            std::string out;
            std::thread([&] { out = outcome(d, unique); }).join();
            alone.push_back(out);
        }
    // The same documents read one after another on one thread, forwards, backwards and twice over.
    for (int order = 0; order < 3; ++order) {
        for (std::size_t n = 0; n < 2 * documents.size(); ++n) {
            std::size_t k = order == 1 ? 2 * documents.size() - 1 - n : n;
            if (order == 2) k = (n * 7) % (2 * documents.size());
            const bool unique = k >= documents.size();
            EXPECT_EQ(outcome(documents[k % documents.size()], unique), alone[k]) << "order " << order << ", " << k;
        }
    }
}

// Pretty text has shortcuts of its own: the space after a key's colon, and the comma, line break and
// indent between members and items. A pretty document read whole, cut short anywhere, or with any one
// byte changed, reads as the general steps read it: the same value as without its whitespace, or the
// error that the skipping reader (which takes no shortcut) gives.
TEST(JsonParse, PrettyTextCutOrChangedAnywhereReadsAsTheGeneralSteps) {
    // The texts below hold no escapes: a quote begins or ends a string.
    const auto without_whitespace = [](const std::string& text) {
        std::string out;
        bool in_string = false;
        for (const char c : text) {
            if (c == '"') in_string = !in_string;
            if (in_string || (c != ' ' && c != '\n' && c != '\t' && c != '\r')) out += c;
        }
        return out;
    };
    const auto skipped = [](const std::string& text) -> std::string {
        Reader r(text);
        if (auto s = r.skip_value(); !s) return s.error();
        if (auto s = r.finish(); !s) return s.error();
        return "";
    };
    for (const int indent : {0, 1, 2, 5, 6, 7, 8, 9, 10, 14, 15, 16, 17, 24}) {
        const std::string pad(static_cast<std::size_t>(indent), ' ');
        // Two records alike, so that the second finds its keys where the first had them.
        std::string record = "{\n" + pad + "\"x\": 0.5,\n" + pad + "\"yy\": [\n" + pad + "1,\n" + pad + "\"s\",\n" +
                             pad + "[]\n" + pad + "],\n" + pad + "\"abcdefghijklmnop\": true,\n" + pad + "\"z\": {}\n" + pad +
                             "}";
        const std::string document = "[\n" + pad + record + ",\n" + pad + record + "\n]";
        std::vector<std::string> texts;
        for (std::size_t cut = 0; cut < document.size(); ++cut)
            texts.push_back(document.substr(0, cut));
        for (std::size_t at = 0; at < document.size(); ++at)
            for (const char c : {'x', ',', '}', ']', ':', '"', '\t', '\v', ' ', '\n'}) {
                std::string changed = document;
                changed[at] = c;
                texts.push_back(std::move(changed));
            }
        texts.push_back(document);
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            auto v = parse_exact(text);
            const std::string reference = skipped(text);
            if (v) {
                EXPECT_EQ(reference, "");
                auto compact = parse(without_whitespace(text));
                ASSERT_TRUE(compact) << compact.error();
                EXPECT_EQ(to_compact(*v), to_compact(*compact));
            } else {
                EXPECT_EQ(v.error(), reference);
            }
        }
    }
}

TEST(JsonReader, WalksObjectsAndArraysKeyByKey) {
    Reader r(R"( {"a" : [ 1 , {"b":[]} ], "c":{}} )");
    ASSERT_TRUE(r.begin_object());
    auto k = r.next_key();
    ASSERT_EQ(**k, "a");
    ASSERT_TRUE(r.begin_array());
    ASSERT_TRUE(*r.next_element());
    EXPECT_EQ(r.read_number()->i, 1);
    ASSERT_TRUE(*r.next_element());
    auto inner = r.read_value();
    ASSERT_TRUE(inner);
    EXPECT_EQ(to_compact(*inner), R"({"b":[]})");
    ASSERT_FALSE(*r.next_element());
    k = r.next_key();
    ASSERT_EQ(**k, "c");
    ASSERT_TRUE(r.begin_object());
    ASSERT_FALSE(*r.next_key());
    ASSERT_FALSE(*r.next_key());
    EXPECT_EQ(r.depth(), 0);
    EXPECT_TRUE(r.finish());
}

}  // namespace
}  // namespace corvane::json
