// The image request against the scripted HTTPS fake: what is sent, and every way an answer is read or
// refused (error members, declined answers, strict base64, token counts, statuses, the size limit).
#include <gtest/gtest.h>

#include "ai/providers.h"
#include "ai/wallpaper_image.h"
#include "platform/sim/world.h"
#include "platform/sim_world.h"
#include "support/http_fake.h"

namespace corvane::ai {
namespace {

// The key is passed on every call; each refusal in AnswersReadAndRefused is checked not to contain
// it, and the sent authorization header must be exactly "Bearer " followed by it.
constexpr std::string_view kKey = "sk-test-0123456789abcdefghij";
// Expected whenever the answer is well-formed JSON but holds no base64 picture string: an empty
// data list, only a url, a number in b64_json, or a top-level array.
constexpr std::string_view kDeclined = "The model declined this request, so nothing will run. Try rephrasing it.";

class WallpaperImage : public test::SimTest {
protected:
    // The fake serves only the API host; SetUp patches the simulated world so that requests to
    // that host reach it.
    test::HttpFake fake{test::HttpFake::Options{true, {"api.openai.com"}}};
    image::DecodeBudget budget;
    void SetUp() override {
        test::reset_sim(R"({"clock":{"mode":"real"}})");
        ASSERT_TRUE(platform::sim::patch_world(fake.world_patch({"api.openai.com"})));
    }
    // Each call sets the answer for the next POST to the generations path, and the table loop
    // relies on this to give every row its own status and body.
    void answer_with(int status, std::string body) {
        test::FakeRoute route;
        route.status = status;
        route.body = std::move(body);
        fake.route("/v1/images/generations", route, "POST");
    }
    // 1024 by 1024 is one of the allowed sizes, so the rows that use the default reach the fake.
    Result<OpenAiImage> ask(std::uint32_t w = 1024, std::uint32_t h = 1024) {
        return generate_openai_image(budget, provider_base_url(), kKey, "a lake", w, h);
    }
};

TEST_F(WallpaperImage, OnlyTheThreeSizesAreAskedFor) {
    answer_with(200, R"({"data":[{"b64_json":"TWFu"}]})");
    // One size with its axes swapped, one a pixel short, a square not on the list, and zero by
    // zero must each be refused before any request is made.
    for (auto [w, h] : {std::pair{1920u, 1080u}, std::pair{1024u, 1023u}, std::pair{1536u, 1536u}, std::pair{0u, 0u}}) {
        auto refused = ask(w, h);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "Unsupported image size");
    }
    // The size is refused before any network work, so the fake saw nothing.
    EXPECT_TRUE(fake.requests().empty());
    for (auto [w, h] : kImageSizes) {
        fake.clear_requests();
        ASSERT_TRUE(ask(w, h)) << w << "x" << h;
        ASSERT_EQ(fake.requests().size(), 1u);
        const test::FakeRequest sent = fake.requests().front();
        // The body is compact JSON with its keys in alphabetical order and the size written as
        // width x height, for example "1024x1024".
        EXPECT_EQ(sent.body, fmt::format(R"({{"model":"gpt-image-2","n":1,"prompt":"a lake","size":"{}x{}"}})", w, h));
        EXPECT_EQ(sent.header("authorization"), "Bearer " + std::string(kKey));
        EXPECT_EQ(sent.header("content-type"), "application/json");
    }
}

TEST_F(WallpaperImage, AnswersReadAndRefused) {
    struct Row {
        const char* name;
        int status;
        std::string body;
        std::string error;  // empty: success
        std::string bytes = {};
        std::uint64_t in = 0, out = 0;
    };
    // Worked cases: "TWFu" gives "Man", "TWE=" gives "Ma" and "TQ==" gives "M". Negative or
    // fractional token counts read as 0. Any error member wins with an "OpenAI: " prefix, even
    // when it is null, a string or sits beside a picture. A long message loses its line break, and
    // the shown result keeps 240 characters: 9 from "linebreak" plus 231 x. Missing padding, the
    // URL alphabet and an embedded line break are each refused.
    const Row rows[] = {
        {"picture and usage", 200, R"({"data":[{"b64_json":"TWFu"}],"usage":{"input_tokens":12,"output_tokens":4160}})", "",
         "Man", 12, 4160},
        {"no usage", 200, R"({"data":[{"b64_json":"TWE="}]})", "", "Ma", 0, 0},
        {"odd counts read as 0", 200,
         R"({"data":[{"b64_json":"TQ=="}],"usage":{"input_tokens":-3,"output_tokens":2.5}})", "", "M", 0, 0},
        {"error object", 200, R"({"error":{"message":"Your request was rejected"}})", "OpenAI: Your request was rejected"},
        {"error beside a picture", 200, R"({"data":[{"b64_json":"TWFu"}],"error":{}})", "OpenAI: "},
        {"error null", 200, R"({"error":null})", "OpenAI: "},
        {"error text", 200, R"({"error":"busy"})", "OpenAI: "},
        {"long message", 200, R"({"error":{"message":")" + std::string("line\\nbreak") + std::string(500, 'x') + R"("}})",
         "OpenAI: linebreak" + std::string(231, 'x')},
        {"no data", 200, R"({"data":[]})", std::string(kDeclined)},
        {"an address only", 200, R"({"data":[{"url":"https://example.com/a.png"}]})", std::string(kDeclined)},
        {"a number", 200, R"({"data":[{"b64_json":7}]})", std::string(kDeclined)},
        {"an array", 200, "[]", std::string(kDeclined)},
        {"not JSON", 200, "<html>", "Unexpected answer from OpenAI"},
        {"padding missing", 200, R"({"data":[{"b64_json":"TWE"}]})", "OpenAI returned an invalid image"},
        {"URL alphabet", 200, R"({"data":[{"b64_json":"TW-u"}]})", "OpenAI returned an invalid image"},
        {"line break inside", 200, R"({"data":[{"b64_json":"TW\nFu"}]})", "OpenAI returned an invalid image"},
        {"key refused", 401, R"({"error":{"message":"Incorrect API key"}})",
         "OpenAI rejected the API key (401): Incorrect API key"},
        {"server down", 503, "", "OpenAI is unavailable right now (503)"},
    };
    for (const Row& r : rows) {
        answer_with(r.status, r.body);
        auto got = ask();
        if (r.error.empty()) {
            ASSERT_TRUE(got) << r.name << ": " << got.error();
            EXPECT_EQ(got->bytes, r.bytes) << r.name;
            EXPECT_EQ(got->inputTokens, r.in) << r.name;
            EXPECT_EQ(got->outputTokens, r.out) << r.name;
        } else {
            ASSERT_FALSE(got) << r.name;
            EXPECT_EQ(got.error(), r.error) << r.name;
            // No failure text may carry the key, not even the 401 text, which quotes the server's
            // message.
            EXPECT_EQ(got.error().find(kKey), std::string::npos) << r.name;
        }
    }
}

TEST_F(WallpaperImage, AnAnswerOverTheLimitIsRefused) {
    const std::string head = R"({"data":[{"b64_json":")";
    const std::string tail = R"("}]})";
    // An answer of exactly the limit is accepted, and one byte more is refused.
    for (auto [size, ok] : {std::pair{kImageAnswerLimit, true}, std::pair{kImageAnswerLimit + 1, false}}) {
        // Leading white space pads the body to the size while the base64 text keeps a multiple of four.
        const std::size_t room = size - head.size() - tail.size();
        // Rounding down to a multiple of four keeps the base64 valid without padding; for room 10,
        // text is 8 and two spaces lead the body.
        const std::size_t text = room / 4 * 4;
        // A run of 'A' is valid base64, so the outcome turns on the body size alone.
        std::string body = std::string(room - text, ' ') + head + std::string(text, 'A') + tail;
        ASSERT_EQ(body.size(), size);
        answer_with(200, std::move(body));
        auto got = ask();
        EXPECT_EQ(got.has_value(), ok) << size << ": " << (got ? "" : got.error());
        // The size refusal has its own text, distinct from the one for an invalid image.
        if (!ok) EXPECT_EQ(got.error(), "The response is too large");
    }
}

}  // namespace
}  // namespace corvane::ai
