#include "json/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"

namespace corvane::json {
namespace {

std::string f64(double x) {
    std::string out;
    write_f64(out, x);
    return out;
}

TEST(JsonWriter, FloatTexts) {
    struct Row {
        double value;
        const char* text;
    };
    const Row rows[] = {
        {1.0, "1.0"},
        {100.0, "100.0"},
        {0.5, "0.5"},
        {12.5, "12.5"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1e21, "1e+21"},
        {1.5e-7, "1.5e-7"},
        {2.5e300, "2.5e+300"},
        {5e-324, "5e-324"},
        {0.1, "0.1"},
        {0.33333333333333337, "0.33333333333333337"},
        {0.3333333333333333, "0.3333333333333333"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-1.25, "-1.25"},
        {-1e-7, "-1e-7"},
        {123456789012345.6, "123456789012345.6"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(f64(row.value), row.text) << row.text;
}

TEST(JsonWriter, FloatTextIgnoresTheProcessLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(f64(12.5), "12.5");
    auto v = parse("12.5");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->as_double(), 12.5);
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(JsonWriter, RandomDoublesRoundTripEveryBit) {
    std::mt19937_64 rng(20261213);
    for (int i = 0; i < 1000000; ++i) {
        std::uint64_t bits = rng();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) continue;
        std::string text = f64(x);
        auto v = parse(text);
        ASSERT_TRUE(v) << text;
        double back = v->as_double();
        std::uint64_t back_bits;
        std::memcpy(&back_bits, &back, sizeof back);
        ASSERT_EQ(back_bits, bits) << text;
    }
}

// The digits and exponent of a float's text are the shortest that read back, the nearest such when
// several are as short: std::to_chars' own, whatever algorithm the writer uses to find them.
TEST(JsonWriter, FloatTextsTakeTheShortestNearestDigits) {
    auto digits_of = [](std::string_view text, int& exponent) {
        std::string digits;
        std::size_t i = text.front() == '-' ? 1 : 0;
        const std::size_t e = std::min(text.find('e'), text.size());
        int point = -1;
        for (; i < e; ++i) {
            if (text[i] == '.')
                point = static_cast<int>(digits.size());
            else
                digits += text[i];
        }
        if (point < 0) point = static_cast<int>(digits.size());
        exponent = point - 1;
        if (e < text.size()) exponent += std::stoi(std::string(text.substr(e + 1)));
        // Leading zeros of 0.000123, trailing ones of 100.0.
        while (digits.size() > 1 && digits.front() == '0') {
            digits.erase(0, 1);
            --exponent;
        }
        while (digits.size() > 1 && digits.back() == '0')
            digits.pop_back();
        return digits;
    };
    std::mt19937_64 rng(20261216);
    std::vector<double> values;
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t bits = rng();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        if (std::isfinite(x) && x != 0.0) values.push_back(x);
    }
    // Fractions as window placements make them, and integers.
    for (int i = 1; i < 20000; ++i) {
        values.push_back(i / 1920.0);
        values.push_back(-i / 1040.0);
        values.push_back(i * 0.01);
        values.push_back(static_cast<double>(i) * 1e12);
    }
    for (double x : values) {
        char buffer[64];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
        ASSERT_EQ(ec, std::errc());
        int want_exponent = 0;
        const std::string want = digits_of(std::string_view(buffer, end), want_exponent);
        int exponent = 0;
        const std::string text = f64(x);
        ASSERT_EQ(digits_of(text, exponent), want) << text;
        ASSERT_EQ(exponent, want_exponent) << text;
    }
}

TEST(JsonWriter, StringEscapes) {
    struct Row {
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"plain", R"("plain")"},
        {"q\"b\\n\nc\x01", R"("q\"b\\n\nc\u0001")"},
        {"\b\t\f\r\x1f", R"("\b\t\f\r\u001f")"},
        {"/\x7f\xC3\xA9", "\"/\x7f\xC3\xA9\""},
        {std::string("a\0b", 3), R"("a\u0000b")"},
    };
    for (const auto& row : rows) {
        std::string out;
        write_string(out, row.in);
        EXPECT_EQ(out, row.out);
        auto back = parse(out);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->as_string(), row.in);
    }

    // Strings are scanned many bytes at a time: a byte that needs an escape is found at every offset.
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const auto& [byte, escaped] : {std::pair<char, std::string>{'"', "\\\""},
                                                {'\\', "\\\\"},
                                                {'\x1f', "\\u001f"},
                                                {'\x20', " "},
                                                {'\x80', "\x80"}}) {
                std::string in(length, 'a');
                in[at] = byte;
                std::string out;
                write_string(out, in);
                EXPECT_EQ(out,
                          "\"" + std::string(at, 'a') + escaped + std::string(length - at - 1, 'a') + "\"");
            }
        }
    }
}

