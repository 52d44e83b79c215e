// Crash notes (recorder, reader, file form, panic report) and problem reports (input checks, crash
// summary, log excerpt, versions, the last-report slot).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/registry.h"
#include "text/unicode.h"
#include "updates/report.h"
#include "updates/report_build.h"
#include "updates/report_world.h"

namespace corvane::test {
namespace {

using updates::ReportInput;

// This builds repeated multibyte text such as "é", which the std::string count-and-char
// constructor cannot produce.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

constexpr std::string_view kReportLogFolder = "C:\\Users\\user\\AppData\\Local\\Tessaly\\logs";

// note_text returns the raw file. note_value parses it, records a failure when parsing fails and
// returns an empty value so the test can go on.
class CrashNotes : public ReportWorld {
protected:
    std::string note_text() { return read_all(reports.crash_note_path); }
    json::Value note_value() {
        auto v = json::Reader(note_text()).read_value();
        EXPECT_TRUE(v.has_value()) << note_text();
        return v ? *v : json::Value();
    }
};

// Messages are anonymised, stripped of control characters and line feeds, and then cut to 500
// Unicode characters. For example, 300 x, 300 y and two é make 602 characters and keep 300 x plus
// 200 y. Locations are cut to 200 characters, so 250 l followed by ":12" keeps only the first 200
// l.
TEST_F(CrashNotes, RecordsCleanedAndCutTexts) {
    struct Row {
        const char* what;
        std::string message;
        std::string expected;
    };
    const Row rows[] = {
        {"600 characters keep 500", std::string(600, 'm'), std::string(500, 'm')},
        {"line feed removed", "a\nb", "ab"},
        {"removed characters do not count", std::string(100, '\x01') + std::string(500, 'm') + "tail",
         std::string(500, 'm')},
        {"cut counts characters, not bytes", std::string(300, 'x') + std::string(300, 'y') + "\u00E9\u00E9",
         std::string(300, 'x') + std::string(200, 'y')},
        {"anonymised first", "failed for \"Budget.xlsx\" at C:\\Data\\a.txt", "failed for \"\u2026\" at <path>"},
    };
    for (const Row& r : rows) {
        updates::record_crash_note(reports, "error", r.message, "");
        EXPECT_EQ(note_value().find("message")->as_string(), r.expected) << r.what;
    }
    updates::record_crash_note(reports, "panic", "m", std::string(250, 'l') + ":12");
    EXPECT_EQ(note_value().find("location")->as_string(), std::string(200, 'l'));
}

// The note file is pretty-printed with two-space indents, and its keys follow a fixed order rather
// than alphabetical order. No line feed follows the closing brace.
TEST_F(CrashNotes, FileFormIsPrettyInKeyOrderWithoutFinalLineFeed) {
    updates::record_crash_note(reports, "panic", "boom", "a.cpp:3");
    EXPECT_EQ(note_text(),
              "{\n  \"time\": \"2026-03-01T08:15:02Z\",\n  \"version\": \"1.14.0\",\n  \"kind\": \"panic\",\n"
              "  \"message\": \"boom\",\n  \"location\": \"a.cpp:3\",\n  \"asked\": false\n}");
}

// A default ReportState has no note path. Both the recorder and the panic report then write
// nothing.
TEST_F(CrashNotes, NothingIsWrittenBeforeThePathIsSet) {
    updates::ReportState unset;
    updates::record_crash_note(unset, "panic", "early", "a.cpp:1");
    updates::report_panic(unset, "early", "a.cpp:1", "main");
    EXPECT_FALSE(exists(reports.crash_note_path));
}

// Recording replaces every field. An asked note becomes unasked, and a location that was set
// becomes empty.
TEST_F(CrashNotes, ANewNoteReplacesTheOldOneWhole) {
    updates::record_crash_note(reports, "panic", "first", "a.cpp:1");
    CrashNote asked = *updates::read_crash_note(reports.crash_note_path).note;
    asked.asked = true;
    updates::write_crash_note(reports.crash_note_path, asked);
    updates::record_crash_note(reports, "error", "second", "");
    auto read = updates::read_crash_note(reports.crash_note_path);
    ASSERT_TRUE(read.note);
    EXPECT_EQ(read.note->kind, "error");
    EXPECT_EQ(read.note->message, "second");
    EXPECT_EQ(read.note->location, "");
    EXPECT_FALSE(read.note->asked);
}

// The reader gives one of three outcomes: no note and not unreadable (no file), a note, or
// unreadable. 65,535 bytes are accepted and 65,536 are not. kind alone is enough, while an empty
// object is not. Unknown keys are skipped, but any repeated key, a wrong type or null in place of
// text makes the file unreadable.
TEST_F(CrashNotes, ReaderOutcomes) {
    const std::string valid = R"({"time":"2026-01-01T00:00:00Z","kind":"panic","message":"m"})";
    struct Row {
        const char* what;
        std::optional<std::string> file;  // none: no file
        bool note;
        bool unreadable;
    };
    const Row rows[] = {
        {"no file", std::nullopt, false, false},
        {"valid note", valid, true, false},
        {"65,535 bytes holding a note", valid + std::string(65535 - valid.size(), ' '), true, false},
        {"exactly 65,536 bytes", valid + std::string(65536 - valid.size(), ' '), false, true},
        {"empty object", "{}", false, true},
        {"empty file", "", false, true},
        {"kind alone", R"({"kind":"error"})", true, false},
        {"unknown key ignored", R"({"kind":"error","extra":[1,{"a":2}]})", true, false},
        {"repeated key", R"({"kind":"error","kind":"panic"})", false, true},
        {"repeated unknown key", R"({"kind":"error","x":1,"x":2})", false, true},
        {"wrong type", R"({"kind":"error","asked":"yes"})", false, true},
        {"text as null", R"({"kind":"error","message":null})", false, true},
        {"malformed", R"({"kind":"error",)", false, true},
        {"not an object", R"(["kind"])", false, true},
    };
    for (const Row& r : rows) {
        (void)platform::remove_file(reports.crash_note_path);
        if (r.file) put_file(reports.crash_note_path, *r.file);
        auto read = updates::read_crash_note(reports.crash_note_path);
        EXPECT_EQ(read.note.has_value(), r.note) << r.what;
        EXPECT_EQ(read.unreadable, r.unreadable) << r.what;
    }
    put_file(reports.crash_note_path, R"({"kind":"error"})");
    // Fields that are absent default to empty text, and asked defaults to false.
    EXPECT_EQ(*updates::read_crash_note(reports.crash_note_path).note, (CrashNote{"", "", "error", "", "", false}));
}

// When the file exists but an injected fault stops it from opening, the result is neither a note
// nor unreadable, the same as when there is no file.
TEST_F(CrashNotes, AFileThatCannotBeOpenedIsNoNote) {
    updates::record_crash_note(reports, "panic", "m", "");
    add_fault(reports.crash_note_path, platform::sim::FsOp::open, 32);
    auto read = updates::read_crash_note(reports.crash_note_path);
    EXPECT_FALSE(read.note);
    EXPECT_FALSE(read.unreadable);
}

// The panic report appends "(thread <name>)" to the message, uses the kind "panic" and takes the
// version from the report state.
TEST_F(CrashNotes, PanicReportNamesThreadAndLocation) {
    updates::report_panic(reports, "index out of range", "lib.cpp:42", "hotkeys");
    auto note = *updates::read_crash_note(reports.crash_note_path).note;
    EXPECT_EQ(note.kind, "panic");
    EXPECT_EQ(note.message, "index out of range (thread hotkeys)");
    EXPECT_EQ(note.location, "lib.cpp:42");
    EXPECT_EQ(note.version, "1.14.0");
}

// Deleting when there is no file is allowed. Deleting after a record removes the file.
TEST_F(CrashNotes, DeletionIgnoresAMissingFile) {
    updates::delete_crash_note(reports);
    updates::record_crash_note(reports, "panic", "m", "");
    updates::delete_crash_note(reports);
    EXPECT_FALSE(exists(reports.crash_note_path));
}

class Reports : public ReportWorld {
protected:
    // Each test starts with build 22631 in the registry and the logs in kReportLogFolder.
    void SetUp() override {
        ReportWorld::SetUp();
        reports.log_folder = std::string(kReportLogFolder);
        set_build("22631");
    }
    // The value is deleted first, so passing nullopt leaves it absent. The delete result is
    // ignored because the value may not exist.
    static void set_build(std::optional<std::string> build) {
        constexpr std::string_view key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
        (void)platform::reg_delete_value(platform::RegRoot::local_machine, key, "CurrentBuild");
        if (!build) return;
        platform::RegValue value;
        value.text = *build;
        ASSERT_TRUE(platform::reg_set_value(platform::RegRoot::local_machine, key, "CurrentBuild", value));
    }
    // Every line, the last included, ends with "\n".
    void write_log(std::string_view name, const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& l : lines)
            text += l + "\n";
        put_file(std::string(kReportLogFolder) + "\\" + std::string(name), text);
    }
    static std::vector<std::string> numbered(int count, std::size_t width = 0, const std::string& tag = "line") {
        std::vector<std::string> out;
        for (int i = 1; i <= count; ++i) {
            std::string l = fmt::format("{} {}", tag, i);
            if (l.size() < width) l += std::string(width - l.size(), '.');
            out.push_back(l);
        }
        return out;
    }
    Result<json::Value> build(ReportInput input) { return updates::build_report(reports, input); }
    // The ReportInput field order is kind, message, email, includeLog, lang.
    static ReportInput feedback(std::string message, std::string email = "", bool log = false, std::string lang = "en") {
        return ReportInput{"feedback", std::move(message), std::move(email), log, std::move(lang)};
    }
};

// Checks run in the order kind, then message, then e-mail, and the first failure is returned. kind
// must match exactly, so "Crash" fails. Length counts characters after trimming blanks and
// removing control characters, so "é" counts once. The e-mail is trimmed, then needs exactly one @
// that is not first, a dot after it that is neither right after @ nor last, no blanks or
// semicolons, and at most 200 characters: 188 + 12 for "@example.com" passes and 189 + 12 fails.
TEST_F(Reports, InputChecks) {
    struct Row {
        const char* what;
        ReportInput input;
        std::optional<std::string> error;
    };
    const std::string sentence = "The message is too long (at most 4000 characters)";
    const Row rows[] = {
        {"kind in other case", {"Crash", "", "", false, "en"}, "Invalid report kind"},
        {"missing kind", {"", "hi", "", false, "en"}, "Invalid report kind"},
        {"4000 characters", feedback(std::string(4000, 'a')), std::nullopt},
        {"4001 characters", feedback(std::string(4001, 'a')), sentence},
        {"blanks and control characters do not count", feedback("  " + std::string(4000, 'a') + "\x01\x02  "),
         std::nullopt},
        {"4000 non-ASCII characters", feedback(repeat("\u00E9", 4000)), std::nullopt},
        {"4001 non-ASCII characters", feedback(repeat("\u00E9", 4001)), sentence},
        {"kind checked before message", {"x", std::string(5000, 'a'), "bad", false, ""}, "Invalid report kind"},
        {"message checked before address", feedback(std::string(4001, 'a'), "bad"), sentence},
        {"address with blanks around", feedback("hi", "  ann@example.com "), std::nullopt},
        {"address starting with @", feedback("hi", "@example.com"), "The e-mail address is not valid"},
        {"no dot after @", feedback("hi", "ann@example"), "The e-mail address is not valid"},
        {"dot right after @", feedback("hi", "ann@.example.com"), "The e-mail address is not valid"},
        {"ends with a dot", feedback("hi", "ann@example.com."), "The e-mail address is not valid"},
        {"two @", feedback("hi", "ann@ex@ample.com"), "The e-mail address is not valid"},
        {"blank inside", feedback("hi", "ann b@example.com"), "The e-mail address is not valid"},
        {"semicolon inside", feedback("hi", "ann;b@example.com"), "The e-mail address is not valid"},
        {"200 characters", feedback("hi", std::string(188, 'a') + "@example.com"), std::nullopt},
        {"201 characters", feedback("hi", std::string(189, 'a') + "@example.com"), "The e-mail address is not valid"},
        {"empty feedback is built", feedback("   "), std::nullopt},
    };
    for (const Row& r : rows) {
        auto built = build(r.input);
        if (r.error) {
            ASSERT_FALSE(built.has_value()) << r.what;
            EXPECT_EQ(built.error(), *r.error) << r.what;
        } else {
            EXPECT_TRUE(built.has_value()) << r.what << ": " << (built ? "" : built.error());
        }
    }
}

// The compact document lists its keys alphabetically, and no log key appears when includeLog is
// false. The message is trimmed, CRLF becomes LF, BEL is removed and the tab stays. Language codes
// match case-sensitively, so "zh-tw" falls back to "en" while "zh-TW" stays.
TEST_F(Reports, DocumentKeysAndValues) {
    auto built = build(feedback("  line one\r\nline two\x07\t.  ", " ann@example.com ", false, "zh-TW"));
    ASSERT_TRUE(built);
    EXPECT_EQ(json::to_compact(*built),
              R"({"email":"ann@example.com","kind":"feedback","lang":"zh-TW","message":"line one\nline two\t.",)"
              R"("os":"Windows 11 22631","version":"1.14.0"})");
    struct Lang {
        const char* given;
        const char* expected;
    };
    for (Lang l : {Lang{"EN", "en"}, Lang{"pt-BR", "pt-BR"}, Lang{"xx", "en"}, Lang{"", "en"}, Lang{"zh-tw", "en"}})
        EXPECT_EQ(build(feedback("hi", "", false, l.given))->find("lang")->as_string(), l.expected) << l.given;
}

// CurrentBuild is read as an integer. 22000 and above names Windows 11, below that Windows 10, and
// a leading "+" is accepted. Zero, negative, empty, missing, dotted values and 4294967296 (2^32)
// all give just "Windows".
TEST_F(Reports, WindowsTextFromTheBuildNumber) {
    struct Row {
        std::optional<std::string> build;
        const char* expected;
    };
    const Row rows[] = {{"22000", "Windows 11 22000"}, {"19045", "Windows 10 19045"}, {"+22631", "Windows 11 22631"},
                        {"0", "Windows"},           {"-1", "Windows"},            {"", "Windows"},
                        {std::nullopt, "Windows"},  {"22000.1", "Windows"},       {"4294967296", "Windows"}};
    for (const Row& r : rows) {
        set_build(r.build);
        EXPECT_EQ(build(feedback("hi"))->find("os")->as_string(), r.expected) << r.build.value_or("<missing>");
    }
}

// For a crash report the given message is ignored. A readable note supplies version, kind, time,
// message and location, even when asked is true. A damaged note falls back to the plain sentence.
TEST_F(Reports, CrashSummaryReplacesTheMessage) {
    auto without = build({"crash", "ignored", "", false, "en"});
    EXPECT_EQ(without->find("message")->as_string(), "Tessaly stopped unexpectedly.");
    put_file(reports.crash_note_path,
             R"j({"time":"2026-02-03T04:05:06Z","version":"1.14.0","kind":"panic","message":"boom (thread main)",)j"
             R"j("location":"lib.cpp:9","asked":true})j");
    auto with = build({"crash", "ignored", "", false, "en"});
    EXPECT_EQ(with->find("message")->as_string(),
              "Tessaly 1.14.0 stopped unexpectedly (panic) at 2026-02-03T04:05:06Z.\nboom (thread main)\nat lib.cpp:9");
    put_file(reports.crash_note_path, "{damaged");
    EXPECT_EQ(build({"crash", "", "", false, "en"})->find("message")->as_string(), "Tessaly stopped unexpectedly.");
}

TEST_F(Reports, LogExcerpt) {
    struct Row {
        const char* what;
        std::vector<std::string> current;
        std::vector<std::string> older;
        std::size_t lines;       // 0: no log key
        std::string first_line;  // of the excerpt
    };
    const Row rows[] = {
        {"300 short lines keep the last 200", numbered(300), {}, 200, "line 101"},
        {"200 lines of 100 characters keep 158", numbered(200, 100), {}, 158, numbered(43, 100).back()},
        {"older file first", numbered(150, 0, "new"), numbered(80, 0, "old"), 200, "old 31"},
        {"empty log", {}, {}, 0, ""},
    };
    for (const Row& r : rows) {
        write_log("corvane.log", r.current);
        write_log("corvane.1.log", r.older);
        auto doc = build(feedback("hi", "", true));
        ASSERT_TRUE(doc) << r.what;
        const json::Value* log = doc->find("log");
        if (r.lines == 0) {
            EXPECT_EQ(log, nullptr) << r.what;
            continue;
        }
        ASSERT_NE(log, nullptr) << r.what;
        const std::string& text = log->as_string();
        // Line feeds plus one equals the line count, which shows the excerpt has no trailing line
        // feed.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, static_cast<std::ptrdiff_t>(r.lines)) << r.what;
        EXPECT_EQ(text.substr(0, text.find('\n')), r.first_line) << r.what;
        EXPECT_LE(count_scalars(text), updates::kReportLogChars) << r.what;
    }
    EXPECT_EQ(build(feedback("hi", "", false))->find("log"), nullptr);
}

// Each line is anonymised separately. Paths become <path>, quoted text becomes "…", the USERNAME
// value becomes <user> and addresses become <email>.
TEST_F(Reports, LogLinesAreAnonymisedOneByOne) {
    set_environment({{"USERNAME", "ann"}});
    write_log("corvane.log", {"opened C:\\Users\\ann\\a.txt", "profile \"Work\" restored by ann", "ann@example.com"});
    write_log("corvane.1.log", {});
    EXPECT_EQ(build(feedback("hi", "", true))->find("log")->as_string(),
              "opened <path>\nprofile \"\u2026\" restored by <user>\n<email>");
}

// Only the last kLogTailBytes are read, and the first line, cut by that start, is dropped. CRLF
// endings are removed and an invalid byte becomes U+FFFD. The +4 allowance covers U+FFFD growing
// one byte into three, plus the two bytes counted for a last line that has no CRLF. A missing file
// gives no lines.
TEST_F(Reports, LogTailOfALargeFileDropsItsCutFirstLine) {
    std::string text = "first line that is cut\r\n";
    while (text.size() < updates::kLogTailBytes + 100)
        text += "0123456789 abcdefghij\r\n";
    text += "bad \xFF byte";
    const std::string path = std::string(kReportLogFolder) + "\\big.log";
    put_file(path, text);
    auto lines = updates::read_log_tail(path);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "bad \uFFFD byte");
    EXPECT_EQ(lines[lines.size() - 2], "0123456789 abcdefghij");
    EXPECT_NE(lines.front(), "first line that is cut");
    std::size_t bytes = 0;
    for (const auto& l : lines)
        bytes += l.size() + 2;
    EXPECT_LE(bytes, updates::kLogTailBytes + 4);
    EXPECT_TRUE(updates::read_log_tail(std::string(kReportLogFolder) + "\\none.log").empty());
}

