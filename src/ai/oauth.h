// The provider sign-in's pieces: the PKCE verifier and challenge, the sign-in address, the callback
// listener with its result page, and the reading of one callback request.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/ai_state.h"
#include "platform/network.h"
#include "result.h"

namespace corvane::ai {

// base64url without padding.
std::string base64url(std::span<const std::uint8_t> bytes);
// 32 bytes from the secure random source as base64url (43 characters), or "No secure random source
// available".
[[nodiscard]] Result<SecretText> make_verifier();
// base64url of the verifier's SHA-256.
[[nodiscard]] Result<std::string> pkce_challenge(std::string_view verifier);
// Every byte but ASCII letters, digits, "-", ".", "_", "~" as "%XX".
std::string percent_encode(std::string_view text);
// https://openrouter.ai/auth?callback_url=...&code_challenge=...&code_challenge_method=S256
std::string sign_in_address(std::uint16_t port, std::string_view challenge);

// The result page in the language of the tag.
std::string oauth_result_page(std::string_view language, bool success);
// The whole answer on a callback connection.
std::string oauth_response_text(int status, std::string_view page);

// How one request on the callback listener is answered: the status, and the code when it is 200.
struct CallbackVerdict {
    int status = 400;
    std::string code;
};
// Judges what arrived (the header block, or what came before close or time-out).
CallbackVerdict judge_callback_request(std::string_view received);

inline constexpr std::size_t kCallbackHeaderCap = 8192;

// Waits on the listener for the browser's callback and gives the code. Ends with "Sign-in was
// cancelled" once `generation` moves away from `mine`, "Sign-in timed out (2 minutes). Please try
// again." after 120 s, or "Sign-in listener failed: {}". Closes the listener on every way out.
[[nodiscard]] Result<SecretText> wait_for_oauth_callback(platform::ListeningSocket listener, std::string language,
                                                         const std::atomic<std::uint64_t>& generation,
                                                         std::uint64_t mine);

}  // namespace corvane::ai
