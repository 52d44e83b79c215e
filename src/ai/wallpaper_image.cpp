#include "ai/wallpaper_image.h"

#include <fmt/format.h>

#include <algorithm>

#include "ai/net.h"
#include "json/codec.h"
#include "json/reader.h"
#include "text/unicode.h"

namespace corvane::ai {

namespace {

using json::Value;

constexpr std::string_view kDeclined = "The model declined this request, so nothing will run. Try rephrasing it.";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The value at data[0].b64_json, or null.
const Value* picture_text(const Value& doc) {
    const Value* data = doc.find("data");
    if (!data || !data->is_array() || data->as_array().empty()) return nullptr;
    const Value* text = data->as_array().front().find("b64_json");
    return text && text->is_string() ? text : nullptr;
}

std::uint64_t count_at(const Value& doc, std::string_view key) {
    const Value* usage = doc.find("usage");
    const Value* v = usage ? usage->find(key) : nullptr;
    if (!v) return 0;
    auto count = json::from_value_as<std::uint64_t>(*v);
    return count ? *count : 0;
}

}  // namespace

std::optional<std::string> decode_base64_strict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            if (c == '=' && last && k >= 2) {
                ++pad;
                v[k] = 0;
                continue;
            }
            if (pad > 0) return std::nullopt;  // a character after padding
            v[k] = sextet(c);
            if (v[k] < 0) return std::nullopt;
        }
        const std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                                (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        // Canonical: the bits under the padding are zero.
        if ((pad == 1 && (n & 0xff)) || (pad == 2 && (n & 0xffff))) return std::nullopt;
        out.push_back(static_cast<char>(n >> 16));
        if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
        if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
    }
    return out;
}

std::uint64_t parsed_json_bytes(std::string_view text) {
    std::uint64_t marks = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == ',' || c == ':' || c == '[' || c == '{') {
            ++marks;
        }
    }
    // A mark opens a list or map (a block of room for four and its count) or adds a place to one (held
    // three times over while the list grows by doubling and is then cut to size); a member's place is
    // the larger. Then the reader's first chunk of blocks.
    constexpr std::uint64_t kPerMark = 4 * sizeof(json::Member) + 8 + 3 * sizeof(json::Member);
    return 2 * std::uint64_t{text.size()} + marks * kPerMark + (std::uint64_t{64} << 10);
}

Result<OpenAiImage> generate_openai_image(image::DecodeBudget& budget, const ProviderUrls& urls, std::string_view key,
                                          std::string_view prompt, std::uint32_t width, std::uint32_t height) {
    if (std::ranges::find(kImageSizes, std::pair{width, height}) == kImageSizes.end())
        return fail("Unsupported image size");
    // Declared first, so that it goes after every buffer it holds.
    image::DecodeShare share;
    // The share follows what is held: more before each step that makes a buffer, less after one goes.
    // A budget that refuses (the program is ending) ends the work at the next step.
    bool refused = false;
    auto hold = [&](std::uint64_t bytes) {
        if (share.empty()) {
            share = image::take_growing_share(budget, bytes);
            refused = refused || share.empty();
        } else if (bytes > share.bytes()) {
            refused = refused || !share.grow_to(bytes);
        } else {
            share.shrink_to(bytes);
        }
        return !refused;
    };
    const auto ending = [] { return fail(std::string("The program is ending.")); };
    const Value body(json::Object{{"model", Value(kImageModel)},
                                  {"prompt", Value(prompt)},
                                  {"size", Value(fmt::format("{}x{}", width, height))},
                                  {"n", Value(std::int64_t{1})}});
    AiHttpRequest request = post_json(urls.openai + std::string(kImagePath), body);
    // Built in place, so that no unwiped copy of the key is left behind.
    SecretText bearer;
    bearer.text.reserve(7 + key.size());
    bearer.text.append("Bearer ").append(key);
    add_secret_header(request, "authorization", bearer.text);
    request.timeout = kImageTimeout;
    request.maxBytes = kImageAnswerLimit;
    // The body is kept in one buffer of the length it announces, or of the limit when it announces none.
    request.on_body_start = [&](std::optional<std::uint64_t> announced) -> std::size_t {
        const std::uint64_t length = std::min(announced.value_or(kImageAnswerLimit), kImageAnswerLimit);
        return hold(length) ? static_cast<std::size_t>(length) : std::size_t{0};
    };
    auto response = send_ai_request(request);
    if (refused) return ending();
    if (!response) return fail(response.error());
    std::string& text = response->body;
    const std::uint64_t tree = parsed_json_bytes(text);
    if (!hold(text.capacity() + tree)) return ending();
    if (response->status < 200 || response->status > 299) return fail(http_error_message("OpenAI", *response));

    auto doc = json::parse_unique_keys(text);
    std::string().swap(text);
    hold(tree);
    if (!doc) return fail("Unexpected answer from OpenAI");
    if (doc->is_object()) {
        if (const Value* error = doc->find("error")) {
            std::string message;
            if (const Value* m = error->is_object() ? error->find("message") : nullptr; m && m->is_string())
                message = std::string(take_scalars(remove_control_chars(m->as_string()), 240));
            return fail("OpenAI: " + message);
        }
    }
    const Value* picture = doc->is_object() ? picture_text(*doc) : nullptr;
    if (!picture) return fail(std::string(kDeclined));
    if (!hold(tree + picture->as_string().size() / 4 * 3)) return ending();
    auto bytes = decode_base64_strict(picture->as_string());
    if (!bytes) return fail("OpenAI returned an invalid image");
    OpenAiImage image;
    if (doc->is_object()) {
        image.inputTokens = count_at(*doc, "input_tokens");
        image.outputTokens = count_at(*doc, "output_tokens");
    }
    // The tree goes; the bytes stay under the share, which goes with them.
    *doc = Value();
    image.bytes = std::move(*bytes);
    hold(image.bytes.capacity());
    image.share = std::move(share);
    return image;
}

}  // namespace corvane::ai
