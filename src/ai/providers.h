// One structured-answer request to one of the five providers, in its own protocol, and the readers of
// their answers; plus the list of models installed on the local server.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_state.h"
#include "ai/net.h"
#include "ai/schema.h"
#include "json/value.h"
#include "result.h"

namespace corvane::ai {

// Fixed base addresses, scheme and host (and port for the local server), no path.
struct ProviderUrls {
    std::string anthropic;
    std::string openrouter;
    std::string openai;
    std::string gemini;
    std::string ollama;
};

ProviderUrls provider_base_url();

struct ProviderAnswer {
    json::Value answer;
    std::uint64_t inputTokens = 0;
    std::uint64_t outputTokens = 0;
    // The model's text named a key twice in one object: `answer` is then null, which every answer reader
    // refuses, so that nothing depends on which of the copies a reader would keep.
    bool repeatedKey = false;
};

inline constexpr std::uint64_t kOutputLimit = 16000;

// A model of at least 12 characters that begins with "claude-haiku".
bool is_small_anthropic_model(std::string_view model);

// The prepared request of a call, or why there is none: "Choose a model first", "Unknown AI provider",
// the missing-key texts, "Invalid Gemini model name".
[[nodiscard]] Result<AiHttpRequest> build_provider_request(const ProviderUrls& urls, const ProviderCall& call,
                                                           std::string_view system, std::string_view user,
                                                           const SchemaNode& schema);
[[nodiscard]] Result<AiHttpRequest> build_gemini_request(const ProviderUrls& urls, const ProviderCall& call,
                                                         std::string_view system, std::string_view user,
                                                         const SchemaNode& schema);
json::Value build_ollama_request(std::string_view model, std::string_view system, std::string_view user,
                                 const SchemaNode& schema);

// Sends one request and reads its answer; every failure is a user text. Waits on the network.
[[nodiscard]] Result<ProviderAnswer> call_provider(const ProviderUrls& urls, const ProviderCall& call,
                                                   std::string_view system, std::string_view user,
                                                   const SchemaNode& schema);

// The model's whole text as one JSON document, or "The model returned malformed JSON". A document that
// names a key twice in one object gives null with `repeatedKey` set.
struct ModelJson {
    json::Value value;
    bool repeatedKey = false;
};
[[nodiscard]] Result<ModelJson> parse_model_json(std::string_view text);
[[nodiscard]] Result<ProviderAnswer> parse_anthropic_answer(std::string_view body);
[[nodiscard]] Result<ProviderAnswer> parse_openai_answer(std::string_view body);
[[nodiscard]] Result<ProviderAnswer> parse_gemini_answer(std::string_view body);
[[nodiscard]] Result<ProviderAnswer> parse_ollama_answer(std::string_view body);

// The models the local server lists (names cleaned, unsafe ones dropped, at most 200).
[[nodiscard]] Result<std::vector<std::string>> list_ollama_models(const ProviderUrls& urls);
// The same from an answer body already received.
[[nodiscard]] Result<std::vector<std::string>> read_ollama_models(std::string_view body);

}  // namespace corvane::ai
