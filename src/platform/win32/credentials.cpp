// Generic credentials of the signed-in user: CredGetSessionTypes, CredReadW, CredWriteW, CredDeleteW and
// CredFree with CRED_TYPE_GENERIC. Secrets copied here are wiped before their buffers go.
#include "platform/credentials.h"

#include "platform/win32/win.h"

#include <wincred.h>

#include <algorithm>

namespace corvane::platform {
namespace {

std::string text_of(const wchar_t* s) {
    return s ? win32::narrow(s) : std::string();
}

}  // namespace

OsStatus cred_open() {
    // CredGetSessionTypes fills one persistence limit per credential type, indexed by the type, so
    // the array needs CRED_TYPE_MAXIMUM slots for persist[CRED_TYPE_GENERIC] to be written.
    DWORD persist[CRED_TYPE_MAXIMUM] = {};
    if (!::CredGetSessionTypes(CRED_TYPE_MAXIMUM, persist)) return win32::last_failure();
    // The query succeeded but this session cannot keep generic credentials at all, which is
    // reported as no logon session.
    if (persist[CRED_TYPE_GENERIC] == CRED_PERSIST_NONE) return os_fail(win_error::no_such_logon_session);
    return {};
}

OsResult<GenericCredential> cred_read(std::string_view target) {
    PCREDENTIALW raw = nullptr;
    if (!::CredReadW(win32::wide(target).c_str(), CRED_TYPE_GENERIC, 0, &raw)) return win32::last_failure();
    GenericCredential c;
    // A null text in the record Windows gave becomes an empty string through text_of, so an absent
    // user name or comment reads as "".
    c.target = text_of(raw->TargetName);
    c.user = text_of(raw->UserName);
    c.comment = text_of(raw->Comment);
    c.persist = static_cast<CredPersist>(raw->Persist);
    // The secret is copied out before its bytes in the Windows-allocated record are zeroed and the
    // record freed; the returned copy still holds it.
    c.blob.assign(raw->CredentialBlob, raw->CredentialBlob + raw->CredentialBlobSize);
    ::SecureZeroMemory(raw->CredentialBlob, raw->CredentialBlobSize);
    ::CredFree(raw);
    return c;
}

OsStatus cred_write(const GenericCredential& credential) {
    std::wstring target = win32::wide(credential.target);
    std::wstring user = win32::wide(credential.user);
    std::wstring comment = win32::wide(credential.comment);
    CREDENTIALW c{};
    c.Type = CRED_TYPE_GENERIC;
    // CREDENTIALW only points into the three local wide strings, so they must outlive CredWriteW;
    // an empty user or comment is sent as null rather than as "".
    c.TargetName = target.data();
    c.UserName = user.empty() ? nullptr : user.data();
    c.Comment = comment.empty() ? nullptr : comment.data();
    c.Persist = static_cast<DWORD>(credential.persist);
    c.CredentialBlobSize = static_cast<DWORD>(credential.blob.size());
    c.CredentialBlob = const_cast<LPBYTE>(credential.blob.data());
    if (!::CredWriteW(&c, 0)) return win32::last_failure();
    return {};
}

OsStatus cred_delete(std::string_view target) {
    if (!::CredDeleteW(win32::wide(target).c_str(), CRED_TYPE_GENERIC, 0)) return win32::last_failure();
    return {};
}

}  // namespace corvane::platform