// A failed build leaves the slot untouched. Building again with the same input rereads the log, so
// build_report never reuses the slot; only sending with equal input reuses the previewed bytes.
TEST_F(Reports, LastReportHoldsTheLastSuccessfulBuild) {
    write_log("corvane.log", {"one"});
    write_log("corvane.1.log", {});
    const ReportInput input = feedback("hi", "", true);
    ASSERT_TRUE(build(input));
    ASSERT_FALSE(build(feedback(std::string(4001, 'a'))));
    {
        std::lock_guard lock(reports.last_mutex);
        ASSERT_TRUE(reports.last);
        EXPECT_EQ(reports.last->input, input);
        EXPECT_EQ(reports.last->document.find("log")->as_string(), "one");
    }
    write_log("corvane.log", {"one", "two"});
    auto second = build(input);
    EXPECT_EQ(second->find("log")->as_string(), "one\ntwo");
    std::lock_guard lock(reports.last_mutex);
    EXPECT_EQ(reports.last->document, *second);
}

// Unknown keys are skipped and missing ones default to empty, as message and e-mail do here. A
// wrong type or a non-object fails.
TEST_F(Reports, InputReaderTakesKnownKeysOnly) {
    auto value = json::Reader(R"({"kind":"crash","includeLog":true,"other":5,"lang":"de"})").read_value();
    auto input = updates::report_input_from_value(*value);
    ASSERT_TRUE(input);
    EXPECT_EQ(*input, (ReportInput{"crash", "", "", true, "de"}));
    for (const char* bad : {R"({"kind":1})", R"({"includeLog":"yes"})", R"([])"})
        EXPECT_FALSE(updates::report_input_from_value(*json::Reader(bad).read_value())) << bad;
}

}  // namespace
}  // namespace corvane::test
