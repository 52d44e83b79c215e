// The crash prompt and preview commands through the dispatcher: a note offered once, damaged notes and
// asking switched off, dismissing with and without "never ask", and the preview's answers.
#include <gtest/gtest.h>

#include "shell/shell_world.h"
#include "store/logging.h"
#include "updates/report.h"

namespace corvane::test {
namespace {

class ReportCommands : public ShellWorld {
protected:
    // The report state gets the log folder so crash payloads can carry a log excerpt. The
    // simulated environment is emptied so no variable left by an earlier test reaches anonymised
    // text.
    void SetUp() override {
        ShellWorld::SetUp();
        app->updates->reports.log_folder = std::string(kLogFolder);
        platform::sim::with_world([](platform::sim::World& w) { w.environment.clear(); });
    }
    // This reads the path from the report state on each call, so the tests follow wherever the
    // state says the note lives.
    std::string note_path() const { return app->updates->reports.crash_note_path; }
    // The setting is written under the settings mutex, the same lock the tests take to read it
    // back.
    void set_ask(bool ask) {
        std::lock_guard lock(app->state->settings_mutex);
        app->state->settings.reports.askAfterCrash = ask;
    }
    static json::Value lang_args(std::string_view lang) { return json::Value(json::Object{{"lang", lang}}); }
};

// With no note file, the command succeeds with JSON null. Asking does not create a note.
TEST_F(ReportCommands, NoNoteGivesNullAndCreatesNothing) {
    Answer a = call("report_pending_crash", lang_args("en"));
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, "null");
    EXPECT_FALSE(exists(note_path()));
}

// The first call returns the note and the payload, and leaves the file on disk with asked set to
// true. The second call finds an asked note, deletes it and answers null.
TEST_F(ReportCommands, ANoteIsOfferedOnceThenDeleted) {
    // This puts a line in the log, so the excerpt the payload reads is not empty.
    CV_WARN("corvane_lib::test", "a line so that the log has one");
    updates::record_crash_note(app->updates->reports, "panic", "boom", "lib.cpp:7");
    Answer first = call("report_pending_crash", lang_args("xx"));
    ASSERT_TRUE(first.ok) << first.json;
    json::Value answer = args_of(first.json);
    const json::Value& note = *answer.find("note");
    EXPECT_TRUE(note.find("asked")->as_bool());
    EXPECT_EQ(note.find("message")->as_string(), "boom");
    EXPECT_NE(read_all(note_path()).find("\"asked\": true"), std::string::npos);
    const json::Value& payload = *answer.find("payload");
    EXPECT_EQ(payload.find("kind")->as_string(), "crash");
    // The unknown language "xx" falls back to "en" in the payload.
    EXPECT_EQ(payload.find("lang")->as_string(), "en");
    EXPECT_TRUE(payload.find("message")->as_string().starts_with("Tessaly 1.14.0 stopped unexpectedly (panic) at "));
    EXPECT_TRUE(payload.find("message")->as_string().ends_with("\nboom\nat lib.cpp:7"));
    ASSERT_NE(payload.find("log"), nullptr);
    EXPECT_NE(payload.find("log")->as_string().find("a line so that the log has one"), std::string::npos);

    Answer second = call("report_pending_crash", lang_args("en"));
    EXPECT_EQ(second.json, "null");
    EXPECT_FALSE(exists(note_path()));
}

// Each row writes a note, then expects a null answer and a deleted file. Only unreadable files log
// the warning. The ask setting is never changed by the command.
TEST_F(ReportCommands, DamagedNotesAndAskingOffDeleteTheNote) {
    struct Row {
        const char* what;
        std::string file;
        bool ask;
        bool warning;
    };
    const Row rows[] = {
        {"empty file", "", true, true},
        {"damaged file", "{\"kind\":", true, true},
        {"asking switched off", R"({"kind":"panic","time":"t"})", false, false},
    };
    for (const Row& r : rows) {
        set_ask(r.ask);
        // The parent folder is everything before the last backslash. It is created so the write
        // below succeeds on a fresh world.
        const auto at = note_path().find_last_of('\\');
        ASSERT_TRUE(platform::create_folder_all(note_path().substr(0, at)));
        {
            // The inner scope closes the handle before the command opens the note.
            auto f = platform::open_file(note_path(), platform::OpenMode::write_truncate);
            ASSERT_TRUE(f && platform::write_file(*f, r.file));
        }
        // The log length is remembered so only warnings written by this call are searched.
        const std::size_t before = log_text().size();
        Answer a = call("report_pending_crash", lang_args("en"));
        EXPECT_EQ(a.json, "null") << r.what;
        EXPECT_FALSE(exists(note_path())) << r.what;
        const bool warned = log_text().substr(before).find("crash note is unreadable; deleting it") != std::string::npos;
        EXPECT_EQ(warned, r.warning) << r.what;
        // With asking off, the note is deleted silently and the setting keeps the value the row
        // gave.
        std::lock_guard lock(app->state->settings_mutex);
        EXPECT_EQ(app->state->settings.reports.askAfterCrash, r.ask) << r.what << ": the setting stays";
    }
}

// Dismissing without "never ask" deletes the note and writes no settings file. With "never ask",
// askAfterCrash is saved as false. Leaving the argument out fails with an error that names
// neverAsk.
TEST_F(ReportCommands, DismissForgetsTheNoteAndMaySwitchAskingOff) {
    updates::record_crash_note(app->updates->reports, "panic", "boom", "");
    EXPECT_EQ(call("report_dismiss_crash", args_of(R"({"neverAsk": false})")).json, "null");
    EXPECT_FALSE(exists(note_path()));
    EXPECT_FALSE(exists(data_path("settings.json")));

    Answer never = call("report_dismiss_crash", args_of(R"({"neverAsk": true})"));
    EXPECT_EQ(never.json, "null");
    EXPECT_NE(read_all(data_path("settings.json")).find("\"askAfterCrash\": false"), std::string::npos);

    Answer missing = call("report_dismiss_crash");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.json.find("neverAsk"), std::string::npos);
}

