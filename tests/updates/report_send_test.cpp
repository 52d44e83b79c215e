// Sending problem reports to a local fake of the report endpoint, reached under the endpoint's real host
// name with a test CA: the answer codes, the body equal to the preview, the crash note after success,
// and the network failure.
#include <gtest/gtest.h>

#include "platform/sim/world.h"
#include "shell/shell_world.h"
#include "support/http_fake.h"
#include "updates/report.h"

namespace corvane::test {
namespace {

// includeLog is true, so each body sent with this input carries a log excerpt.
const std::string kFeedback = R"({"input": {"kind": "feedback", "message": "It broke", "includeLog": true, "lang": "en"}})";
// The crash input has an empty message, because the builder replaces it with the crash note's
// summary.
const std::string kCrash = R"({"input": {"kind": "crash", "message": "", "email": "", "includeLog": true, "lang": "en"}})";

class ReportSend : public ShellWorld {
protected:
    void SetUp() override {
        ShellWorld::SetUp();
        app->updates->reports.log_folder = std::string(kLogFolder);
        // The world patch sends connections for tessaly.app to the fake. If the patch fails, the
        // test stops.
        auto routed = platform::sim::patch_world(fake.world_patch({"tessaly.app"}));
        ASSERT_TRUE(routed) << routed.error();
    }
    // Routes are cleared first, so each call leaves exactly one answer for POST /api/report.
    void answer_with(int status, std::string body = "{}") {
        FakeRoute r;
        r.status = status;
        r.body = std::move(body);
        fake.clear_routes();
        fake.route("/api/report", r, "POST");
    }
    // The fake is built with the fixture, before SetUp runs, so its world patch is ready to apply.
    HttpFake fake{HttpFake::Options{true, {"tessaly.app"}}};
};

// Any 2xx answer gives success with null. 400 maps to report:invalid and 429 to
// report:rateLimited. Every other code, 301 included, becomes report:server:<code>. The request
// count equal to the row count shows one request per call and no retries.
TEST_F(ReportSend, AnswerCodes) {
    struct Row {
        int status;
        bool ok;
        const char* answer;
    };
    const Row rows[] = {{200, true, "null"},
                        {201, true, "null"},
                        {400, false, "\"report:invalid\""},
                        {429, false, "\"report:rateLimited\""},
                        {301, false, "\"report:server:301\""},
                        {500, false, "\"report:server:500\""}};
    for (const Row& r : rows) {
        answer_with(r.status);
        Answer a = call("report_send", args_of(kFeedback));
        EXPECT_EQ(a.ok, r.ok) << r.status;
        EXPECT_EQ(a.json, r.answer) << r.status;
    }
    ASSERT_EQ(fake.requests().size(), std::size(rows));
    // Method, path and headers are checked on the first request only.
    const FakeRequest req = fake.requests().front();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/api/report");
    EXPECT_EQ(req.header("content-type").value_or(""), "application/json");
    EXPECT_EQ(req.header("user-agent").value_or(""), "Tessaly/1.14.0");
    EXPECT_EQ(log_text().find("command report_send failed"), std::string::npos);
    EXPECT_NE(log_text().find("feedback report sent"), std::string::npos);
}

// A send with input equal to the preview's posts the preview's exact bytes, even though a log line
// was written in between. Changed input builds a new document that includes the newer log.
TEST_F(ReportSend, TheBodyIsThePreviewByteForByteUntilTheInputChanges) {
    answer_with(200);
    CV_WARN("corvane_lib::test", "before the preview");
    Answer preview = call("report_preview", args_of(kFeedback));
    ASSERT_TRUE(preview.ok) << preview.json;
    CV_WARN("corvane_lib::test", "after the preview");
    ASSERT_TRUE(call("report_send", args_of(kFeedback)).ok);
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].body, preview.json);
    EXPECT_EQ(preview.json.find("after the preview"), std::string::npos);

    // One character more: a new document, with the newer log.
    ASSERT_TRUE(call("report_send", args_of(R"({"input": {"kind": "feedback", "message": "It broke!", "includeLog": true, "lang": "en"}})")).ok);
    EXPECT_NE(fake.requests()[1].body.find("after the preview"), std::string::npos);
    EXPECT_NE(fake.requests()[1].body.find("It broke!"), std::string::npos);
}

// Only a crash report that the server accepts deletes the note. Accepted feedback and a refused
// crash report both leave it on disk.
TEST_F(ReportSend, ACrashNoteGoesOnlyAfterAnAcceptedCrashReport) {
    updates::record_crash_note(app->updates->reports, "panic", "boom", "a.cpp:1");
    const std::string note = data_path("crash_note.json");
    answer_with(200);
    ASSERT_TRUE(call("report_send", args_of(kFeedback)).ok);
    EXPECT_TRUE(exists(note)) << "feedback leaves the note";
    answer_with(500);
    EXPECT_FALSE(call("report_send", args_of(kCrash)).ok);
    EXPECT_TRUE(exists(note)) << "a refused crash report leaves the note";
    answer_with(201);
    ASSERT_TRUE(call("report_send", args_of(kCrash)).ok);
    EXPECT_FALSE(exists(note));
    EXPECT_NE(log_text().find("crash report sent"), std::string::npos);
}

// Port 1 on the loopback address is closed. The send answers report:network, logs "report not
// sent: " and never reaches the fake.
TEST_F(ReportSend, NoAnswerIsANetworkFailure) {
    // The endpoint's name leads to a closed port of this machine: no answer, and no traffic leaves it.
    auto unrouted = platform::sim::patch_world(*json::parse(R"({"network": {"connectTo": {"tessaly.app": "127.0.0.1:1"}}})"));
    ASSERT_TRUE(unrouted) << unrouted.error();
    Answer a = call("report_send", args_of(kFeedback));
    EXPECT_EQ(a.json, "\"report:network\"");
    EXPECT_NE(log_text().find("report not sent: "), std::string::npos);
    EXPECT_TRUE(fake.requests().empty());
}

// A 4 MiB answer (4u << 20 is 4,194,304 bytes), sent in 1024-byte chunks, still counts as success.
TEST_F(ReportSend, ALargeAnswerIsCutShortNotRefused) {
    FakeRoute big;
    big.status = 200;
    big.body = std::string(4u << 20, 'x');
    big.chunked = true;
    big.chunk_size = 1024;
    fake.route("/api/report", big, "POST");
    Answer a = call("report_send", args_of(kFeedback));
    EXPECT_TRUE(a.ok) << a.json;
}

}  // namespace
}  // namespace corvane::test
