// Authenticode: WinVerifyTrust on a file with the generic verify action, the signer certificate's display
// name read from the verification's state, and the state's release (the closing call).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// WinVerifyTrust results the program names (HRESULTs as the Windows headers give them).
namespace trust_result {
inline constexpr std::uint32_t no_signature = 0x800B0100;         // TRUST_E_NOSIGNATURE
inline constexpr std::uint32_t bad_digest = 0x80096010;           // TRUST_E_BAD_DIGEST
inline constexpr std::uint32_t revoked = 0x800B010C;              // CERT_E_REVOKED
inline constexpr std::uint32_t revocation_failure = 0x800B010E;   // CERT_E_REVOCATION_FAILURE
inline constexpr std::uint32_t revocation_offline = 0x80092013;   // CRYPT_E_REVOCATION_OFFLINE
inline constexpr std::uint32_t untrusted_root = 0x800B0109;       // CERT_E_UNTRUSTEDROOT
inline constexpr std::uint32_t expired = 0x800B0101;              // CERT_E_EXPIRED
inline constexpr std::uint32_t subject_not_trusted = 0x800B0004;  // TRUST_E_SUBJECT_NOT_TRUSTED
inline constexpr std::uint32_t explicit_distrust = 0x800B0111;    // TRUST_E_EXPLICIT_DISTRUST
}  // namespace trust_result

// The state data (hWVTStateData) a verification leaves; released by the closing call when it goes out of
// scope, whatever the verification's result was.
struct TrustState {
    std::uintptr_t handle = 0;
    std::string path;

    TrustState() = default;
    TrustState(std::uintptr_t h, std::string p) : handle(h), path(std::move(p)) {}
    TrustState(TrustState&& other) noexcept;
    TrustState& operator=(TrustState&& other) noexcept;
    TrustState(const TrustState&) = delete;
    TrustState& operator=(const TrustState&) = delete;
    ~TrustState();
};

struct TrustVerdict {
    std::uint32_t result = 0;  // 0: trusted; else the HRESULT
    TrustState state;
};

// WinVerifyTrust(INVALID_HANDLE_VALUE, WINTRUST_ACTION_GENERIC_VERIFY_V2) with WTD_UI_NONE,
// WTD_REVOKE_WHOLECHAIN, WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT, the file by path (no handle) and
// WTD_STATEACTION_VERIFY.
[[nodiscard]] TrustVerdict verify_file_trust(std::string_view path);

// What CertGetNameStringW(CERT_NAME_SIMPLE_DISPLAY_TYPE) gave for the first certificate of the first
// signer's chain: its return value (characters written with the NUL; 1 when there is no name) and the
// buffer as it filled it.
struct CertNameRead {
    std::uint32_t returned = 0;
    std::u16string buffer;
};
// WTHelperProvDataFromStateData, WTHelperGetProvSignerFromChain (signer 0, not a counter-signer), the
// chain's first certificate and CertGetNameStringW into `buffer_units` UTF-16 units. None when a step gives
// nothing (no provider data, no signer, an empty chain).
[[nodiscard]] std::optional<CertNameRead> signer_display_name(const TrustState& state, std::size_t buffer_units);

// WinVerifyTrust with WTD_STATEACTION_CLOSE; the state is empty afterwards. Gives the call's result.
std::uint32_t close_trust_state(TrustState& state);

}  // namespace corvane::platform