// A valid preview answers the document in compact form with its keys in alphabetical order. A kind
// the builder rejects answers the builder's sentence as a JSON string, and the dispatcher logs the
// failure. A wrongly typed field fails argument decoding and names `input`.
TEST_F(ReportCommands, PreviewAnswersTheDocumentOrTheBuildersText) {
    Answer ok = call("report_preview",
                     args_of(R"({"input": {"kind": "feedback", "message": "hi", "includeLog": false, "lang": "de"}})"));
    ASSERT_TRUE(ok.ok) << ok.json;
    EXPECT_TRUE(ok.json.starts_with(R"({"kind":"feedback","lang":"de","message":"hi","os":"Windows 11 22631",)"))
        << ok.json;
    Answer bad = call("report_preview", args_of(R"({"input": {"kind": "bug"}})"));
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.json, "\"Invalid report kind\"");
    EXPECT_NE(log_text().find("command report_preview failed: Invalid report kind"), std::string::npos);
    Answer wrong = call("report_preview", args_of(R"({"input": {"includeLog": 1}})"));
    EXPECT_FALSE(wrong.ok);
    EXPECT_NE(wrong.json.find("invalid args `input`"), std::string::npos) << wrong.json;
}

// Sending refuses feedback that is empty once whitespace is trimmed, although building such a
// document succeeds. It also refuses messages over 4000 characters. Neither refusal is logged
// under the command's name.
TEST_F(ReportCommands, SendRefusesEmptyFeedbackBeforeAnyTraffic) {
    Answer a = call("report_send", args_of(R"({"input": {"kind": "feedback", "message": "  \n "}})"));
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, "\"Please write a message\"");
    Answer b = call("report_send", args_of(R"({"input": {"kind": "feedback", "message": ")" + std::string(4001, 'a') +
                                           R"("}})"));
    EXPECT_EQ(b.json, "\"The message is too long (at most 4000 characters)\"");
    EXPECT_EQ(log_text().find("report_send"), std::string::npos) << "sending writes no failure line of its own";
}

}  // namespace
}  // namespace corvane::test
