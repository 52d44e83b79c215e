// SHA-256 digests through the system's hashing provider (BCryptCreateHash, BCryptHashData,
// BCryptFinishHash), fed in pieces so that large files are hashed without holding them in memory.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/os_error.h"

namespace corvane::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A hash object; destroyed when it goes out of scope.
struct Sha256Hash {
    void* handle = nullptr;
    bool reusable = false;  // made with BCRYPT_HASH_REUSABLE_FLAG

    Sha256Hash() = default;
    explicit Sha256Hash(void* h, bool reuse = false) : handle(h), reusable(reuse) {}
    Sha256Hash(Sha256Hash&& other) noexcept : handle(other.handle), reusable(other.reusable) { other.handle = nullptr; }
    Sha256Hash& operator=(Sha256Hash&& other) noexcept;
    Sha256Hash(const Sha256Hash&) = delete;
    Sha256Hash& operator=(const Sha256Hash&) = delete;
    ~Sha256Hash();
};

[[nodiscard]] OsResult<Sha256Hash> create_sha256_hash();
// An object that each digest leaves ready for the next message (BCRYPT_HASH_REUSABLE_FLAG): kept by a
// caller that hashes many short messages, it spares making an object for each.
[[nodiscard]] OsResult<Sha256Hash> create_reusable_sha256_hash();
[[nodiscard]] OsStatus hash_data(Sha256Hash& hash, std::string_view bytes);
// The digest. A reusable object starts a new message; any other takes no more data afterwards, nor does
// a reusable one whose digest failed.
[[nodiscard]] OsResult<Sha256Digest> finish_hash(Sha256Hash& hash);

}  // namespace corvane::platform
