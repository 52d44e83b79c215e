/*
 * Parses a capabilities text: it finds the vcp( group, the codes listed in it and the values given
 * in parentheses after a code. parse_vcp_capabilities maps each code to its values;
 * parse_input_codes keeps only the values after code 60 at the group's top level. Both scan a
 * lowercased copy and stop at the ")" that closes the group.
 */
#include "text/vcp_caps.h"

#include <algorithm>
#include <string>

namespace corvane {

namespace {

std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

void add_unique(std::vector<std::uint32_t>& list, std::uint32_t v) {
    if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_word_byte(char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_space_byte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Index just past the ")" that closes the "(" before `from` (counting nested pairs), or the end.
std::size_t matching_close(std::string_view text, std::size_t from, std::size_t& inner_end) {
    int depth = 1;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) {
            inner_end = i;
            return i + 1;
        }
    }
    inner_end = text.size();
    return text.size();
}

void collect_codes(std::string_view list, std::vector<std::uint32_t>& out) {
    std::size_t i = 0;
    while (i < list.size()) {
        if (!is_hex(list[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < list.size() && is_hex(list[i]))
            ++i;
        std::string_view piece = list.substr(start, i - start);
        // Runs of three or more hex digits are words, not codes, and are dropped; at most two
        // digits also keeps stoul far from overflow.
        if (piece.size() > 2) continue;
        const auto code = static_cast<std::uint32_t>(std::stoul(std::string(piece), nullptr, 16));
        // Zero and repeats are left out: "00 11 11 1b" gives 0x11 and 0x1b.
        if (code >= 1 && code <= 255 && std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
    }
}

std::string lower_ascii_copy(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::optional<std::uint8_t> parse_vcp_hex(std::string_view text) {
    if (text.empty() || text.size() > 2) return std::nullopt;
    std::uint8_t v = 0;
    for (char c : text) {
        auto d = hex_digit(c);
        if (!d) return std::nullopt;
        v = static_cast<std::uint8_t>(v * 16 + *d);
    }
    return v;
}

std::optional<VcpCapsMap> parse_vcp_capabilities(std::string_view original) {
    std::string text(original);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::size_t start = std::string::npos;
    // A match preceded by a letter, digit or underscore belongs to a longer name and is skipped;
    // the search resumes one byte on.
    for (std::size_t at = text.find("vcp("); at != std::string::npos; at = text.find("vcp(", at + 1))
        if (at == 0 || !is_word_byte(text[at - 1])) {
            start = at + 4;
            break;
        }
    if (start == std::string::npos) return std::nullopt;

    VcpCapsMap caps;
    std::string token;
    // last keeps the code of the token before the latest white space, so "60 (01)" attaches its
    // values just as "60(01)" does.
    std::optional<std::uint8_t> last;
    auto add_token = [&]() -> std::optional<std::uint8_t> {
        auto code = parse_vcp_hex(token);
        if (code) caps.try_emplace(*code);
        return code;
    };
    std::size_t i = start;
    while (i < text.size()) {
        const char c = text[i];
        if (is_space_byte(c)) {
            if (!token.empty()) last = add_token();
            token.clear();
            ++i;
        } else if (c == '(') {
            // With "vcp(02 60(01 0f))" this yields code 02 with no values and code 60 with 01 and
            // 0f.
            std::optional<std::uint8_t> code = token.empty() ? last : add_token();
            int depth = 1;
            std::size_t j = i + 1, inner_end = text.size(), next = text.size();
            for (; j < text.size(); ++j) {
                if (text[j] == '(') ++depth;
                if (text[j] == ')' && --depth == 0) {
                    inner_end = j;
                    next = j + 1;
                    break;
                }
            }
            // Without a code (a non-hex word before it) the group is skipped whole; caps[*code]
            // already exists from add_token.
            if (code) {
                std::vector<std::uint32_t>& list = caps[*code];
                std::string_view inner = std::string_view(text).substr(i + 1, inner_end - (i + 1));
                std::size_t k = 0;
                while (k < inner.size()) {
                    if (!hex_digit(inner[k])) {
                        ++k;
                        continue;
                    }
                    std::size_t p = k;
                    while (k < inner.size() && hex_digit(inner[k]))
                        ++k;
                    // Nested parentheses inside the group are not kept apart: every hex run of one
                    // or two digits joins the list once, zero included.
                    if (auto v = parse_vcp_hex(inner.substr(p, k - p))) add_unique(list, *v);
                }
            }
            token.clear();
            last.reset();
            i = next;
        } else if (c == ')') {
            // The ")" that closes the vcp( group ends the scan.
            break;
        } else {
            // Three bytes are enough to exceed parse_vcp_hex's limit of two; non-ASCII bytes
            // become 'x' so they can never read as hex.
            if (token.size() < 3) token.push_back(static_cast<unsigned char>(c) >= 0x80 ? 'x' : c);
            ++i;
        }
    }
    // A token left when the text ends without a closing ")" still counts.
    if (!token.empty()) add_token();
    return caps;
}

// "vcp(10 60(0f 11) 14(05))" gives 0x0f and 0x11; the group after 14 is only stepped through.
std::vector<std::uint32_t> parse_input_codes(std::string_view original) {
    const std::string text = lower_ascii_copy(original);
    std::size_t start = std::string::npos;
    for (std::size_t at = text.find("vcp("); at != std::string::npos; at = text.find("vcp(", at + 1)) {
        if (at == 0 || !is_word_byte(text[at - 1])) {
            start = at + 4;
            break;
        }
    }
    std::vector<std::uint32_t> codes;
    if (start == std::string::npos) return codes;
    int depth = 1;
    std::string token, last;
    std::size_t i = start;
    while (i < text.size()) {
        const char c = text[i];
        if (is_space_byte(c)) {
            if (!token.empty()) last = std::move(token);
            token.clear();
            ++i;
        } else if (c == '(') {
            const std::string& before = token.empty() ? last : token;
            // Only a group after code 60 at the top level is collected; any other group raises
            // depth, and its content is walked over until its ")".
            if (depth == 1 && before == "60") {
                std::size_t inner_end = 0;
                const std::size_t next = matching_close(text, i + 1, inner_end);
                collect_codes(std::string_view(text).substr(i + 1, inner_end - (i + 1)), codes);
                i = next;
            } else {
                ++depth;
                ++i;
            }
            token.clear();
            last.clear();
        } else if (c == ')') {
            // At depth 1 this closes the vcp( group itself, ending the scan.
            if (depth == 1) break;
            --depth;
            token.clear();
            last.clear();
            ++i;
        } else {
            token.push_back(c);
            ++i;
        }
    }
    return codes;
}

}  // namespace corvane
