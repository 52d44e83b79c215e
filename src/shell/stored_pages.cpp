/*
 * Serves the site files built into the program. Files are found by exact path in a table sorted by
 * path, decompressed with Brotli, and cached once per file for the life of the process.
 * resolve_page turns a request path into a table entry through its fallbacks, after percent_decode
 * undoes the address encoding. content_type_for and page_security_policy give the headers that go
 * with the answer. stored_file_bytes needs the table to be one array, because it indexes its cache
 * by an entry's offset in that array.
 */
#include "shell/stored_pages.h"

#include <brotli/decode.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

#include "shell/stored_pages_data.h"

namespace corvane::shell {

std::span<const StoredFile> stored_files() {
    return {generated::stored_file_table, generated::stored_file_count};
}

std::span<const std::string_view> stored_script_hashes() {
    return {generated::script_hash_table, generated::script_hash_count};
}

const StoredFile* find_stored_file(std::string_view path) {
    auto files = stored_files();
    // Binary search over the table, so the table must stay sorted in byte-wise path order; if a
    // path is in the table twice, the first entry is returned.
    auto it = std::lower_bound(files.begin(), files.end(), path,
                               [](const StoredFile& f, std::string_view p) { return f.path < p; });
    if (it == files.end() || it->path != path) return nullptr;
    return &*it;
}

Result<std::string> decode_stored_file(const StoredFile& file) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return fail("Cannot start decoding the stored page " + std::string(file.path) + ".");
    std::string out;
    std::size_t available_in = file.size;
    const uint8_t* next_in = file.content;
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Each pass grows the output by 16 KB, or by four times the compressed size when that is
    // larger, and lets the decoder fill it: a 10,000-byte stream grows it by 40,000 bytes a pass.
    // The unused tail is cut after every pass, so out only ever holds decoded bytes.
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t done = out.size();
        out.resize(done + std::max<std::size_t>(16384, file.size * 4));
        std::size_t available_out = out.size() - done;
        uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data()) + done;
        r = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.resize(out.size() - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    // A stream that ends too early stops the loop with a needs-more-input result. Bytes left over
    // after the stream's end keep available_in above zero. Both count as damage.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0)
        return fail("The stored page " + std::string(file.path) + " is damaged.");
    return out;
}

namespace {

// What a stored file decodes to, decoded once. The files are built into the program and never change,
// so their decoded bytes are as constant as the stored ones: about 180 KB for the whole site.
struct DecodedFile {
    std::once_flag once;
    Result<std::string> bytes;
};

}  // namespace

Result<std::string_view> stored_file_bytes(const StoredFile& file) {
    static const std::unique_ptr<DecodedFile[]> decoded(new DecodedFile[generated::stored_file_count]);
    auto files = stored_files();
    const std::less<const StoredFile*> before;
    // std::less gives a total order even for pointers into different arrays, so a StoredFile that
    // is not an element of the table is refused here instead of becoming a wrong index.
    if (files.empty() || before(&file, files.data()) || !before(&file, files.data() + files.size()))
        return fail("The page " + std::string(file.path) + " is not one of the stored pages.");
    DecodedFile& entry = decoded[static_cast<std::size_t>(&file - files.data())];
    // call_once makes concurrent first requests for one file decode it only once. A failure is
    // stored just like a success, so a damaged file fails every later call without being decoded
    // again.
    std::call_once(entry.once, [&] { entry.bytes = decode_stored_file(file); });
    if (!entry.bytes) return fail(entry.bytes.error());
    return std::string_view(*entry.bytes);
}

std::string_view content_type_for(std::string_view path) {
    auto ends = [&](std::string_view ext) { return path.ends_with(ext); };
    // Matching is by suffix and is case-sensitive, so "a.HTML" gets application/octet-stream.
    if (ends(".html")) return "text/html";
    if (ends(".css")) return "text/css";
    if (ends(".js")) return "text/javascript";
    if (ends(".json")) return "application/json";
    if (ends(".png")) return "image/png";
    return "application/octet-stream";
}

std::string page_security_policy(std::string_view command_origin) {
    std::string scripts = "script-src 'self'";
    // With hashes h1 and h2 the directive becomes "script-src 'self' h1 h2"; with no hashes it is
    // "script-src 'self'".
    for (auto h : stored_script_hashes()) {
        scripts += ' ';
        scripts += h;
    }
    std::string out = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; ";
    out += scripts;
    out += "; connect-src ipc: ";
    out += command_origin;
    out += "; font-src 'self' data:; object-src 'none'; base-uri 'self'; frame-src 'none'";
    return out;
}

std::string percent_decode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Most addresses have nothing to decode: every page command's does so, for one.
    if (text.find('%') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" needs two characters after it. "%41" becomes "A", while "%zz" or a "%4" at the end
        // is copied through as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex(text[i + 1]);
            int lo = hex(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string percent_encode(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are read as unsigned so that UTF-8 bytes above 0x7F index the digit table correctly:
    // "é" encodes as "%C3%A9" and a space as "%20".
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

PageAnswer resolve_page(std::string_view raw_path) {
    // Only one trailing slash is removed, and before decoding, so an encoded "%2F" at the end
    // stays. "/docs/" becomes "docs" and is tried as "/docs", then "/docs.html", then
    // "/docs/index.html", then "/index.html".
    if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
    std::string path = percent_decode(raw_path);
    if (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = "index.html";
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                      "/index.html"};
    // The last candidate makes any unmatched path answer with the index page when it is stored.
    // is_html follows the candidate that matched, not the requested name.
    for (const auto& c : candidates) {
        if (const StoredFile* f = find_stored_file(c)) return {f, c.ends_with(".html")};
    }
    return {};
}

}  // namespace corvane::shell
