/*
 * Builds one structured-answer request for a chosen provider, sends it, and turns the provider's
 * reply into a ProviderAnswer holding parsed JSON and token counts. build_provider_request picks
 * the protocol by provider name and embeds the answer schema converted to that provider's dialect.
 * call_provider sends the request, turns statuses outside 2xx into user texts, and hands the body
 * to the matching parse_*_answer reader. Every reader ends in answer_of, which parses the model's
 * own text with parse_model_json and reads token counts through the small JSON pointer walker at.
 * Listing local models is a separate GET whose body is read by read_ollama_models.
 */
#include "ai/providers.h"

#include <fmt/format.h>

#include "ai/keys.h"
#include "json/reader.h"
#include "store/sanitize_text.h"
#include "text/unicode.h"

namespace corvane::ai {

namespace {

using json::Value;

// The value at a JSON pointer ("/a/0/b"), or null when a step is missing.
const Value* at(const Value& doc, std::string_view pointer) {
    // Walks one step per '/'. The leading slash is dropped, the step runs up to the next slash,
    // and the rest keeps its slash for the next round. An empty pointer returns doc itself. For
    // "/choices/0" the steps are "choices" (an object member) and then "0" (an array index).
    const Value* v = &doc;
    while (!pointer.empty()) {
        pointer.remove_prefix(1);
        const auto slash = pointer.find('/');
        const std::string_view step = pointer.substr(0, slash);
        pointer = slash == std::string_view::npos ? std::string_view() : pointer.substr(slash);
        if (v->is_object()) {
            v = v->find(step);
        } else if (v->is_array()) {
            std::size_t i = 0;
            // Array steps must be plain decimal: 1 to 9 digits, so the index fits in size_t
            // without overflow, and no leading zero except for "0" itself. "01", "-1" and "x" give
            // null, as does an index past the end.
            if (step.empty() || step.size() > 9) return nullptr;
            for (char c : step) {
                if (c < '0' || c > '9') return nullptr;
                i = i * 10 + static_cast<std::size_t>(c - '0');
            }
            if (step.size() > 1 && step[0] == '0') return nullptr;
            v = i < v->as_array().size() ? &v->as_array()[i] : nullptr;
        } else {
            // A step into a string, number, bool or null has nowhere to go.
            return nullptr;
        }
        if (!v) return nullptr;
    }
    return v;
}

// Reads a usage count as unsigned. A missing member, a non-integer such as 3.5 or a string, and a
// negative integer all count as 0.
std::uint64_t token_count(const Value& doc, std::string_view pointer) {
    const Value* v = at(doc, pointer);
    if (!v) return 0;
    if (v->kind() == json::Kind::integer) {
        const auto i = v->as_i64();
        return i < 0 ? 0 : static_cast<std::uint64_t>(i);
    }
    if (v->kind() == json::Kind::unsigned_integer) return v->as_u64();
    return 0;
}

const char* const kDeclined = "The model declined this request, so nothing will run. Try rephrasing it.";
const char* const kCutOff = "The model's answer was cut off (too long). Try a smaller request.";
const char* const kNoText = "The model returned no text";

// Parses the model's text as the answer and adds usage from the provider document. Input tokens
// come from one pointer; output tokens are the sum over the listed pointers, with each missing one
// adding 0. Malformed text fails with parse_model_json's message. A repeated key still succeeds,
// with a null answer and repeatedKey set.
Result<ProviderAnswer> answer_of(std::string_view text, const Value& doc, std::string_view in_pointer,
                                 std::initializer_list<std::string_view> out_pointers) {
    auto parsed = parse_model_json(text);
    if (!parsed) return fail(parsed.error());
    ProviderAnswer a;
    a.answer = std::move(parsed->value);
    a.repeatedKey = parsed->repeatedKey;
    a.inputTokens = token_count(doc, in_pointer);
    for (std::string_view p : out_pointers) a.outputTokens += token_count(doc, p);
    return a;
}

Value user_message(std::string_view role, std::string_view content) {
    return Value(json::Object{{"role", Value(role)}, {"content", Value(content)}});
}

// Anthropic and Gemini get fixed texts; the text for every other provider is built from its
// display name.
Status missing_key(std::string_view provider) {
    if (provider == "anthropic") return fail("Add your Anthropic API key first");
    if (provider == "gemini") return fail("Add your Gemini API key first");
    return fail(fmt::format("Add your {} key first", provider_display_name(provider)));
}

}  // namespace

ProviderUrls provider_base_url() {
    return ProviderUrls{fmt::format("https://{}", kAnthropicHost), fmt::format("https://{}", kOpenRouterHost),
                        fmt::format("https://{}", kOpenAiHost), fmt::format("https://{}", kGeminiHost),
                        "http://127.0.0.1:11434"};
}

bool is_small_anthropic_model(std::string_view model) {
    return model.size() >= 12 && model.starts_with("claude-haiku");
}

Result<AiHttpRequest> build_gemini_request(const ProviderUrls& urls, const ProviderCall& call, std::string_view system,
                                           std::string_view user, const SchemaNode& schema) {
    // Gemini carries the model in the URL path, so the name is checked before it is formatted in.
    // An optional "models/" prefix is dropped, and then only 1 to 100 ASCII letters, digits, '.',
    // '_' or '-' are allowed, with no "..". "models/gemini-x" becomes "gemini-x"; "a/b" and ""
    // fail.
    if (!call.key) return std::unexpected(missing_key("gemini").error());
    std::string_view model = call.model;
    if (model.size() >= 7 && model.starts_with("models/")) model.remove_prefix(7);
    bool ok = !model.empty() && model.size() <= 100 && model.find("..") == std::string_view::npos;
    for (char c : model) {
        const auto u = static_cast<unsigned char>(c);
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '.' || c == '_' ||
              c == '-'))
            ok = false;
    }
    if (!ok) return fail("Invalid Gemini model name");
    Value body(json::Object{
        {"systemInstruction", Value(json::Object{{"parts", Value(json::Array{Value(json::Object{{"text", Value(system)}})})}})},
        {"contents", Value(json::Array{Value(json::Object{
                         {"role", Value("user")},
                         {"parts", Value(json::Array{Value(json::Object{{"text", Value(user)}})})}})})},
        {"generationConfig",
         Value(json::Object{{"responseMimeType", Value("application/json")},
                            {"responseSchema", convert_schema_for_provider(schema, SchemaDialect::gemini)},
                            {"maxOutputTokens", Value(kOutputLimit)}})}});
    // The key is added through add_secret_header and is never placed in the URL.
    AiHttpRequest r = post_json(fmt::format("{}/v1beta/models/{}:generateContent", urls.gemini, model), body);
    add_secret_header(r, "x-goog-api-key", *call.key);
    return r;
}

