// One picture from OpenAI's image API: the request (model, prompt, one of three sizes, one image), the
// answer's base64 picture decoded, and the call's token counts. Nothing here knows monitors or files.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ai/providers.h"
#include "image/decode_budget.h"
#include "result.h"

namespace corvane::ai {

inline constexpr std::string_view kImageModel = "gpt-image-2";
inline constexpr std::string_view kImagePath = "/v1/images/generations";
inline constexpr std::uint64_t kImageAnswerLimit = 26'214'400;
inline constexpr std::chrono::seconds kImageTimeout{180};

// The sizes the API is asked for, width x height.
inline constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 3> kImageSizes{
    {{1024, 1024}, {1536, 1024}, {1024, 1536}}};

struct OpenAiImage {
    // The budget's share for the bytes: a growing one, which the save step grows for the picture.
    image::DecodeShare share;
    std::string bytes;  // the file as the answer carried it; its format is not checked here
    std::uint64_t inputTokens = 0;
    std::uint64_t outputTokens = 0;
};

// Standard base64 with canonical padding and nothing else (no white space); none when the text is not
// exactly that.
std::optional<std::string> decode_base64_strict(std::string_view text);

// The picture of one request, or: "Unsupported image size" (nothing sent), the exchange's texts, the
// status texts for "OpenAI", "Unexpected answer from OpenAI", "OpenAI: {message}", the declined text,
// "OpenAI returned an invalid image". Waits on the network. Before the answer's body is kept it waits for
// a growing share of `budget`, which then holds the body, its parsed form and the decoded bytes as each
// is made, and goes with the picture.
[[nodiscard]] Result<OpenAiImage> generate_openai_image(image::DecodeBudget& budget, const ProviderUrls& urls,
                                                        std::string_view key, std::string_view prompt,
                                                        std::uint32_t width, std::uint32_t height);

// What reading `text` into a JSON tree may hold at most, counted from the text alone: its strings twice
// (an escaped one is decoded into a scratch buffer, then copied out), and for each mark outside them
// that opens a list or map or adds an item or member to one (`[`, `{`, `,`, `:`) the most such a mark
// can cost.
std::uint64_t parsed_json_bytes(std::string_view text);

}  // namespace corvane::ai
