/*
 * Implements the assistant's settings and account commands: status, configuration, keys, usage, a
 * connection test, the local model list and the OpenRouter sign-in. ai_command_rows turns each one
 * into a row whose reader checks the arguments and whose body does the work later. Most bodies
 * return the refreshed status from build_ai_status. Provider calls are accounted with
 * account_ai_call once they answer, and progress reaches the pages through emit_ai_progress. The
 * sign-in runs a PKCE exchange through a loopback listener, the browser and a key request, and
 * wipes the secrets it holds on every way out.
 */
#include "ai/commands.h"

#include <fmt/format.h>

#include <chrono>

#include "ai/keys.h"
#include "ai/net.h"
#include "ai/oauth.h"
#include "ai/providers.h"
#include "ai/schema.h"
#include "ai/status.h"
#include "ai/usage.h"
#include "json/codec.h"
#include "json/reader.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/network.h"
#include "platform/shell_open.h"
#include "platform/tcp_socket.h"
#include "settings/settings.h"
#include "store/logging.h"
#include "store/state.h"
#include "text/redaction.h"
#include "text/unicode.h"

namespace corvane::ai {

namespace {

using json::Value;

// A user-given word for a log line: no control characters, at most 20 characters.
std::string log_word(std::string_view word) {
    // Control characters are dropped before the cut, so only printable text goes into the log, and
    // at most 20 characters of it.
    const std::string cleaned = remove_control_chars(word);
    return std::string(take_scalars(cleaned, 20));
}

SchemaNode test_schema() {
    // The test never reads this answer's content; it only checks that the call succeeded and
    // records what it cost.
    return schema_object({{schema_enum({"yes"}, "Always \"yes\""), "ok", true}});
}

std::uint64_t elapsed_ms(platform::MonoTime since) {
    // The time is measured on the monotonic clock, so a change of the wall clock during the call
    // does not distort the latency.
    const auto d = platform::mono_now() - since;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

Value test_answer(std::string_view provider, std::string_view model, std::uint64_t ms, const CallUsage& usage) {
    return Value(json::Object{{"ok", Value(true)},
                              {"provider", Value(provider)},
                              {"model", Value(model)},
                              {"latencyMs", Value(ms)},
                              {"usage", call_usage_json(usage)}});
}

// A blocking step's failure is logged under its own name before the command's.
template <class T>
Result<T> step(std::string_view name, Result<T> result) {
    // The error is redacted before it is logged; the result passes through unchanged for the
    // caller to report.
    if (!result) CV_WARN(kAiCommandsLog, "command {} failed: {}", name, redact_error_text(result.error()));
    return result;
}

}  // namespace

std::string_view test_system_text() { return "Reply with {\"ok\":\"yes\"}."; }
std::string_view test_user_text() { return "{\"request\":\"ping\"}"; }

void emit_ai_progress(AiState& ai, std::string_view kind, std::string_view stage) {
    if (!ai.emit_event) return;
    try {
        // The payload looks like {"kind":"login","stage":"exchanging"}.
        ai.emit_event("ai-progress", json::to_compact(Value(json::Object{{"kind", Value(kind)}, {"stage", Value(stage)}})));
    } catch (...) {
        // Only a report to the pages: the command goes on.
    }
}

Result<Value> ai_set_config(const AiContext& ctx, const settings::AiSettings& config) {
    // The flag is read before and after the store, so the log records only a change of the enabled
    // flag, not every save.
    const bool was_enabled = store::settings_snapshot(*ctx.state).ai.enabled;
    auto stored = store::modify_settings(*ctx.state, [&](settings::Settings& s) { s.ai = config; });
    if (!stored) return fail(stored.error());
    const bool now_enabled = store::settings_snapshot(*ctx.state).ai.enabled;
    if (now_enabled != was_enabled) CV_INFO(kAiCommandsLog, "AI assistant {}", now_enabled ? "enabled" : "disabled");
    // The page gets the whole fresh status, not just the stored config.
    return build_ai_status(*ctx.state, *ctx.ai);
}

Result<Value> ai_set_key(const AiContext& ctx, std::string_view provider, std::string_view key) {
    if (auto saved = save_api_key(provider, key); !saved) return fail(saved.error());
    CV_INFO(kAiCommandsLog, "AI key saved for {}", log_word(provider));
    return build_ai_status(*ctx.state, *ctx.ai);
}

Result<Value> ai_clear_key(const AiContext& ctx, std::string_view provider) {
    // An unknown provider name is refused before any deletion is tried.
    if (!is_key_provider(provider)) return fail("Unknown provider");
    if (auto deleted = delete_api_key(provider); !deleted) return fail(deleted.error());
    CV_INFO(kAiCommandsLog, "AI key removed for {}", log_word(provider));
    return build_ai_status(*ctx.state, *ctx.ai);
}

Value ai_usage(const AiContext& ctx) {
    const MonthUsage usage = current_month_usage(*ctx.ai);
    // The month's usage is shown against the warning threshold in the current settings.
    return usage_answer(usage, store::settings_snapshot(*ctx.state).ai.monthlyTokenWarn);
}

Result<Value> ai_test_connection(const AiContext& ctx) {
    auto settings = ensure_ai_enabled(*ctx.state);
    if (!settings) return fail(settings.error());
    const platform::MonoTime start = platform::mono_now();
    const ProviderUrls urls = provider_base_url();
    const settings::AiSettings& ai = settings->ai;
    // The local server is tested by listing its models, with no model call. The latency then
    // covers that listing, and the usage is zero.
    if (ai.provider == "ollama") {
        auto models = list_ollama_models(urls);
        if (!models) return fail(models.error());
        const std::string model = effective_model(ai);
        // An empty effective model skips the check. Otherwise a model that is not installed fails
        // the test, naming the model cleaned of control characters and cut to 64 characters.
        if (!model.empty() && std::ranges::find(*models, model) == models->end()) {
            const std::string shown = remove_control_chars(model);
            return fail(fmt::format("Ollama is running, but the model \"{}\" is not installed", take_scalars(shown, 64)));
        }
        return test_answer(ai.provider, model, elapsed_ms(start), CallUsage{});
    }
    auto call = check_provider_ready(ai);
    if (!call) return fail(call.error());
    auto answer = call_provider(urls, *call, test_system_text(), test_user_text(), test_schema());
    if (!answer) return fail(answer.error());
    // Only this provider path accounts tokens; the local listing has none to record.
    account_ai_call(*ctx.ai, "test", *call, answer->inputTokens, answer->outputTokens);
    return test_answer(call->provider, call->model, elapsed_ms(start),
                       CallUsage{answer->inputTokens, answer->outputTokens});
}

Result<Value> ai_list_ollama_models(const AiContext& ctx) {
    // The assistant must be turned on, even though this only lists models.
    if (auto settings = ensure_ai_enabled(*ctx.state); !settings) return fail(settings.error());
    auto models = list_ollama_models(provider_base_url());
    if (!models) return fail(models.error());
    json::Array names;
    for (std::string& n : *models) names.emplace_back(std::move(n));
    return Value(std::move(names));
}

Result<Value> ai_login_store(const AiContext& ctx, std::string_view key) {
    if (auto saved = save_api_key("openrouter", key); !saved) return fail(saved.error());
    auto stored = store::modify_settings(*ctx.state, [](settings::Settings& s) {
        // A switch to OpenRouter clears the model, so the previous provider's model name is not
        // carried over. When OpenRouter was already the provider, the chosen model stays.
        if (s.ai.provider != "openrouter") {
            s.ai.provider = "openrouter";
            s.ai.model.clear();
        }
    });
    if (!stored) return fail(stored.error());
    CV_INFO(kAiCommandsLog, "signed in with OpenRouter");
    return build_ai_status(*ctx.state, *ctx.ai);
}

Result<Value> ai_login_openrouter(const AiContext& ctx) {
    auto settings = ensure_ai_enabled(*ctx.state);
    if (!settings) return fail(settings.error());
    // This is the value the sign-in owns. With the counter at 4 it gets 5, and any later start
    // raises the counter to 6, which makes this wait find itself stale and end.
    const std::uint64_t mine = ctx.ai->sign_in_generation.fetch_add(1) + 1;

    platform::NetAddress loopback;
    loopback.bytes = {127, 0, 0, 1};
    // Port 0 lets the system pick a free port on the loopback address; listener_port reads that
    // port back for the sign-in address.
    auto listener = platform::listen_tcp(loopback, 0);
    if (!listener) return fail(fmt::format("Cannot listen for the sign-in callback: {}", listener.error().text()));
    // Closed here on every way out before the wait took it over.
    struct Guard {
        std::optional<platform::ListeningSocket> socket;
        ~Guard() {
            if (socket) platform::close_listening_socket(*socket);
        }
    } guard{*listener};
    auto port = platform::listener_port(*guard.socket);
    if (!port) return fail(fmt::format("Cannot listen for the sign-in callback: {}", port.error().text()));

    auto verifier = make_verifier();
    if (!verifier) return fail(verifier.error());
    // Only the challenge derived from the verifier goes into the browser address; the verifier
    // itself is sent only in the key exchange below.
    auto challenge = pkce_challenge(verifier->text);
    if (!challenge) return fail(challenge.error());
    const std::string address = sign_in_address(*port, *challenge);
    // The address is checked before the browser is asked to open it.
    if (auto checked = check_ai_endpoint_url(address); !checked) return fail(checked.error());
    if (auto opened = platform::shell_open(address); !opened)
        return fail(fmt::format("Cannot open the browser: {}", opened.error().text()));
    emit_ai_progress(*ctx.ai, "login", "waitingBrowser");

    // From here the socket belongs to the wait, so the guard is emptied and does not close the
    // socket as well.
    platform::ListeningSocket socket = *guard.socket;
    guard.socket.reset();
    // A failure here is logged under "ai_login_wait" as well as under the command's own name.
    auto code = step("ai_login_wait", wait_for_oauth_callback(socket, settings->language, ctx.ai->sign_in_generation, mine));
    if (!code) return fail(code.error());
    emit_ai_progress(*ctx.ai, "login", "exchanging");

    // post_json builds the request, but its empty body is replaced on the next lines.
    AiHttpRequest exchange = post_json(provider_base_url().openrouter + "/api/v1/auth/keys", Value(json::Object{}));
    // Written by hand so that no tree keeps a copy of the code or the verifier.
    exchange.body = fmt::format(R"({{"code":"{}","code_challenge_method":"S256","code_verifier":"{}"}})", code->text,
                                verifier->text);
    auto response = send_ai_request(exchange);
    if (!response) return fail(response.error());
    // The response body carries the key, so it is wiped on every return below, the error returns
    // included.
    struct BodyWipe {
        std::string& body;
        ~BodyWipe() { wipe(body); }
    } body_wipe{response->body};
    // Any status outside 200 to 299 fails with the message built from the response.
    if (response->status < 200 || response->status > 299) return fail(http_error_message("OpenRouter", *response));
    auto doc = json::parse_unique_keys(response->body);
    // Any parse failure gives the same generic message.
    if (!doc) return fail("Unexpected answer from OpenRouter");
    json::Value* key_value = doc->find("key");
    if (!key_value || !key_value->is_string()) return fail("OpenRouter returned no key");
    SecretText key(key_value->as_string().str());
    // The key is copied into a SecretText, which wipes it when it goes, and the tree's string is
    // wiped at once, so the parsed document keeps no readable copy.
    key_value->as_string().wipe();
    // The key's format is checked for OpenRouter before it is saved.
    if (auto form = check_api_key_format("openrouter", key.text); !form) return fail(form.error());
    return step("ai_login_store", ai_login_store(ctx, key.text));
}

CommandRows ai_command_rows(AiContext ctx) {
    // Every row goes to the AI commands log and leaves no crash note.
    auto row = [](std::string_view name, auto&& reader, const AiContext& c) {
        CommandRow r = make_row(name, kAiCommandsLog, c, std::forward<decltype(reader)>(reader));
        r.crash_note = false;
        return r;
    };
    // Converts a command's Result<Value> into the Result<Answer> a body returns, keeping the error
    // text.
    auto answer = [](Result<Value> v) -> Result<Answer> {
        if (!v) return fail(v.error());
        return Answer(std::move(*v));
    };
    return {
        row("ai_get_status",
            [](const AiContext& c, const CommandArgs&) -> Result<CommandBody> {
                return CommandBody([c]() -> Result<Answer> { return Answer(build_ai_status(*c.state, *c.ai)); });
            },
            ctx),
        row("ai_set_config",
            [answer](const AiContext& c, const CommandArgs& args) -> Result<CommandBody> {
                auto value = args.required("config");
                if (!value) return fail(value.error());
                // The config is read and checked when the command arrives, so a malformed one
                // fails before any body runs.
                auto config = json::from_value_as<settings::AiSettings>(**value);
                if (!config) return fail(args.invalid("config", config.error()));
                return CommandBody([c, answer, config = *config]() { return answer(ai_set_config(c, config)); });
            },
            ctx),
        row("ai_set_key",
            [answer](const AiContext& c, const CommandArgs& args) -> Result<CommandBody> {
                auto provider = args.text("provider");
                if (!provider) return fail(provider.error());
                auto key = args.text("key");
                if (!key) return fail(key.error());
                // The body's copy of the key is wiped when the body goes, on success and on failure.
                auto secret = std::make_shared<SecretText>(std::move(*key));
                return CommandBody([c, answer, provider = *provider, secret]() {
                    return answer(ai_set_key(c, provider, secret->text));
                });
            },
            ctx),
        row("ai_clear_key",
            [answer](const AiContext& c, const CommandArgs& args) -> Result<CommandBody> {
                auto provider = args.text("provider");
                if (!provider) return fail(provider.error());
                return CommandBody([c, answer, provider = *provider]() { return answer(ai_clear_key(c, provider)); });
            },
            ctx),
        row("ai_usage",
            [](const AiContext& c, const CommandArgs&) -> Result<CommandBody> {
                return CommandBody([c]() -> Result<Answer> { return Answer(ai_usage(c)); });
            },
            ctx),
        row("ai_test_connection",
            [answer](const AiContext& c, const CommandArgs&) -> Result<CommandBody> {
                return CommandBody([c, answer]() { return answer(ai_test_connection(c)); });
            },
            ctx),
        row("ai_list_ollama_models",
            [answer](const AiContext& c, const CommandArgs&) -> Result<CommandBody> {
                return CommandBody([c, answer]() { return answer(ai_list_ollama_models(c)); });
            },
            ctx),
        row("ai_login_openrouter",
            [answer](const AiContext& c, const CommandArgs&) -> Result<CommandBody> {
                return CommandBody([c, answer]() { return answer(ai_login_openrouter(c)); });
            },
            ctx),
    };
}

}  // namespace corvane::ai