// Sends no key and no token cap. The local server gets the schema as "format", streaming off so
// the reply is one JSON body, and a temperature of 0.2.
Value build_ollama_request(std::string_view model, std::string_view system, std::string_view user,
                           const SchemaNode& schema) {
    return Value(json::Object{
        {"model", Value(model)},
        {"messages", Value(json::Array{user_message("system", system), user_message("user", user)})},
        {"format", convert_schema_for_provider(schema, SchemaDialect::standard)},
        {"stream", Value(false)},
        {"options", Value(json::Object{{"temperature", Value(0.2)}})}});
}

Result<AiHttpRequest> build_provider_request(const ProviderUrls& urls, const ProviderCall& call,
                                             std::string_view system, std::string_view user,
                                             const SchemaNode& schema) {
    // An empty model fails before the provider is looked at, so even an unknown provider reports
    // "Choose a model first".
    if (call.model.empty()) return fail("Choose a model first");
    const std::string& p = call.provider;
    if (p == "anthropic") {
        if (!call.key) return std::unexpected(missing_key(p).error());
        // Small Anthropic models, whose names start with "claude-haiku", get neither the effort
        // setting, the fallbacks member nor the beta header; all other Anthropic models get all
        // three.
        const bool small = is_small_anthropic_model(call.model);
        json::Object output{{"format", Value(json::Object{{"type", Value("json_schema")},
                                                          {"schema", convert_schema_for_provider(
                                                                         schema, SchemaDialect::standard)}})}};
        if (!small) output.emplace_back("effort", Value(call.effort));
        json::Object body{{"model", Value(call.model)},
                          {"max_tokens", Value(kOutputLimit)},
                          {"system", Value(system)},
                          {"messages", Value(json::Array{user_message("user", user)})},
                          {"output_config", Value(std::move(output))}};
        if (!small) body.emplace_back("fallbacks", Value("default"));
        AiHttpRequest r = post_json(urls.anthropic + "/v1/messages", Value(std::move(body)));
        // The headers from post_json are dropped and rebuilt in this order: version, content type,
        // the beta header when used, and last the secret key header.
        r.headers.clear();
        r.headers.push_back(AiHeader{"anthropic-version", "2023-06-01", false});
        r.headers.push_back(AiHeader{"content-type", "application/json", false});
        if (!small) r.headers.push_back(AiHeader{"anthropic-beta", "server-side-fallback-2026-07-01", false});
        add_secret_header(r, "x-api-key", *call.key);
        return r;
    }
    if (p == "openai" || p == "openrouter") {
        if (!call.key) return std::unexpected(missing_key(p).error());
        // OpenAI and OpenRouter share one body in the strict schema dialect. They differ only in
        // the name of the token-cap member, the request path, and the extra title header sent to
        // OpenRouter.
        const bool openrouter = p == "openrouter";
        Value body(json::Object{
            {"model", Value(call.model)},
            {"messages", Value(json::Array{user_message("system", system), user_message("user", user)})},
            {"response_format",
             Value(json::Object{{"type", Value("json_schema")},
                                {"json_schema", Value(json::Object{{"name", Value("corvane")},
                                                                   {"strict", Value(true)},
                                                                   {"schema", convert_schema_for_provider(
                                                                                  schema, SchemaDialect::strict)}})}})},
            {openrouter ? "max_tokens" : "max_completion_tokens", Value(kOutputLimit)}});
        AiHttpRequest r = post_json(openrouter ? urls.openrouter + "/api/v1/chat/completions"
                                               : urls.openai + "/v1/chat/completions",
                                    body);
        // The key travels as a bearer value; the temporary string holding it is passed to wipe
        // once the header has been added.
        std::string bearer = "Bearer " + *call.key;
        add_secret_header(r, "authorization", bearer);
        wipe(bearer);
        if (openrouter) r.headers.push_back(AiHeader{"x-title", "Tessaly", false});
        return r;
    }
    if (p == "gemini") return build_gemini_request(urls, call, system, user, schema);
    // The local server needs no key, so no key check applies.
    if (p == "ollama") return post_json(urls.ollama + "/api/chat", build_ollama_request(call.model, system, user, schema));
    return fail("Unknown AI provider");
}

