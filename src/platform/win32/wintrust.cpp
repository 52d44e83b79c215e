// Authenticode: WinVerifyTrust with WINTRUST_ACTION_GENERIC_VERIFY_V2 (verify, then close the state),
// WTHelperProvDataFromStateData, WTHelperGetProvSignerFromChain, WTHelperGetProvCertFromChain and
// CertGetNameStringW for the signer's display name.
#include "platform/wintrust.h"

#include "platform/win32/win.h"

#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>

#include <algorithm>

namespace corvane::platform {
namespace {

// WINTRUST_ACTION_GENERIC_VERIFY_V2, spelled out so that nothing depends on the import libraries.
constexpr GUID kGenericVerifyV2 = {0x00AAC56B, 0xCD44, 0x11D0, {0x8C, 0xC2, 0x00, 0xC0, 0x4F, 0xC2, 0x95, 0xEE}};

// One call of WinVerifyTrust on a file by its path, with the state action given; `state` is the state
// data going in and coming out.
LONG trust_call(const std::wstring& path, DWORD action, HANDLE& state) {
    // The request is built on the stack for each call. The path's buffer must stay alive for the
    // whole call, which holds because `path` is a reference the caller keeps.
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    // No user interface is shown. Revocation is checked along the whole chain, and the provider
    // flag leaves out the root.
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = action;
    data.hWVTStateData = state;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    // A local copy, because WinVerifyTrust takes a pointer to a non-const GUID.
    GUID verify = kGenericVerifyV2;
    // INVALID_HANDLE_VALUE as the window tells WinVerifyTrust that there is no interactive user.
    const LONG result = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &verify, &data);
    // Written back so the state opened by a verify call reaches the caller and can be handed to
    // the later close call.
    state = data.hWVTStateData;
    return result;
}

}  // namespace

TrustVerdict verify_file_trust(std::string_view path) {
    TrustVerdict v;
    HANDLE state = nullptr;
    // The state is kept even when `result` reports a failure, so the caller must pass it to
    // close_trust_state. The path is kept because the close call names the same file.
    const LONG result = trust_call(win32::wide_path(path), WTD_STATEACTION_VERIFY, state);
    v.result = static_cast<std::uint32_t>(result);
    v.state = TrustState(reinterpret_cast<std::uintptr_t>(state), std::string(path));
    return v;
}

// Goes from the provider data to the first signer and then to the first certificate of its chain.
// Each step that yields nothing returns nullopt. A buffer of 0 units returns an empty read without
// calling CertGetNameStringW.
std::optional<CertNameRead> signer_display_name(const TrustState& state, std::size_t buffer_units) {
    if (!state.handle) return std::nullopt;
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(reinterpret_cast<HANDLE>(state.handle));
    if (!provider) return std::nullopt;
    CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain) return std::nullopt;
    CRYPT_PROVIDER_CERT* first = ::WTHelperGetProvCertFromChain(signer, 0);
    if (!first || !first->pCert) return std::nullopt;
    CertNameRead read;
    read.buffer.assign(buffer_units, u'\0');
    if (buffer_units == 0) return read;
    // CertGetNameStringW fills a wide buffer that is then copied unit by unit into the char16_t
    // one. `returned` is its count, which includes the terminator.
    std::wstring buffer(buffer_units, L'\0');
    const DWORD n = ::CertGetNameStringW(first->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, buffer.data(),
                                         static_cast<DWORD>(std::min<std::size_t>(buffer_units, MAXDWORD)));
    read.returned = n;
    std::copy(buffer.begin(), buffer.end(), read.buffer.begin());
    return read;
}

// Returns 0 without a call when nothing is open. The handle is cleared whatever the close call
// reports, so a second close does nothing.
std::uint32_t close_trust_state(TrustState& state) {
    if (!state.handle) return 0;
    HANDLE handle = reinterpret_cast<HANDLE>(state.handle);
    const LONG result = trust_call(win32::wide_path(state.path), WTD_STATEACTION_CLOSE, handle);
    state.handle = 0;
    return static_cast<std::uint32_t>(result);
}

}  // namespace corvane::platform
