#include "window_profiles/title_text.h"

#include <cstdint>
#include <cstring>

#include "text/unicode.h"

namespace corvane {

namespace {

bool is_zero_width(char32_t c) {
    return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF;
}

// Whether normalising leaves the title as it is, as it does most titles: no byte that is a control or
// begins a zero-width or White_Space scalar (U+0085 and U+00A0 after C2; those from U+1680 up begin with
// E1, E2, E3 or EF), and single spaces between other scalars.
bool already_normal(std::string_view title) {
    if (title.empty()) return true;
    if (title.front() == ' ' || title.back() == ' ') return false;
    // Eight bytes at a time where they are visible ASCII or spaces, none beside another (7 bytes on each
    // time, so that every two neighbours share a look), else a byte: a byte-wise loop failed its branch at
    // each space. The test of the range may also flag a byte in it after one out of it (a borrow or a
    // carry), which only takes the look byte by byte; the test of spaces is exact.
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    for (std::size_t i = 0; i < title.size(); ++i) {
        if (i + 8 <= title.size()) {
            std::uint64_t v;
            std::memcpy(&v, title.data() + i, 8);
            if ((((v - 0x20 * kOnes) | (v + kOnes) | v) & kHighs) == 0) {
                const std::uint64_t e = v ^ (0x20 * kOnes);
                const std::uint64_t spaces = ~(((e & ~kHighs) + ~kHighs) | e) & kHighs;
                if ((spaces & (spaces >> 8)) != 0) return false;
                i += 6;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(title[i]);
        if (c - 0x21u < 0x5Eu) continue;
        if (c == ' ') {
            // Not the last byte: that is no space.
            if (title[i + 1] == ' ') return false;
            continue;
        }
        if (c < 0x80) return false;
        if (c == 0xC2) {
            if (i + 1 < title.size() && (title[i + 1] == '\x85' || title[i + 1] == '\xA0')) return false;
            continue;
        }
        if (c == 0xE1 || c == 0xE2 || c == 0xE3 || c == 0xEF) return false;
    }
    return true;
}

}  // namespace

std::string normalize_title(std::string_view title) {
    if (already_normal(title)) return std::string(title);
    std::string out;
    out.reserve(title.size());
    bool pending_space = false;
    for (std::size_t i = 0; i < title.size();) {
        // A run of visible ASCII is kept as it is: no zero-width scalar or white space among it.
        std::size_t run = i;
        while (run < title.size() && static_cast<unsigned char>(title[run]) - 0x21u < 0x5Eu) ++run;
        if (run != i) {
            if (pending_space) out += ' ';
            pending_space = false;
            out.append(title.substr(i, run - i));
            i = run;
            continue;
        }
        // The space between words, the commonest scalar outside such runs.
        if (title[i] == ' ') {
            pending_space = !out.empty();
            ++i;
            continue;
        }
        char32_t c;
        const std::size_t len = decode_utf8_at(title, i, c);
        const std::string_view bytes = title.substr(i, len);
        i += len;
        if (is_zero_width(c)) continue;
        if (is_white_space(c)) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out.append(bytes);
    }
    return out;
}

std::span<const std::string_view> app_title_suffixes() {
    return matching::kAppTitleSuffixes;
}

std::optional<std::string_view> app_title_suffix(std::string_view title) {
    std::optional<std::string_view> best;
    for (std::string_view row : matching::kAppTitleSuffixes) {
        if (row.size() >= title.size() || !ends_with_ignore_ascii_case(title, row)) continue;
        if (!best || row.size() >= best->size()) best = row;
    }
    return best;
}

std::string_view title_after_last_dash(std::string_view title) {
    const std::size_t dash = title.rfind(" - ");
    return dash == std::string_view::npos ? title : title.substr(dash + 3);
}

}  // namespace corvane
