// Provider API keys: their form, their place in the credential store (never in a file of the program),
// the model used when none is chosen, and the readiness check before every provider call.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "ai/ai_state.h"
#include "result.h"
#include "settings/app_sections.h"

namespace corvane::ai {

// The providers that take an API key, in table order; "ollama" takes none.
inline constexpr std::array<std::string_view, 4> kKeyProviders{"anthropic", "openrouter", "openai", "gemini"};

bool is_key_provider(std::string_view provider);

// "{provider}.Corvane", the credential's target name.
std::string credential_target(std::string_view provider);

// Nothing, or the message of the first rule the key breaks: key provider, 20..512 characters, ASCII
// letters, digits, "-", "_", "." only, the provider's prefix.
[[nodiscard]] Status check_api_key_format(std::string_view provider, std::string_view key);

// The provider's credential entry, or "The Windows Credential Manager is not available".
[[nodiscard]] Status open_key_entry(std::string_view provider);

// Checks and stores the key, replacing an earlier one.
[[nodiscard]] Status save_api_key(std::string_view provider, std::string_view key);

// The stored key; none for a provider without keys and on every failure (missing, unreadable, a blob of
// odd length or no UTF-16).
std::optional<SecretText> read_api_key(std::string_view provider);

// Deletes the provider's credential; a missing one counts as deleted.
[[nodiscard]] Status delete_api_key(std::string_view provider);

// The configured model, or the provider's default ("" for ollama and unknown providers).
std::string effective_model(const settings::AiSettings& ai);

// The provider, model, effort and key of the configured provider, or why it cannot be called.
[[nodiscard]] Result<ProviderCall> check_provider_ready(const settings::AiSettings& ai);

// Four U+2022 bullets and the key's last four characters; "" for no key.
std::string masked_key(std::string_view key);

}  // namespace corvane::ai