// The escape form of one byte, written out the slow way.
std::string escaped_byte(unsigned char c) {
    switch (c) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '\b': return "\\b";
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\f': return "\\f";
        case '\r': return "\\r";
        default: break;
    }
    if (c < 0x20) {
        char u[7];
        std::snprintf(u, sizeof u, "\\u%04x", c);
        return u;
    }
    return std::string(1, static_cast<char>(c));
}

std::string escaped_slowly(std::string_view s) {
    std::string out = "\"";
    for (char c : s)
        out += escaped_byte(static_cast<unsigned char>(c));
    return out + "\"";
}

// Short texts are scanned a word or half-word at a time, with overlapping reads at their ends: every byte
// that must be escaped, and the bytes next to them in value or differing from them only in the top bit,
// at every place of every length up to 40, among fillers of such bytes.
TEST(JsonWriter, EveryEscapedByteAtEveryPlaceOfShortTexts) {
    std::vector<char> bytes;
    for (int c = 0; c < 0x20; ++c)
        bytes.push_back(static_cast<char>(c));
    for (const char c : {'"', '\\', ' ', '!', '#', '[', ']', '\x7f', '\x80', '\x9f', '\xa0', '\xa2', '\xdc', '\xff'})
        bytes.push_back(c);
    for (const char filler : {'a', ' ', '#', '\x7f', '\xa2', '\xff'}) {
        for (std::size_t length = 0; length <= 40; ++length) {
            const std::string plain(length, filler);
            std::string out;
            write_string(out, plain);
            ASSERT_EQ(out, escaped_slowly(plain)) << "filler " << int(filler) << " length " << length;
            for (std::size_t at = 0; at < length; ++at) {
                for (const char byte : bytes) {
                    std::string in = plain;
                    in[at] = byte;
                    out.clear();
                    write_string(out, in);
                    ASSERT_EQ(out, escaped_slowly(in)) << "filler " << int(filler) << " length " << length
                                                       << " at " << at << " byte " << int(byte);
                }
            }
        }
    }
    // Two bytes to escape: the first is found first, and the second after it, wherever each lies.
    for (std::size_t length = 2; length <= 40; ++length) {
        for (std::size_t first = 0; first < length; ++first) {
            for (std::size_t second = first + 1; second < length; ++second) {
                for (const auto& [a, b] : {std::pair<char, char>{'"', '\x01'}, {'\x1f', '\\'}, {'\\', '"'}}) {
                    std::string in(length, 'b');
                    in[first] = a;
                    in[second] = b;
                    std::string out = "kept";
                    write_string(out, in);
                    ASSERT_EQ(out, "kept" + escaped_slowly(in)) << length << " " << first << " " << second;
                }
            }
        }
    }
}

TEST(JsonWriter, PrettyForm) {
    const char* compact = R"({"a":1,"b":[],"c":{},"d":[1,{"e":"x,y:{"}],"f":"q\"]"})";
    const char* pretty =
        "{\n"
        "  \"a\": 1,\n"
        "  \"b\": [],\n"
        "  \"c\": {},\n"
        "  \"d\": [\n"
        "    1,\n"
        "    {\n"
        "      \"e\": \"x,y:{\"\n"
        "    }\n"
        "  ],\n"
        "  \"f\": \"q\\\"]\"\n"
        "}";
    EXPECT_EQ(prettify(compact), pretty);
    auto v = parse(pretty);
    ASSERT_TRUE(v);
    EXPECT_EQ(to_compact(*v), compact);
    EXPECT_EQ(to_pretty(*v), pretty);
    EXPECT_EQ(prettify("[ ]"), "[]");

    // The pretty form written from a tree is the compact text re-indented, for any shape: keys that need
    // escapes or are long, and indents deeper than sixteen levels.
    std::string deep;
    for (int d = 0; d < 20; ++d) deep += d % 2 ? R"({"k\"\u0001":)" : "{\"" + std::string(70, 'l') + "\":";
    deep += "1" + std::string(20, '}');
    for (const std::string& text : {std::string("[]"), std::string("{}"), std::string("7"), std::string("\"s\""),
                                    std::string("[[[]]]"), std::string("[{},[],{\"a\":[{\"b\":{}}]}]"),
                                    std::string(R"({"k":[1,2.5,null,true,"v"],"o":{"p":{"q":[]}}})"), deep}) {
        auto tree = parse(text);
        ASSERT_TRUE(tree) << text;
        EXPECT_EQ(to_pretty(*tree), prettify(text)) << text;
    }
}

