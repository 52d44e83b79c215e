#include "text/redaction.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct Row {
    const char* input;
    const char* expected;
};

TEST(RedactErrorText, ReplacesPathsAndRegexDetails) {
    const Row rows[] = {
        {"Cannot open C:\\Users\\ann\\a.txt: access denied", "Cannot open <path>"},
        {"cannot read 'D:/data/x.json': gone", "cannot read '<path>': gone"},
        {"first C:\\a\nsecond \\\\server\\share\\b", "first <path>\nsecond <path>"},
        {"\\\\?\\UNC\\host\\share\\f", "<path>"},
        {"\\\\.\\unc\\host\\share", "<path>"},
        {"\\\\?\\unc", "\\\\?\\unc"},
        {"\\\\?\\C:\\data", "\\\\?\\<path>"},
        {"\\\\.\\pipe\\name", "\\\\.\\pipe\\name"},
        {"A:\\x", "<path>"},
        {"BA:\\x", "BA:\\x"},
        {"1C:\\x", "1C:\\x"},
        {"\u00e9:\\x", "\u00e9:\\x"},
        {"\u00e9C:\\x", "\u00e9C:\\x"},
        {"\u0661C:\\x", "\u0661C:\\x"},  // an Arabic-Indic digit glues the letter too
        {"(C:\\x) and more", "(<path>"},
        {"C:", "C:"},
        {"C:\\", "<path>"},
        {"open \u201cC:\\a b\u201d failed", "open \u201c<path>\u201d failed"},
        {"\\\\\u00e9t\u00e9\\share", "<path>"},
        {"\\\\ server", "\\\\ server"},
        {"a\"C:\\x\"b'E:/y'", "a\"<path>\"b'<path>'"},
        {"Rule 3: Invalid regular expression: unclosed group at C:\\x",
         "Rule 3: Invalid regular expression (details omitted)"},
        {"Invalid regular expression", "Invalid regular expression (details omitted)"},
        {"invalid regular expression at C:\\x", "invalid regular expression at <path>"},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(redact_error_text(row.input), row.expected) << row.input;
}

// A path in front of a pattern diagnostic is removed as well; only the diagnostic itself is cut short.
TEST(RedactErrorText, RemovesPathsBeforeARegexError) {
    const Row rows[] = {
        {"C:\\x Invalid regular expression", "<path>Invalid regular expression (details omitted)"},
        {"Rule in 'C:\\Users\\ann\\settings.json': Invalid regular expression: x",
         "Rule in '<path>': Invalid regular expression (details omitted)"},
        {"\\\\server\\share\nInvalid regular expression: C:\\y",
         "<path>\nInvalid regular expression (details omitted)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(redact_error_text(row.input), row.expected) << row.input;
}

TEST(RedactErrorText, KeepsMalformedBytesReadable) {
    // Malformed UTF-8 cannot come from the program's own texts, but a system text might carry it; it is
    // replaced rather than passed on.
    EXPECT_EQ(redact_error_text("bad \xff C:\\x"), "bad \uFFFD <path>");
}

}  // namespace
}  // namespace corvane
