// SHA-256 objects of the simulated platform, computed with OpenSSL.
#include "platform/hash.h"

#include <openssl/evp.h>

namespace corvane::platform {

namespace {
EVP_MD_CTX* context(Sha256Hash& h) {
    return static_cast<EVP_MD_CTX*>(h.handle);
}

// The algorithm is looked up once, as a program opens its algorithm provider once: looking it up with
// every object (EVP_sha256() in an init) searches the providers under a lock each time.
const EVP_MD* sha256() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}
}  // namespace

Sha256Hash& Sha256Hash::operator=(Sha256Hash&& other) noexcept {
    if (this != &other) {
        if (handle) EVP_MD_CTX_free(context(*this));
        handle = other.handle;
        reusable = other.reusable;
        other.handle = nullptr;
    }
    return *this;
}

Sha256Hash::~Sha256Hash() {
    if (handle) EVP_MD_CTX_free(context(*this));
}

namespace {
OsResult<Sha256Hash> make_hash(bool reusable) {
    const EVP_MD* md = sha256();
    if (!md) return os_fail(win_error::io_device);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return os_fail(win_error::io_device);
    Sha256Hash hash(ctx, reusable);
    if (EVP_DigestInit_ex(ctx, md, nullptr) != 1) return os_fail(win_error::io_device);
    return hash;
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
    if (EVP_DigestUpdate(context(hash), bytes.data(), bytes.size()) != 1) return os_fail(win_error::io_device);
    return {};
}

OsResult<Sha256Digest> finish_hash(Sha256Hash& hash) {
    if (!hash.handle) return os_fail(win_error::invalid_handle);
    Sha256Digest digest{};
    unsigned int n = 0;
    const bool done = EVP_DigestFinal_ex(context(hash), digest.data(), &n) == 1 && n == digest.size();
    // Windows resets a reusable object as it finishes; any other object is spent.
    if (done && hash.reusable && EVP_DigestInit_ex(context(hash), sha256(), nullptr) == 1) return digest;
    EVP_MD_CTX_free(context(hash));
    hash.handle = nullptr;
    if (!done) return os_fail(win_error::io_device);
    return digest;
}

}  // namespace corvane::platform
