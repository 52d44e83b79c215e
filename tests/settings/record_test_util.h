// Reads a record with each reader and writes it back, so one table row can check every path: the text
// reader as documents are read (its quick steps, falling back to the general ones), the general steps
// alone, and the reader of parsed values.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/codec.h"
#include "json/reader.h"
#include "result.h"

namespace corvane::settings::test {

enum class Path { text, text_general, value };

inline const char* path_name(Path p) {
    switch (p) {
        case Path::text:
            return "text reader";
        case Path::text_general:
            return "text reader's general steps";
        default:
            return "parsed-value reader";
    }
}

template <class T>
Result<T> read_with(Path path, std::string_view text) {
    if (path == Path::text) return json::read_document<T>(text);
    if (path == Path::text_general) return json::read_document_general<T>(text);
    auto v = json::parse(text);
    if (!v) return fail("unparsable test input: " + v.error());
    return json::from_value_as<T>(*v);
}

// The compact text of what the reader made of `text`, or "error: " and the message.
template <class T>
std::string rewrite(Path path, std::string_view text) {
    auto r = read_with<T>(path, text);
    if (!r) return "error: " + r.error();
    std::string out;
    json::write_as(out, *r);
    return out;
}

using Rewrite = std::string (*)(Path, std::string_view);

// One row: a record kind, its input, and the compact text expected back, or an error containing
// `expected` when `error` is set.
struct RewriteCase {
    Rewrite rewrite;
    std::string_view input;
    std::string_view expected;
    bool error = false;
    // Only the text reader sees repeated keys and trailing text.
    bool text_only = false;
};

inline void check_rewrite(const RewriteCase& c) {
    for (Path p : {Path::text, Path::text_general, Path::value}) {
        if (c.text_only && p == Path::value) continue;
        SCOPED_TRACE(std::string(path_name(p)) + " on " + std::string(c.input));
        const std::string got = c.rewrite(p, c.input);
        if (c.error) {
            EXPECT_THAT(got, ::testing::StartsWith("error: "));
            EXPECT_THAT(got, ::testing::HasSubstr(std::string(c.expected)));
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
}

}  // namespace corvane::settings::test
