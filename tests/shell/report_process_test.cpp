// The real program: a crash note left by a command body that fails is offered once to the page and then
// goes; the diagnostics answer on the running desk.
#include <gtest/gtest.h>

#include "shell/process_support.h"
#include "support/http_fake.h"

namespace corvane::test {
namespace {

class ReportProcess : public RunningProcess {
protected:
    // The program's outgoing requests for the report endpoint's host go to `fake`.
    void route_to(const HttpFake& fake) {
        HttpAnswer patched =
            http("PATCH", base + "/world", token, json::to_compact(fake.world_patch({"tessaly.app"})));
        ASSERT_EQ(patched.status, 200) << patched.body;
    }
};

TEST_F(ReportProcess, ACrashNoteFromAFaultyBodyIsOfferedOnceThenDeleted) {
    ASSERT_EQ(http("POST", base + "/shell/commands/fault", token, R"({"command":"cli_info"})").status, 200);
    HttpAnswer failed = invoke("cli_info");
    EXPECT_TRUE(failed.body.starts_with("\"Internal error: ")) << failed.body;

    HttpAnswer offered = invoke("report_pending_crash", R"({"lang":"de"})");
    ASSERT_EQ(offered.status, 200) << offered.body;
    auto answer = json::parse(offered.body);
    ASSERT_TRUE(answer && answer->is_object()) << offered.body;
    const json::Value* note = answer->find("note");
    EXPECT_EQ(note->find("kind")->as_string(), "error");
    EXPECT_TRUE(note->find("message")->as_string().starts_with("command cli_info failed internally: ")) << offered.body;
    EXPECT_TRUE(note->find("asked")->as_bool());
    const json::Value* payload = answer->find("payload");
    EXPECT_EQ(payload->find("lang")->as_string(), "de");
    EXPECT_TRUE(payload->find("message")->as_string().starts_with("Tessaly 1.14.0 stopped unexpectedly (error) at "))
        << offered.body;

    // The preview of the same input is the document the prompt showed.
    HttpAnswer preview = invoke(
        "report_preview", R"({"input":{"kind":"crash","message":"","email":"","includeLog":true,"lang":"de"}})");
    ASSERT_EQ(preview.status, 200) << preview.body;
    EXPECT_EQ(json::parse(preview.body)->find("message")->as_string(), payload->find("message")->as_string());

    // Sent as the prompt does; the endpoint refuses first, then accepts: the body is the preview's.
    HttpFake fake(HttpFake::Options{true, {"tessaly.app"}});
    route_to(fake);
    const std::string input = R"({"input":{"kind":"crash","message":"","email":"","includeLog":true,"lang":"de"}})";
    struct Row {
        int status;
        const char* answer;
    };
    for (Row r : {Row{429, "\"report:rateLimited\""}, Row{400, "\"report:invalid\""}, Row{503, "\"report:server:503\""},
                  Row{201, "null"}}) {
        FakeRoute route;
        route.status = r.status;
        fake.clear_routes();
        fake.route("/api/report", route, "POST");
        EXPECT_EQ(invoke("report_send", input).body, r.answer) << r.status;
        EXPECT_EQ(fs::exists(data_file("crash_note.json")), r.status != 201) << r.status;
    }
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& request : requests)
        EXPECT_EQ(request.body, preview.body);

    EXPECT_EQ(invoke("report_pending_crash", R"({"lang":"de"})").body, "null");
    EXPECT_FALSE(fs::exists(data_file("crash_note.json")));
}

TEST_F(ReportProcess, DiagnosticsAnswerOnTheRunningDesk) {
    // This desk started without the Windows version values; they are read on every call.
    HttpAnswer info = invoke("get_app_info");
    EXPECT_EQ(json::parse(info.body)->find("os")->as_string(), "Windows") << info.body;
    HttpAnswer patched = http("PATCH", base + "/world", token,
                              R"({"registry": {"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion": )"
                              R"({"CurrentBuild": "22631", "DisplayVersion": "23H2"}}})");
    ASSERT_EQ(patched.status, 200) << patched.body;

    HttpAnswer doc = invoke("diag_get");
    ASSERT_EQ(doc.status, 200) << doc.body;
    auto value = json::parse(doc.body);
    ASSERT_TRUE(value.has_value()) << doc.body;
    EXPECT_EQ(value->find("app")->find("os")->as_string(), "Windows 11 23H2 (build 22631)");
    EXPECT_EQ(value->find("monitors")->as_array().size(), 2u) << doc.body;
    HttpAnswer text = invoke("diag_text");
    ASSERT_EQ(text.status, 200) << text.body;
    EXPECT_TRUE(json::parse(text.body)->as_string().starts_with("Tessaly diagnostics (")) << text.body;
}

}  // namespace
}  // namespace corvane::test
