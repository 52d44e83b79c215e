// Content-security-policy hashes of script files: SHA-256 over the bytes with line ends made LF, written
// as a single-quoted source expression. Built into the page embedding tool as well as the library.
#pragma once

#include <string>
#include <string_view>

namespace corvane::shell {

// The text with every CR LF pair and every lone CR turned into LF.
std::string normalize_line_ends(std::string_view text);

// "'sha256-<standard base64 of the digest>'" of the normalised text (53 characters).
std::string script_hash(std::string_view file_bytes);

}  // namespace corvane::shell
