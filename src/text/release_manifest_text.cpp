/*
 * Validates installer addresses and the release manifest. parse_url reads an absolute URL into
 * scheme, credentials flag, lower-cased host, port flag, path and query. check_download_url
 * accepts only https on the fixed download host with an .exe path and rebuilds the address from
 * those parts. parse_release_manifest parses the body with duplicate keys refused and requires a
 * valid version and setup address, checking product only when present. Optional fields are kept
 * only when valid: a bad portable address or checksum becomes empty, and the date and notes are
 * stripped of controls and capped in characters.
 */
#include "text/release_manifest_text.h"

#include <fmt/format.h>

#include <array>

#include "json/reader.h"
#include "text/maker_endpoints.h"
#include "text/unicode.h"

namespace corvane {

namespace {

constexpr std::array<std::string_view, 12> kNoteLanguages = {"en", "ko", "ja", "zh-CN", "zh-TW", "es",
                                                             "fr", "de", "pt-BR", "ru", "it", "vi"};
// Both caps count decoded characters kept by keep_chars, not bytes: a note of 2000 three-byte
// characters keeps all 6000 bytes.
constexpr std::size_t kNoteChars = 2000;
constexpr std::size_t kDateChars = 40;

struct ParsedUrl {
    std::string scheme;
    bool has_credentials = false;
    std::string host;
    bool has_port = false;  // a port other than the scheme's default
    std::string path;
    std::string query;  // with its "?", or empty
};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Value of a hex digit in either case, -1 for anything else; used to decode %XX in hosts.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An absolute URL as a browser reads one of the special schemes: surrounding controls and spaces and
// any tab or line break dropped, slashes after the scheme in either direction, credentials before the
// last "@", a port after the last ":" (the default one counting as none), a percent-decoded host.
std::optional<ParsedUrl> parse_url(std::string_view input) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
        input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
        input.remove_suffix(1);
    std::string text;
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r') text += c;
    const auto colon = text.find(':');
    // The scheme is everything before the first ':' and must start with a letter; a text with no
    // ':' is refused.
    if (colon == std::string::npos || colon == 0 || !is_alpha(text[0])) return std::nullopt;
    ParsedUrl url;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        url.scheme += ascii_lower(c);
    }
    const bool special = url.scheme == "https" || url.scheme == "http" || url.scheme == "ftp" ||
                         url.scheme == "ws" || url.scheme == "wss" || url.scheme == "file";
    std::size_t at = colon + 1;
    if (special) {
        // Any run of '/' or '\', even an empty one, is skipped, so "https:host/a.exe",
        // "https:/host/a.exe" and "https:\\host/a.exe" all give host "host".
        while (at < text.size() && (text[at] == '/' || text[at] == '\\'))
            ++at;
    } else {
        // A non-special scheme without "//" yields only the scheme with empty host and path;
        // check_download_url then refuses it as not https.
        if (text.compare(at, 2, "//") != 0) return ParsedUrl{url.scheme, false, "", false, "", ""};
        at += 2;
    }
    std::size_t end = at;
    while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' &&
           !(special && text[end] == '\\'))
        ++end;
    std::string authority = text.substr(at, end - at);
    if (const auto amp = authority.rfind('@'); amp != std::string::npos) {
        url.has_credentials = amp > 0;
        authority.erase(0, amp + 1);
    }
    std::string host = authority;
    // A bracketed authority skips port splitting, and its '[' is then refused by the host
    // character check below.
    if (!authority.empty() && authority.front() != '[') {
        if (const auto port_at = authority.rfind(':'); port_at != std::string::npos) {
            const std::string port = authority.substr(port_at + 1);
            host = authority.substr(0, port_at);
            unsigned long value = 0;
            for (char c : port) {
                if (!is_digit(c)) return std::nullopt;
                value = value * 10 + static_cast<unsigned long>(c - '0');
                // Checking inside the loop stops a long digit run from overflowing; anything above
                // 65535 is refused.
                if (value > 65535) return std::nullopt;
            }
            const unsigned long default_port = url.scheme == "https" || url.scheme == "wss" ? 443
                                               : url.scheme == "ftp"                       ? 21
                                                                                           : 80;
            url.has_port = !port.empty() && value != default_port;
        }
    }
    for (std::size_t i = 0; i < host.size(); ++i) {
        char c = host[i];
        if (c == '%') {
            // A '%' needs two hex digits after it; "%4" at the end or "%zz" refuses the URL.
            if (i + 2 >= host.size()) return std::nullopt;
            const int hi = hex_value(host[i + 1]);
            const int lo = hex_value(host[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        const unsigned char u = static_cast<unsigned char>(c);
        // The check applies to the decoded byte, so "%2F" or "%40" in a host is refused just as
        // '/' or '@' would be.
        if (u <= 0x20 || u == 0x7f || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos)
            return std::nullopt;
        url.host += ascii_lower(c);
    }
    if (special && url.host.empty()) return std::nullopt;
    std::size_t q = end;
    while (q < text.size() && text[q] != '?' && text[q] != '#')
        ++q;
    url.path = text.substr(end, q - end);
    // Backslashes in a special scheme's path become '/', so the rebuilt address carries only
    // forward slashes there.
    for (char& c : url.path)
        if (special && c == '\\') c = '/';
    if (url.path.empty()) url.path = "/";
    if (q < text.size() && text[q] == '?') {
        const auto hash = text.find('#', q);
        // The query keeps its '?' and stops before any '#'. The fragment is never stored, so it
        // drops out of the rebuilt address.
        url.query = text.substr(q, hash == std::string::npos ? std::string::npos : hash - q);
    }
    return url;
}

std::string host_refusal() { return fmt::format("Download host is not allowed (only https://{}/)", kDownloadHost); }

bool is_sha256_text(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!is_digit(c) && !(c >= 'a' && c <= 'f')) return false;
    return true;
}

// The characters of `text` that are not controls (line feeds too when `keep_lf`), at most `max`.
std::string keep_chars(std::string_view text, std::size_t max, bool keep_lf) {
    std::string out;
    std::size_t kept = 0;
    // Only kept characters count toward `max`, so dropped controls do not use up the cap; each
    // kept character is copied as its original bytes.
    for (std::size_t i = 0; i < text.size() && kept < max;) {
        char32_t c = 0;
        const std::size_t n = decode_utf8_at(text, i, c);
        if (!is_control_char(c) || (keep_lf && c == U'\n')) {
            out.append(text.substr(i, n));
            ++kept;
        }
        i += n;
    }
    return out;
}

}  // namespace

