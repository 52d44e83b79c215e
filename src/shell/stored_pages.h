// The stored pages: every file of the site root, Brotli-compressed into the executable at build time,
// looked up by path, answered with the fallbacks, content types and content security policy of the
// custom protocol.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace corvane::shell {

// One stored file as the build embeds it.
struct StoredFile {
    std::string_view path;                   // under the site root, beginning with "/"; matched exactly
    const unsigned char* content = nullptr;  // one Brotli stream
    std::size_t size = 0;
};

// Every stored file, sorted by path.
std::span<const StoredFile> stored_files();
// The policy hash of every stored ".js" file, in path order.
std::span<const std::string_view> stored_script_hashes();

// The stored file at exactly this path, or null.
const StoredFile* find_stored_file(std::string_view path);
// The decompressed bytes of a stored file; fails only on a damaged stream.
[[nodiscard]] Result<std::string> decode_stored_file(const StoredFile& file);
// The decompressed bytes of a file of stored_files(), decoded on its first request and kept for the
// life of the program, so that serving a page does not decode it again. Fails on a damaged stream (every
// time) and for a file that is not one of stored_files().
[[nodiscard]] Result<std::string_view> stored_file_bytes(const StoredFile& file);

// The content type for a path's extension: text/html, text/css, text/javascript, application/json,
// image/png; application/octet-stream for anything else.
std::string_view content_type_for(std::string_view path);

// The policy text for an HTML response: the configured policy with `command_origin` (the shell's HTTP
// origin, e.g. "http://127.0.0.1:5123") in connect-src and every script hash added to script-src.
std::string page_security_policy(std::string_view command_origin);

// What a request for an address path is answered with: the stored file found through the fallbacks
// (the path itself, "<path>.html", "<path>/index.html", then "/index.html"). `raw_path` is the path part
// of the address as sent, still percent-encoded, without the query.
struct PageAnswer {
    const StoredFile* file = nullptr;  // null only when the build stored no index.html
    bool is_html = false;
};
PageAnswer resolve_page(std::string_view raw_path);

// Percent-decoding of an address part; malformed escapes are kept as they are.
std::string percent_decode(std::string_view text);
// Percent-encoding of everything but ASCII letters, digits and "-._~".
std::string percent_encode(std::string_view text);

}  // namespace corvane::shell
