// Every reader of a document that comes from outside the program (a model's answer and the provider's
// envelope around it, the phone's and the MCP client's bodies, the release manifest, a second start's
// hand-over) refuses a key given twice in one object: what is shown and what runs must not depend on
// which copy a reader keeps. Each row reads the document once without the repeat (it must be taken) and
// once with it (it must be refused as the row says).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "ai/answers.h"
#include "ai/providers.h"
#include "json/writer.h"
#include "mcp/json_rpc.h"
#include "mcp/pipe_messages.h"
#include "shell/single_instance.h"
#include "text/maker_endpoints.h"
#include "text/release_manifest_text.h"
#include "text/remote_action.h"

namespace corvane {
namespace {

// What a reader made of a document: empty when it was taken, else its refusal.
using Reading = std::function<std::string(const std::string&)>;

// Turns a Result into the Reading convention: empty text when the document was taken, the error
// text otherwise.
template <class T>
std::string outcome(const Result<T>& r) {
    return r ? std::string() : r.error();
}

// A model's text in an OpenAI envelope, read as the plan request reads it for `kind`.
Reading model_answer(std::string kind) {
    // The model's text is encoded as a JSON string by to_compact, so its quotes and braces survive
    // inside the envelope's content field. The test relies on the envelope reader setting
    // repeatedKey for a repeat inside that content. For every kind but schedule, the reading stops
    // there with the malformed-plan text, before the plan is parsed. A schedule goes on to
    // parse_brightness_schedule, which has to refuse the repeat by itself.
    return [kind](const std::string& text) -> std::string {
        const std::string body =
            R"({"choices":[{"message":{"content":)" + json::to_compact(json::Value(text)) + "}}]}";
        auto answer = ai::parse_openai_answer(body);
        if (!answer) return answer.error();
        if (answer->repeatedKey && kind != "schedule") return "The model returned a malformed plan";
        if (kind == "schedule") return outcome(ai::parse_brightness_schedule(answer->answer));
        return outcome(ai::parse_plan_options(kind, answer->answer));
    };
}

std::string remote_action(const std::string& body) {
    auto read = remote::read_remote_action(body);
    // Only a refusal yields text, namely its code. Whatever else the variant holds counts as
    // taken.
    if (auto* refused = std::get_if<remote::ActionRefusal>(&read)) return std::string(refused->code);
    return {};
}

std::string bridge_line(const std::string& line) {
    // The tool handler answers every call with an empty PipeReply, so only the reading of the line
    // decides the outcome. No answer at all becomes "no answer", which holds no -32700 and so
    // fails a twice row. An answer counts as a refusal only if it contains an "error" member, and
    // it is then returned whole so that the row's code can be found in it.
    auto answer = mcp::handle_bridge_line(line, [](const mcp::ToolCall&) { return mcp::PipeReply{}; });
    if (!answer) return "no answer";
    return answer->find("\"error\"") == std::string::npos ? std::string() : *answer;
}

TEST(OutsideDocuments, AKeyGivenTwiceIsRefusedByEveryReader) {
    // Both manifest rows build their setup link on kDownloadHost. The link is identical in the
    // once and twice texts, so the two texts differ only by the repeated key.
    const std::string setup = "https://" + std::string(kDownloadHost) + "/Tessaly-setup.exe";
    // Accepts every version, so the 9.9.9 of a repeated version cannot be what refuses the text.
    // The repeat alone must do that.
    const auto version_ok = [](std::string_view) { return true; };
    // what names the row in the trace. read is any Reading, so rows mix lambdas over Result
    // readers with the two adapters above.
    struct Row {
        const char* what;
        std::string once;
        std::string twice;
        Reading read;
        std::string refused;  // a part of the refusal
    };
    // Each twice text is its once text with one key given again, at the depth the row names. Most
    // repeats carry a different value, so keeping either copy would change what is read. A few
    // repeat the same value, as kind notice does, so the refusal cannot rest on the values
    // differing.
    const Row rows[] = {
        {"a plan from a model, repeated in the plan", R"({"summary":"x","steps":[]})",
         R"({"summary":"x","summary":"y","steps":[]})", model_answer("command"),
         "The model returned a malformed plan"},
        {"a plan from a model, repeated in a step", R"({"steps":[{"kind":"notice","text":"a"}]})",
         R"({"steps":[{"kind":"notice","kind":"notice","text":"a"}]})", model_answer("command"),
         "The model returned a malformed plan"},
        {"a plan from a model, repeated in a target", R"({"steps":[{"kind":"minimizeWindow","target":{"hwnd":1}}]})",
         R"({"steps":[{"kind":"minimizeWindow","target":{"hwnd":1,"hwnd":2}}]})", model_answer("command"),
         "The model returned a malformed plan"},
        {"a plan from a model, repeated in a rule",
         R"({"steps":[{"kind":"addRule","rule":{"trigger":"startup","action":"gatherWindows"}}]})",
         R"({"steps":[{"kind":"addRule","rule":{"trigger":"startup","action":"gatherWindows","action":"x"}}]})",
         model_answer("trigger"), "The model returned a malformed plan"},
        {"options from a model, repeated in the second", R"({"options":[{"summary":"a"},{"summary":"b"}]})",
         R"({"options":[{"summary":"a"},{"summary":"b","summary":"c"}]})", model_answer("organize"),
         "The model returned a malformed plan"},
        {"a schedule from a model",
         R"({"points":[{"time":"07:00","value":80},{"time":"22:00","value":20}]})",
         R"({"points":[{"time":"07:00","value":80},{"time":"22:00","value":20,"value":90}]})",
         model_answer("schedule"), "The model did not return a usable schedule"},
        {"an Anthropic envelope", R"({"content":[{"type":"text","text":"{}"}]})",
         R"({"content":[{"type":"text","text":"{}","text":"[]"}]})",
         [](const std::string& b) { return outcome(ai::parse_anthropic_answer(b)); },
         "Unexpected answer from Anthropic"},
        {"an OpenAI envelope", R"({"choices":[{"message":{"content":"{}"}}]})",
         R"({"choices":[{"message":{"content":"{}"},"message":{"content":"[]"}}]})",
         [](const std::string& b) { return outcome(ai::parse_openai_answer(b)); },
         "Unexpected answer from the provider"},
        {"a Gemini envelope", R"({"candidates":[{"content":{"parts":[{"text":"{}"}]}}]})",
         R"({"candidates":[{"content":{"parts":[{"text":"{}","thought":false,"thought":true}]}}]})",
         [](const std::string& b) { return outcome(ai::parse_gemini_answer(b)); }, "Unexpected answer from Gemini"},
        {"an Ollama envelope", R"({"message":{"content":"{}"}})", R"({"message":{"content":"{}"},"done_reason":"stop","done_reason":"length"})",
         [](const std::string& b) { return outcome(ai::parse_ollama_answer(b)); }, "Unexpected answer from Ollama"},
        {"Ollama's model list", R"({"models":[{"name":"llama3"}]})", R"({"models":[{"name":"llama3","name":"x"}]})",
         [](const std::string& b) { return outcome(ai::read_ollama_models(b)); }, "Unexpected answer from Ollama"},
        {"a phone's action", R"({"action":"dim","monitor":1,"value":20})",
         R"({"action":"dim","monitor":1,"value":20,"value":90})", remote_action, "badJson"},
        {"a phone's action word", R"({"action":"undoRestore"})", R"({"action":"undoRestore","action":"dim"})",
         remote_action, "badJson"},
        {"an MCP client's line", R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":1,"method":"ping","method":"tools/list"})", bridge_line, "-32700"},
        {"an MCP client's arguments", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":1}})",
         R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":1,"a":2}})", bridge_line, "-32700"},
        {"an MCP pipe request", R"({"v":1,"tool":"get_status","arguments":{"a":{"b":1}}})",
         R"({"v":1,"tool":"get_status","arguments":{"a":{"b":1,"b":2}}})",
         [](const std::string& b) { return outcome(mcp::read_pipe_request(b)); }, "duplicate field `b`"},
        {"an MCP pipe request as an array", R"([1,"get_status",{"a":1}])", R"([1,"get_status",{"a":1,"a":2}])",
         [](const std::string& b) { return outcome(mcp::read_pipe_request(b)); }, "duplicate field `a`"},
        {"an MCP pipe answer", R"({"ok":true,"text":"t","structured":{"a":1}})",
         R"({"ok":true,"text":"t","structured":{"a":1,"a":2}})",
         [](const std::string& b) { return outcome(mcp::read_pipe_response(b)); }, "duplicate field `a`"},
        {"the release manifest", R"({"version":"1.2.3","setup":")" + setup + R"("})",
         R"({"version":"1.2.3","setup":")" + setup + R"(","version":"9.9.9"})",
         [&](const std::string& b) { return outcome(parse_release_manifest(b, version_ok)); },
         "latest.json is not valid JSON"},
        {"the release notes", R"({"version":"1.2.3","setup":")" + setup + R"(","notes":{"en":"a"}})",
         R"({"version":"1.2.3","setup":")" + setup + R"(","notes":{"en":"a","en":"b"}})",
         [&](const std::string& b) { return outcome(parse_release_manifest(b, version_ok)); },
         "latest.json is not valid JSON"},
        {"a second start's hand-over", R"({"args":["--undo"],"cwd":"C:\\"})",
         R"({"args":["--undo"],"cwd":"C:\\","args":["--scene","x"]})",
         [](const std::string& b) { return outcome(shell::decode_hand_over(b)); }, "duplicate field `args`"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The once text must be taken, so a refusal of the twice text comes from the repeat and
        // not from anything else in the document.
        EXPECT_EQ(row.read(row.once), "");
        const std::string refused = row.read(row.twice);
        EXPECT_NE(refused, "");
        // The refusal text differs by reader: a provider's message, a remote action code, a
        // JSON-RPC error code, or the reader's own duplicate-field message.
        EXPECT_NE(refused.find(row.refused), std::string::npos) << refused;
    }
}

}  // namespace
}  // namespace corvane