// What the record writers put before a member's value, in both forms, at every indent and key length.
TEST(JsonWriter, MemberKeys) {
    for (const std::size_t key_length : {0, 1, 3, 7, 15, 16, 33, 64, 65, 100}) {
        const std::string key(key_length, 'k');
        for (const bool comma : {false, true}) {
            const std::string before = comma ? "," : "";
            std::string out = "{";
            write_member_key(out, comma, nullptr, key);
            EXPECT_EQ(out, "{" + before + "\"" + key + "\":");
            for (const std::size_t depth : {0, 1, 15, 16, 40}) {
                std::string pretty = "[";
                write_member_key(pretty, comma, &depth, key);
                EXPECT_EQ(pretty, "[" + before + "\n" + std::string(2 * depth, ' ') + "\"" + key + "\": ")
                    << depth << " " << key_length;
                std::string line = "x";
                write_new_line(line, depth, comma);
                EXPECT_EQ(line, "x" + before + "\n" + std::string(2 * depth, ' '));
            }
        }
    }
    // The same with the key's text made beforehand, as the record writers have it.
    constexpr std::array<char, 7> quoted{'"', 'a', 'b', 'c', '"', ':', ' '};
    for (const bool comma : {false, true}) {
        const std::string before = comma ? "," : "";
        std::string out = "{";
        {
            Out o(out);
            put_quoted_key(o, comma, nullptr, quoted);
        }
        EXPECT_EQ(out, "{" + before + "\"abc\":");
        for (const std::size_t depth : {0, 1, 15, 16, 40}) {
            std::string pretty = "[";
            {
                Out o(pretty);
                put_quoted_key(o, comma, &depth, quoted);
            }
            EXPECT_EQ(pretty, "[" + before + "\n" + std::string(2 * depth, ' ') + "\"abc\": ") << depth;
        }
    }
}

// Writers write into the string's own storage: what it held stays, whatever its capacity, and nothing is
// lost or left over where the string grows in the middle of a value.
TEST(JsonWriter, AppendsAfterWhatTheStringHolds) {
    Array items;
    for (int i = 0; i < 3000; ++i)
        items.push_back(Value(Object{{String("k" + std::to_string(i)), Value("v\"" + std::string(i % 50, 'x'))},
                                     {"n", Value(i * 0.5)},
                                     {"t", Value(Array{true, nullptr, Value(std::int64_t{-i})})}}));
    const Value tree(std::move(items));
    const std::string compact = to_compact(tree);
    const std::string pretty = to_pretty(tree);
    const std::string long_text = std::string(100000, 'a') + "\"\n";
    const std::string long_literal = "\"" + std::string(100000, 'a') + "\\\"\\n\"";
    for (const std::size_t reserved : {0, 5, 64, 200000}) {
        for (const std::string& prefix : {std::string(), std::string("[1,"), std::string(300, 'p')}) {
            std::string out = prefix;
            out.reserve(reserved);
            write_value(out, tree);
            EXPECT_EQ(out, prefix + compact) << reserved;
            out = prefix;
            out.reserve(reserved);
            write_string(out, long_text);
            EXPECT_EQ(out, prefix + long_literal) << reserved;
            out = prefix;
            out.reserve(reserved);
            write_f64(out, 0.1);
            write_i64(out, -7);
            EXPECT_EQ(out, prefix + "0.1-7") << reserved;
            // Strings without escapes and line breaks are written without a pass through the sink.
            out = prefix;
            out.reserve(reserved);
            write_string(out, "plain");
            write_new_line(out, 3);
            write_string(out, std::string(70000, 'b'));
            write_new_line(out, 40);
            EXPECT_EQ(out, prefix + "\"plain\"\n      \"" + std::string(70000, 'b') + "\"\n" + std::string(80, ' '))
                << reserved;
        }
    }
    auto back = parse(compact);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, tree);
    EXPECT_EQ(pretty, prettify(compact));

    // Indents deeper than the run of spaces kept for them.
    const std::string nested = std::string(120, '[') + std::string(120, ']');
    auto deep = parse(nested);
    ASSERT_TRUE(deep);
    EXPECT_EQ(to_pretty(*deep), prettify(nested));
    EXPECT_NE(prettify(nested).find("\n" + std::string(2 * 119, ' ') + "[]"), std::string::npos);
}

}  // namespace
}  // namespace corvane::json
