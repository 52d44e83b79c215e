// Authenticode verification (WinVerifyTrust) and the signer's name (CertGetNameStringW).
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
// Here no file is trusted: the verdict is E_NOTIMPL.
#include "platform/wintrust.h"

#include "platform/win32/win.h"

namespace corvane::platform {

TrustState::TrustState(TrustState&& other) noexcept : handle(other.handle), path(std::move(other.path)) {
    other.handle = 0;
}
TrustState& TrustState::operator=(TrustState&& other) noexcept {
    if (this != &other) {
        handle = other.handle;
        path = std::move(other.path);
        other.handle = 0;
    }
    return *this;
}
TrustState::~TrustState() = default;

TrustVerdict verify_file_trust(std::string_view path) {
    TrustVerdict v;
    v.result = static_cast<std::uint32_t>(win32::kNotImplementedHresult);
    v.state.path = std::string(path);
    return v;
}
std::optional<CertNameRead> signer_display_name(const TrustState&, std::size_t) { return std::nullopt; }
std::uint32_t close_trust_state(TrustState& state) {
    state.handle = 0;
    return 0;
}

}  // namespace corvane::platform
