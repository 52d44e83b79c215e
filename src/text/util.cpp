/*
 * Validates user-given names and Windows path texts, returning the accepted text or a failure
 * message. validate_name trims and counts scalars with the unicode helpers. validate_path checks
 * the drive prefix, then splits the rest at either slash and tests each part for ".." and, through
 * names_device, for device names.
 */
#include "text/util.h"

#include <algorithm>
#include <array>

#include "text/unicode.h"

namespace corvane {

namespace {

constexpr std::array<std::string_view, 24> kDeviceNames = {
    "con",  "prn",  "aux",  "nul",  "conin$", "conout$", "com1", "com2", "com3", "com4", "com5", "com6",
    "com7", "com8", "com9", "lpt1", "lpt2",   "lpt3",    "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

bool names_device(std::string_view part) {
    const std::size_t dot = part.find('.');
    // Only the part before the first dot counts, with trailing white space dropped: "NUL .txt"
    // gives "NUL" and matches, while "com10" matches nothing.
    const std::string_view base = trim_white_space_end(part.substr(0, dot));
    for (std::string_view device : kDeviceNames) {
        if (equals_ignore_ascii_case(base, device)) return true;
    }
    return false;
}

bool is_reserved_path_char(char c) {
    return c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
}

}  // namespace

Result<std::string> validate_name(std::string_view text) {
    const std::string_view name = trim_white_space(text);
    const std::size_t chars = count_scalars(name);
    // Counting after the trim means text of only white space counts as empty.
    if (chars == 0) return fail("Name must not be empty");
    if (chars > kMaxNameChars) return fail("Name must be at most 64 characters");
    if (has_control_chars(name)) return fail("Name must not contain control characters");
    return std::string(name);
}

Result<std::string> validate_path(std::string_view text) {
    if (text.empty()) return fail("Path must not be empty");
    if (has_control_chars(text)) return fail("Path must not contain control characters");
    if (count_scalars(text) > kMaxPathChars) return fail("Path is too long");
    if (text.size() < 3 || !is_ascii_letter(static_cast<unsigned char>(text[0])) || text[1] != ':' ||
        (text[2] != '\\' && text[2] != '/')) {
        return fail("Path must be an absolute path on a local drive (e.g. C:\\...)");
    }
    const std::string_view rest = text.substr(3);
    // The scan starts after the drive prefix, so the drive's own colon is allowed.
    if (std::any_of(rest.begin(), rest.end(), is_reserved_path_char))
        return fail("Path contains invalid characters");
    std::size_t start = 0;
    // The <= also visits the empty part after a trailing separator; empty parts pass both tests.
    // "C:\a\..\b" fails at its second part.
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && rest[end] != '\\' && rest[end] != '/') ++end;
        const std::string_view part = rest.substr(start, end - start);
        if (part == "..") return fail("Path must not contain \"..\"");
        if (names_device(part)) return fail("Path must not name a device");
        start = end + 1;
    }
    return std::string(text);
}

}  // namespace corvane