Result<ProviderAnswer> call_provider(const ProviderUrls& urls, const ProviderCall& call, std::string_view system,
                                     std::string_view user, const SchemaNode& schema) {
    // A build failure returns before any network use, and a transport failure returns its own
    // text. Only a body with a 2xx status reaches a reader.
    auto request = build_provider_request(urls, call, system, user, schema);
    if (!request) return fail(request.error());
    auto response = send_ai_request(*request);
    if (!response) return fail(response.error());
    // A provider that echoes the key in its error text gets the masked form shown instead.
    auto without_key = [&](std::string text) {
        // Replaces every occurrence of a non-empty key with its masked form, both in HTTP error
        // texts and in reader errors.
        if (call.key && !call.key->empty())
            for (auto at = text.find(*call.key); at != std::string::npos; at = text.find(*call.key, at))
                text.replace(at, call.key->size(), masked_key(*call.key));
        return text;
    };
    if (response->status < 200 || response->status > 299)
        return fail(without_key(http_error_message(provider_display_name(call.provider), *response)));
    const std::string& p = call.provider;
    // Anthropic, Gemini and Ollama have their own readers. Every other provider that gets this far
    // (openai, openrouter) is read in the OpenAI format.
    Result<ProviderAnswer> read = p == "anthropic" ? parse_anthropic_answer(response->body)
                                  : p == "gemini"  ? parse_gemini_answer(response->body)
                                  : p == "ollama"  ? parse_ollama_answer(response->body)
                                                   : parse_openai_answer(response->body);
    if (!read) return fail(without_key(std::move(read.error())));
    return read;
}

