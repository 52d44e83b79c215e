// SHA-256 through the system's hashing provider: BCryptOpenAlgorithmProvider (once), BCryptCreateHash,
// BCryptHashData, BCryptFinishHash, BCryptDestroyHash.
#include "platform/hash.h"

#include "platform/win32/win.h"

#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>

namespace corvane::platform {
namespace {

std::uint32_t code_of(NTSTATUS status) {
    return ::RtlNtStatusToDosError(status);
}

// The provider is opened once and kept for the process: hash objects are made from it on any thread.
BCRYPT_ALG_HANDLE provider(NTSTATUS& status) {
    static NTSTATUS opened = 0;
    static BCRYPT_ALG_HANDLE handle = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        opened = ::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        return opened < 0 ? nullptr : h;
    }();
    status = opened;
    return handle;
}

BCRYPT_HASH_HANDLE hash_handle(const Sha256Hash& h) {
    return static_cast<BCRYPT_HASH_HANDLE>(h.handle);
}

}  // namespace

Sha256Hash& Sha256Hash::operator=(Sha256Hash&& other) noexcept {
    if (this != &other) {
        if (handle) ::BCryptDestroyHash(hash_handle(*this));
        handle = other.handle;
        reusable = other.reusable;
        other.handle = nullptr;
    }
    return *this;
}

Sha256Hash::~Sha256Hash() {
    if (handle) ::BCryptDestroyHash(hash_handle(*this));
}

namespace {
OsResult<Sha256Hash> make_hash(bool reusable) {
    NTSTATUS status = 0;
    BCRYPT_ALG_HANDLE alg = provider(status);
    if (!alg) return os_fail(code_of(status));
    BCRYPT_HASH_HANDLE h = nullptr;
    // With no object buffer the provider keeps the hash state itself (Windows 7 and later).
    status = ::BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, reusable ? BCRYPT_HASH_REUSABLE_FLAG : 0);
    if (status < 0) return os_fail(code_of(status));
    return Sha256Hash(h, reusable);
}
}  // namespace

OsResult<Sha256Hash> create_sha256_hash() {
    return make_hash(false);
}

OsResult<Sha256Hash> create_reusable_sha256_hash() {
    return make_hash(true);
}

OsStatus hash_data(Sha256Hash& hash, std::string_view bytes) {
    if (!hash.handle) return os_fail(win_error::invalid_handle);
    while (!bytes.empty()) {
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 0x40000000));
        const NTSTATUS status = ::BCryptHashData(
            hash_handle(hash), reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), n, 0);
        if (status < 0) return os_fail(code_of(status));
        bytes.remove_prefix(n);
    }
    return {};
}

OsResult<Sha256Digest> finish_hash(Sha256Hash& hash) {
    if (!hash.handle) return os_fail(win_error::invalid_handle);
    Sha256Digest digest{};
    const NTSTATUS status = ::BCryptFinishHash(hash_handle(hash), digest.data(), static_cast<ULONG>(digest.size()), 0);
    // A reusable object is ready for the next message once finished.
    if (status >= 0 && hash.reusable) return digest;
    ::BCryptDestroyHash(hash_handle(hash));
    hash.handle = nullptr;
    if (status < 0) return os_fail(code_of(status));
    return digest;
}

}  // namespace corvane::platform