Result<std::string> check_download_url(std::string_view text) {
    auto url = parse_url(text);
    if (!url) return fail("Invalid download URL");
    // Only the path's ending is compared, ignoring ASCII case: ".EXE" passes, but "/a?x.exe" does
    // not, because the query is held apart.
    std::string path_lower = to_ascii_lower(url->path);
    if (url->scheme != "https" || url->host != to_ascii_lower(kDownloadHost) || url->has_port ||
        url->has_credentials || !path_lower.ends_with(".exe"))
        return fail(host_refusal());
    // The rebuilt address has the scheme and host lower-cased, and no port, credentials or
    // fragment.
    return "https://" + url->host + url->path + url->query;
}

std::optional<std::string> valid_download_url(const std::optional<std::string>& text) {
    // On success, returns the caller's text as given, not the rebuilt address.
    if (!text || !check_download_url(*text)) return std::nullopt;
    return text;
}

std::optional<std::string> read_sha256_field(const json::Value& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const json::Value* v = object.find(key);
    if (!v || !v->is_string()) return std::nullopt;
    // Surrounding white space is trimmed and letters lower-cased before the check, so a padded
    // upper-case digest is stored trimmed and in lower case.
    const std::string s = to_ascii_lower(trim_white_space(v->as_string()));
    if (!is_sha256_text(s)) return std::nullopt;
    return s;
}

std::string missing_checksum_error() {
    return "No checksum was published for this version; download it from the website";
}

Result<Release> parse_release_manifest(std::string_view body, const VersionCheck& version_ok) {
    // Duplicate keys refuse the whole manifest here, before any field is read.
    auto doc = json::parse_unique_keys(body);
    if (!doc) return fail("latest.json is not valid JSON");
    if (!doc->is_object()) return fail("latest.json is not an object");
    // A missing product is accepted; a present one must equal the expected string exactly, with no
    // trimming or case folding.
    if (const json::Value* product = doc->find("product");
        product && !(product->is_string() && product->as_string() == "Tessaly"))
        return fail("latest.json is for another product");
    const json::Value* version = doc->find("version");
    if (!version || !version->is_string()) return fail("latest.json has no version");
    // The version check sees the raw text; trimming and removal of leading 'v's happen only after
    // it accepts.
    if (!version_ok(version->as_string())) return fail("latest.json has an invalid version");
    const json::Value* setup = doc->find("setup");
    if (!setup || !setup->is_string()) return fail("latest.json has no installer URL");
    if (auto checked = check_download_url(setup->as_string()); !checked) return fail(checked.error());

    Release r;
    std::string_view v = trim_white_space(version->as_string());
    // Every leading 'v' goes after trimming, so " vv1.2 " is stored as "1.2".
    while (v.starts_with('v'))
        v.remove_prefix(1);
    r.version = std::string(v);
    // The setup address is stored as written, not in the rebuilt form check_download_url returned.
    r.setup = setup->as_string();
    // A portable address that is not a string or fails the address rule leaves portable empty
    // instead of failing the manifest.
    if (const json::Value* portable = doc->find("portable"); portable && portable->is_string())
        r.portable = valid_download_url(portable->as_string()).value_or("");
    // An absent or malformed checksum leaves its field empty rather than failing the manifest.
    r.setupSha256 = read_sha256_field(*doc, "setup_sha256");
    r.portableSha256 = read_sha256_field(*doc, "portable_sha256");
    if (const json::Value* date = doc->find("date"); date && date->is_string())
        r.date = keep_chars(date->as_string(), kDateChars, false);
    if (const json::Value* notes = doc->find("notes"); notes && notes->is_object()) {
        for (const auto& [code, text] : notes->as_object()) {
            bool known = false;
            // Codes are compared exactly against the list, so "EN" or "en-US" is dropped.
            for (auto lang : kNoteLanguages)
                known = known || lang == code;
            if (!known || !text.is_string()) continue;
            std::string kept = keep_chars(text.as_string(), kNoteChars, true);
            // A note that is only white space once controls are removed is not stored; a kept note
            // keeps its own white space.
            if (!trim_white_space(kept).empty()) r.notes[code] = std::move(kept);
        }
    }
    return r;
}

}  // namespace corvane