Result<ModelJson> parse_model_json(std::string_view text) {
    // The strict parse gives the answer when every object in the text has unique keys.
    if (auto v = json::parse_unique_keys(text)) return ModelJson{std::move(*v), false};
    // Read again only to tell a repeated key (JSON all the same) from text that is no JSON.
    if (json::parse(text)) return ModelJson{Value(), true};
    return fail("The model returned malformed JSON");
}

Result<ProviderAnswer> parse_anthropic_answer(std::string_view body) {
    auto doc = json::parse_unique_keys(body);
    if (!doc) return fail("Unexpected answer from Anthropic");
    if (!doc->is_object()) return fail(kNoText);
    // Checks run in order: an error document first, then a stop reason of max_tokens (cut off) or
    // refusal (declined), then the content. The provider's message is shown after cleaned_text
    // with a limit of 240; a missing message leaves only the prefix.
    if (const Value* type = doc->find("type"); type && type->is_string() && type->as_string() == "error") {
        const Value* m = at(*doc, "/error/message");
        return fail("Anthropic error: " + (m && m->is_string() ? cleaned_text(m->as_string(), 240) : std::string()));
    }
    if (const Value* stop = doc->find("stop_reason"); stop && stop->is_string()) {
        if (stop->as_string() == "max_tokens") return fail(kCutOff);
        if (stop->as_string() == "refusal") return fail(kDeclined);
    }
    const Value* content = doc->find("content");
    if (!content || !content->is_array()) return fail(kNoText);
    // The first block of type "text" is the answer, and blocks of other types are skipped. A text
    // block whose text is not a string fails at once and does not fall through to a later block.
    for (const Value& block : content->as_array()) {
        const Value* type = block.find("type");
        if (!type || !type->is_string() || type->as_string() != "text") continue;
        const Value* text = block.find("text");
        if (!text || !text->is_string()) return fail(kNoText);
        return answer_of(text->as_string(), *doc, "/usage/input_tokens", {"/usage/output_tokens"});
    }
    return fail(kNoText);
}

Result<ProviderAnswer> parse_openai_answer(std::string_view body) {
    auto doc = json::parse_unique_keys(body);
    if (!doc) return fail("Unexpected answer from the provider");
    // Only the first choice is read. An error member wins over everything else. Then a
    // finish_reason of content_filter means declined and length means cut off, any non-null
    // refusal means declined, and only string content is parsed.
    if (const Value* error = doc->find("error")) {
        const Value* m = error->find("message");
        return fail("Provider error: " + (m && m->is_string() ? cleaned_text(m->as_string(), 240) : std::string()));
    }
    const Value* choice = at(*doc, "/choices/0");
    if (!choice) return fail("The provider returned no answer");
    if (const Value* finish = choice->find("finish_reason"); finish && finish->is_string()) {
        if (finish->as_string() == "content_filter") return fail(kDeclined);
        if (finish->as_string() == "length") return fail(kCutOff);
    }
    if (const Value* refusal = at(*choice, "/message/refusal"); refusal && !refusal->is_null()) return fail(kDeclined);
    const Value* content = at(*choice, "/message/content");
    if (!content || !content->is_string()) return fail(kNoText);
    return answer_of(content->as_string(), *doc, "/usage/prompt_tokens", {"/usage/completion_tokens"});
}

