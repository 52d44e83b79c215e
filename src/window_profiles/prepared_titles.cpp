/*
 * Prepares a normalized window title for matching. It holds the title's hash, the first kEditChars
 * scalars mapped to codes with counts by code, and the sorted distinct ids of its alphanumeric
 * words. Word ids below 64 are kept as a bit set, and the rest are folded into 64 marks. measure
 * can continue from an already measured title that is a prefix of this one, instead of scanning
 * from the start.
 */
#include "window_profiles/prepared_titles.h"

#include <algorithm>

#include "text/unicode.h"

namespace corvane::matching {

namespace {

constexpr bool is_ascii_alphanumeric(char c) {
    // OR with 0x20 folds ASCII capitals onto lower case: 'A' (0x41) becomes 'a' (0x61). Only
    // 0x41–0x5A and 0x61–0x7A land in 'a'..'z'.
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// The same by table, for the scalars of every title.
constexpr std::array<bool, 128> kAsciiAlphanumeric = [] {
    std::array<bool, 128> table{};
    for (int c = 0; c < 128; ++c) table[static_cast<std::size_t>(c)] = is_ascii_alphanumeric(static_cast<char>(c));
    return table;
}();

}  // namespace

PreparedTitle title_of(std::string normalized) {
    PreparedTitle p;
    p.text = std::move(normalized);
    p.text_hash = std::hash<std::string_view>{}(p.text);
    return p;
}

void measure(PreparedTitle& p, TitleIds& ids, const PreparedTitle* start) {
    p.measured = true;
    const std::string_view t = p.text;
    // At most one scalar per byte: the head is written in place and cut to its length at the end.
    p.head.resize(std::min(t.size(), kEditChars));
    char32_t* const head = p.head.data();
    std::size_t head_size = 0;
    // A word and the character after it take two bytes at least: one allocation for the ids.
    p.ids.reserve(t.size() / 2 + 1);
    std::size_t word_start = std::string_view::npos;
    std::uint32_t top_code = 0;
    std::size_t i = 0;
    // Reuse needs a measured, strictly shorter prefix whose next byte is an ASCII
    // non-alphanumeric. Then no word spans the join, and the prefix's last word id is already the
    // one this title would produce.
    if (start != nullptr && start->measured && start->text.size() < t.size() &&
        t.substr(0, start->text.size()) == start->text && static_cast<unsigned char>(t[start->text.size()]) < 0x80 &&
        !kAsciiAlphanumeric[static_cast<unsigned char>(t[start->text.size()])]) {
        head_size = start->head.size();
        std::copy(start->head.begin(), start->head.end(), head);
        p.counts = start->counts;
        top_code = start->top_code;
        p.ids = start->ids;
        i = start->text.size();
    }
    while (i < t.size()) {
        char32_t c = static_cast<unsigned char>(t[i]);
        // Titles are mostly ASCII, whose letters and digits need no table.
        const std::size_t len = c < 0x80 ? 1 : decode_utf8_at(t, i, c);
        const bool alphanumeric = c < 0x80 ? kAsciiAlphanumeric[c] : is_alphanumeric(c);
        if (alphanumeric) {
            if (word_start == std::string_view::npos) word_start = i;
        } else if (word_start != std::string_view::npos) {
            p.ids.push_back(ids.words.id_of(t.substr(word_start, i - word_start)));
            word_start = std::string_view::npos;
        }
        // Only the first kEditChars scalars go into the head and counts; words are gathered over
        // the whole title.
        if (head_size < kEditChars) {
            const std::uint32_t code = ids.scalars.code_of(c);
            head[head_size++] = code;
            // Counts are indexed by code modulo 128.
            ++p.counts[code & 127];
            top_code = std::max(top_code, code);
        }
        i += len;
    }
    p.head.resize(head_size);
    p.top_code = top_code;
    // Example: a top code of 37 gives 37/16+1 = 3 blocks of 16. A top code of 128 or more uses
    // every block of counts, and an empty head uses none.
    p.count_blocks = head_size == 0 ? 0 : top_code < 128 ? top_code / 16 + 1 : p.counts.size() / 16;
    if (word_start != std::string_view::npos) p.ids.push_back(ids.words.id_of(t.substr(word_start)));
    std::sort(p.ids.begin(), p.ids.end());
    p.ids.erase(std::unique(p.ids.begin(), p.ids.end()), p.ids.end());
    // The ids are sorted, so this stops at the first id of 64 or more, leaving first_high there.
    while (p.first_high < p.ids.size() && p.ids[p.first_high] < 64)
        p.low_ids |= std::uint64_t{1} << p.ids[p.first_high++];
    // Higher ids are folded modulo 64: id 70 sets bit 6 of high_marks.
    for (std::size_t k = p.first_high; k < p.ids.size(); ++k) p.high_marks |= std::uint64_t{1} << (p.ids[k] % 64);
}

PreparedTitle prepare(std::string normalized, TitleIds& ids) {
    PreparedTitle p = title_of(std::move(normalized));
    measure(p, ids);
    return p;
}

}  // namespace corvane::matching
