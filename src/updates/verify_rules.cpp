/*
 * Installer checks that need no file. signature_failure_text gives the message for a
 * signature-check failure code, and check_signer compares the signer name as a whole.
 * normalise_product_version turns a ProductVersion text into a three-number version with
 * replace_all, split and all_digits, and check_installer_version compares that with the manifest's
 * and the running versions. installer_file_name builds a download name with unsafe characters
 * replaced.
 */
#include "updates/verify_rules.h"

#include <fmt/format.h>

#include <vector>

#include "text/maker_endpoints.h"
#include "text/unicode.h"
#include "updates/versions.h"

namespace corvane::updates {

namespace {

// Every code not listed falls to the general "the signature is invalid".
std::string_view trust_reason(std::uint32_t code) {
    switch (code) {
        case 0x800B0100: return "the file is not signed";
        case 0x80096010: return "the file was modified after it was signed";
        case 0x800B010C: return "the signing certificate was revoked";
        case 0x800B010E:
        case 0x80092013: return "the certificate revocation status could not be checked (offline?)";
        case 0x800B0109: return "the certificate chain ends in an untrusted root";
        case 0x800B0101: return "the signing certificate has expired";
        case 0x800B0004: return "the signature is not trusted";
        case 0x800B0111: return "the publisher is explicitly distrusted";
        default: return "the signature is invalid";
    }
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Empty text is not digits.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Empty parts are kept: "1..2" gives {"1", "", "2"}, and "" gives {""}, so neither passes the
// three-part check by accident.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

std::string signature_failure_text(std::uint32_t code) {
    // The code is printed as eight upper-case hex digits, e.g. 0x0000002A for 42.
    return fmt::format("Signature check failed: {} (0x{:08X})", trust_reason(code), code);
}

Status check_signer(std::string_view name) {
    // Equality over the whole name, not containment.
    if (equals_ignore_ascii_case(name, kExpectedSigner)) return {};
    return fail(fmt::format("Signature check failed: signed by \"{}\", not {}", take_scalars(name, 120),
                            kExpectedSigner));
}

Result<std::string> normalise_product_version(std::string_view text) {
    auto refuse = [&] {
        return fail(fmt::format("The installer has no valid version (\"{}\")", take_scalars(text, 40)));
    };
    std::string s(trim_white_space(text));
    s = replace_all(std::move(s), ", ", ".");
    s = replace_all(std::move(s), ",", ".");
    std::string_view v = trim_white_space(s);
    while (v.starts_with('v'))
        v.remove_prefix(1);
    // Build metadata after "+" is dropped before the pre-release is split off.
    v = trim_white_space(v.substr(0, v.find('+')));
    const auto dash = v.find('-');
    const std::string_view core = v.substr(0, dash);
    std::vector<std::string_view> parts = split(core, '.');
    // Only an all-digit fourth part is dropped, so "1.2.3.x" is refused.
    if (parts.size() == 4 && all_digits(parts[3])) parts.pop_back();
    if (parts.size() != 3) return refuse();
    std::string rebuilt = fmt::format("{}.{}.{}", parts[0], parts[1], parts[2]);
    if (dash != std::string_view::npos) rebuilt += "-" + std::string(v.substr(dash + 1));
    // parse_version does the rest: no leading zeros, at most nine digits, valid pre-release
    // identifiers.
    if (!parse_version(rebuilt)) return refuse();
    return rebuilt;
}

Status check_installer_version(std::string_view installer_text, std::string_view manifest_version,
                               std::string_view running_version) {
    auto normalised = normalise_product_version(installer_text);
    if (!normalised) return fail(normalised.error());
    // The normalised text passed parse_version, so `installer` always has a value here.
    const auto installer = parse_version(*normalised);
    const auto manifest = parse_version(manifest_version);
    if (!manifest) return fail("latest.json has an invalid version");
    const auto running = parse_version(running_version);
    if (!running) return fail("Invalid running version");
    // Numbers and pre-release must match exactly; build metadata plays no part. "1, 15, 0, 0"
    // matches a manifest "1.15.0".
    if (installer->major != manifest->major || installer->minor != manifest->minor ||
        installer->patch != manifest->patch || installer->pre != manifest->pre)
        return fail(fmt::format("The installer is version {}, but {} was published", take_scalars(installer_text, 40),
                                manifest_version));
    // Strictly newer: an installer equal to the running version is refused.
    if (compare_versions(*installer, *running) != std::strong_ordering::greater)
        return fail(fmt::format("The installer ({}) is not newer than the running version {}", manifest_version,
                                running_version));
    return {};
}

std::string installer_file_name(std::string_view version) {
    // decode_utf8_at gives each code point's byte length, and every code point outside the kept
    // set becomes a single "_", whatever its length: "1.2 beta" gives "1.2_beta".
    std::string cleaned(take_scalars(trim_white_space(version), 64));
    std::string out;
    for (std::size_t i = 0; i < cleaned.size();) {
        char32_t c = 0;
        const std::size_t n = decode_utf8_at(cleaned, i, c);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        out += keep ? static_cast<char>(c) : '_';
        i += n;
    }
    return fmt::format("Tessaly-{}-setup-x64.exe", out);
}

}  // namespace corvane::updates
