/*
 * Makes content-security-policy hashes of scripts, normalising line ends first so the same script
 * hashes alike with CR LF, CR or LF endings.
 */
#include "shell/script_hash.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace corvane::shell {

std::string normalize_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        // A CR LF pair becomes one LF: "a\r\nb\rc" gives "a\nb\nc".
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

std::string script_hash(std::string_view file_bytes) {
    std::string normal = normalize_line_ends(file_bytes);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(normal.data()), normal.size(), digest);
    // 32 digest bytes encode to 4*((32+2)/3) = 44 characters, plus the terminating NUL
    // EVP_EncodeBlock writes.
    unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    int n = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    // The 8 characters of "'sha256-", the 44 returned by EVP_EncodeBlock and the closing quote
    // make 53.
    return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n)) +
           "'";
}

}  // namespace corvane::shell