Result<ProviderAnswer> parse_gemini_answer(std::string_view body) {
    auto doc = json::parse_unique_keys(body);
    if (!doc) return fail("Unexpected answer from Gemini");
    // A blocked prompt, or a reply with no candidate at all, is reported as declined rather than
    // as missing text.
    if (at(*doc, "/promptFeedback/blockReason")) return fail(kDeclined);
    const Value* candidate = at(*doc, "/candidates/0");
    if (!candidate) return fail(kDeclined);
    if (const Value* finish = candidate->find("finishReason"); finish && finish->is_string()) {
        const std::string& f = finish->as_string();
        // Safety-type finish reasons count as declined and MAX_TOKENS as cut off; any other reason
        // goes on to the parts.
        if (f == "SPII" || f == "SAFETY" || f == "BLOCKLIST" || f == "RECITATION" || f == "PROHIBITED_CONTENT")
            return fail(kDeclined);
        if (f == "MAX_TOKENS") return fail(kCutOff);
    }
    // The answer may be split over several parts. Every string text is joined in order, except
    // parts flagged as thought, so parts "{\"a\":" and "1}" give "{\"a\":1}".
    std::string joined;
    if (const Value* parts = at(*candidate, "/content/parts"); parts && parts->is_array()) {
        for (const Value& part : parts->as_array()) {
            const Value* text = part.find("text");
            const Value* thought = part.find("thought");
            if (!text || !text->is_string()) continue;
            if (thought && thought->is_bool() && thought->as_bool()) continue;
            joined += text->as_string();
        }
    }
    if (joined.empty()) return fail(kNoText);
    // Output tokens add the thoughts count to the candidates count; a missing count adds 0.
    return answer_of(joined, *doc, "/usageMetadata/promptTokenCount",
                     {"/usageMetadata/candidatesTokenCount", "/usageMetadata/thoughtsTokenCount"});
}

Result<ProviderAnswer> parse_ollama_answer(std::string_view body) {
    auto doc = json::parse_unique_keys(body);
    if (!doc) return fail("Unexpected answer from Ollama");
    // The error and length checks apply only to an object; for anything else the content pointer
    // then fails with kNoText.
    if (doc->is_object()) {
        if (const Value* error = doc->find("error"); error && error->is_string())
            return fail("Ollama: " + cleaned_text(error->as_string(), 240));
        if (const Value* done = doc->find("done_reason"); done && done->is_string() && done->as_string() == "length")
            return fail(kCutOff);
    }
    const Value* content = at(*doc, "/message/content");
    if (!content || !content->is_string()) return fail(kNoText);
    // The local server reports usage as prompt_eval_count and eval_count.
    return answer_of(content->as_string(), *doc, "/prompt_eval_count", {"/eval_count"});
}

Result<std::vector<std::string>> read_ollama_models(std::string_view body) {
    auto doc = json::parse_unique_keys(body);
    if (!doc) return fail("Unexpected answer from Ollama");
    std::vector<std::string> names;
    const Value* models = doc->find("models");
    // A body without a models array gives an empty list, not an error; only a body that is not
    // JSON fails.
    if (!models || !models->is_array()) return names;
    for (const Value& m : models->as_array()) {
        const Value* name = m.find("name");
        if (!name || !name->is_string()) continue;
        // Each name is cleaned with a limit of 128 and dropped unless it passes
        // is_safe_identifier; the list stops once it holds 200 names.
        std::string n = cleaned_text(name->as_string(), 128);
        if (!store::is_safe_identifier(n)) continue;
        names.push_back(std::move(n));
        if (names.size() == 200) break;
    }
    return names;
}

Result<std::vector<std::string>> list_ollama_models(const ProviderUrls& urls) {
    // A plain GET of the tags path. Statuses outside 2xx become the same kind of user text as for
    // calls.
    auto response = send_ai_request(get_request(urls.ollama + "/api/tags"));
    if (!response) return fail(response.error());
    if (response->status < 200 || response->status > 299)
        return fail(http_error_message("Ollama", *response));
    return read_ollama_models(response->body);
}

}  // namespace corvane::ai
