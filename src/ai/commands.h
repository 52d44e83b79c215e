// The AI page's commands for settings, keys, status, usage, the connection test, the local model list
// and the provider sign-in.
#pragma once

#include <memory>

#include "ai/ai_state.h"
#include "command_row.h"
#include "json/value.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::ai {

inline constexpr std::string_view kAiCommandsLog = "corvane_lib::ai::commands";

struct AiContext {
    std::shared_ptr<store::AppState> state;
    std::shared_ptr<AiState> ai;
};

// Stores the "ai" section through the settings change sequence and answers the new status.
[[nodiscard]] Result<json::Value> ai_set_config(const AiContext& ctx, const settings::AiSettings& config);
[[nodiscard]] Result<json::Value> ai_set_key(const AiContext& ctx, std::string_view provider, std::string_view key);
[[nodiscard]] Result<json::Value> ai_clear_key(const AiContext& ctx, std::string_view provider);
json::Value ai_usage(const AiContext& ctx);
// The connection test against the configured provider; `urls` are the fixed base addresses.
[[nodiscard]] Result<json::Value> ai_test_connection(const AiContext& ctx);
[[nodiscard]] Result<json::Value> ai_list_ollama_models(const AiContext& ctx);
// The whole sign-in: listener, browser, wait, exchange, store.
[[nodiscard]] Result<json::Value> ai_login_openrouter(const AiContext& ctx);
// The store step of the sign-in.
[[nodiscard]] Result<json::Value> ai_login_store(const AiContext& ctx, std::string_view key);

// The test request's texts and schema.
std::string_view test_system_text();
std::string_view test_user_text();

// Sends "ai-progress" {kind, stage} to the pages; a failure is dropped.
void emit_ai_progress(AiState& ai, std::string_view kind, std::string_view stage);

CommandRows ai_command_rows(AiContext ctx);

}  // namespace corvane::ai
