#include "window_profiles/window_matching.h"

#include <fmt/core.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace corvane {

namespace {

constexpr std::size_t kEditChars = 128;
constexpr std::size_t kMaxPatternErrorChars = 200;
constexpr std::string_view kFrameHostExe = "applicationframehost.exe";

constexpr std::array<std::string_view, 21> kAppTitleSuffixes = {
    " - google chrome",
    " \u2014 mozilla firefox",
    " - mozilla firefox",
    " \u2014 firefox developer edition",
    " \u2014 firefox nightly",
    " - microsoft edge",
    " - microsoft edge beta",
    " - brave",
    " - opera",
    " - vivaldi",
    " - chromium",
    " - visual studio code",
    " - visual studio code - insiders",
    " - cursor",
    " - microsoft visual studio",
    " - notepad++",
    " - sublime text",
    " - obsidian",
    " - word",
    " - excel",
    " - powerpoint",
};

bool is_zero_width(char32_t c) {
    return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF;
}

// A normalised title made ready for repeated similarity tests: its words (sorted, distinct) and the
// scalars the edit distance looks at. Words are kept as byte ranges so that the value can be moved.
struct PreparedTitle {
    std::string text;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
    // A hash of each word, in the order of `words`: words are ordered by hash, then by text, so that
    // comparing two words mostly compares two numbers.
    std::vector<std::uint64_t> hashes;
    // Set when `hashes` hold ids given out by one WordIds: equal ids then mean equal words, and the
    // texts need no comparison.
    bool interned = false;
    std::u32string head;

    std::string_view word(std::size_t k) const {
        return std::string_view(text).substr(words[k].first, words[k].second);
    }
};

PreparedTitle prepare(std::string normalized) {
    PreparedTitle p;
    p.text = std::move(normalized);
    const std::string_view t = p.text;
    std::size_t word_start = std::string_view::npos;
    const auto end_word = [&](std::size_t end) {
        p.words.emplace_back(static_cast<std::uint32_t>(word_start),
                             static_cast<std::uint32_t>(end - word_start));
        word_start = std::string_view::npos;
    };
    for (std::size_t i = 0; i < t.size();) {
        char32_t c;
        const std::size_t len = decode_utf8_at(t, i, c);
        if (is_alphanumeric(c)) {
            if (word_start == std::string_view::npos) word_start = i;
        } else if (word_start != std::string_view::npos) {
            end_word(i);
        }
        if (p.head.size() < kEditChars) p.head.push_back(c);
        i += len;
    }
    if (word_start != std::string_view::npos) end_word(t.size());
    const auto text_of = [&](const std::pair<std::uint32_t, std::uint32_t>& w) {
        return t.substr(w.first, w.second);
    };
    const auto hash_of = [&](const std::pair<std::uint32_t, std::uint32_t>& w) {
        return std::hash<std::string_view>{}(text_of(w));
    };
    std::vector<std::pair<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>>> keyed;
    keyed.reserve(p.words.size());
    for (const auto& w : p.words) keyed.emplace_back(hash_of(w), w);
    std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return text_of(a.second) < text_of(b.second);
    });
    keyed.erase(std::unique(keyed.begin(), keyed.end(),
                            [&](const auto& a, const auto& b) { return a.first == b.first && text_of(a.second) == text_of(b.second); }),
                keyed.end());
    p.words.clear();
    for (const auto& [h, w] : keyed) {
        p.hashes.push_back(h);
        p.words.push_back(w);
    }
    return p;
}

// Word ids for the titles of one assignment: each distinct word gets the next number.
using WordIds = std::unordered_map<std::string, std::uint64_t>;

void intern_words(PreparedTitle& p, WordIds& ids) {
    std::vector<std::pair<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>>> keyed;
    keyed.reserve(p.words.size());
    for (std::size_t k = 0; k < p.words.size(); ++k)
        keyed.emplace_back(ids.try_emplace(std::string(p.word(k)), ids.size()).first->second, p.words[k]);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        p.hashes[k] = keyed[k].first;
        p.words[k] = keyed[k].second;
    }
    p.interned = true;
}

double jaccard(const PreparedTitle& a, const PreparedTitle& b) {
    if (a.interned != b.interned) {
        // Ordered differently: compare the word texts themselves.
        std::vector<std::string_view> x, y;
        for (std::size_t k = 0; k < a.words.size(); ++k) x.push_back(a.word(k));
        for (std::size_t k = 0; k < b.words.size(); ++k) y.push_back(b.word(k));
        std::sort(x.begin(), x.end());
        std::sort(y.begin(), y.end());
        std::vector<std::string_view> both;
        std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(both));
        const std::size_t all = x.size() + y.size() - both.size();
        return all == 0 ? 0.0 : static_cast<double>(both.size()) / static_cast<double>(all);
    }
    const bool by_id = a.interned;
    std::size_t common = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    if (by_id) {
        // Equal ids are equal words: a merge without branches on the data, which are hard to predict.
        while (i < a.hashes.size() && j < b.hashes.size()) {
            const std::uint64_t x = a.hashes[i];
            const std::uint64_t y = b.hashes[j];
            common += x == y ? 1 : 0;
            i += x <= y ? 1 : 0;
            j += y <= x ? 1 : 0;
        }
    }
    while (i < a.words.size() && j < b.words.size()) {
        const auto order = a.hashes[i] != b.hashes[j] || by_id ? a.hashes[i] <=> b.hashes[j] : a.word(i) <=> b.word(j);
        if (order < 0) {
            ++i;
        } else if (order > 0) {
            ++j;
        } else {
            ++common;
            ++i;
            ++j;
        }
    }
    const std::size_t all = a.words.size() + b.words.size() - common;
    return all == 0 ? 0.0 : static_cast<double>(common) / static_cast<double>(all);
}

// The match masks of a pattern of at most 64 scalars. The ASCII table is kept zero between uses: only the
// entries of this pattern are set, and cleared again when the masks go.
class PatternMasks {
public:
    PatternMasks(std::array<std::uint64_t, 128>& ascii, std::u32string_view pattern)
        : ascii_(ascii), pattern_(pattern) {
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const char32_t c = pattern[i];
            if (c < 128) {
                ascii_[c] |= std::uint64_t{1} << i;
                continue;
            }
            auto it = std::find_if(other_.begin(), other_.end(), [c](const auto& e) { return e.first == c; });
            if (it == other_.end()) it = other_.insert(other_.end(), {c, 0});
            it->second |= std::uint64_t{1} << i;
        }
        if (other_.size() > 1) std::sort(other_.begin(), other_.end());
    }
    PatternMasks(const PatternMasks&) = delete;
    PatternMasks& operator=(const PatternMasks&) = delete;
    ~PatternMasks() {
        for (char32_t c : pattern_)
            if (c < 128) ascii_[c] = 0;
    }

    std::uint64_t operator()(char32_t c) const {
        if (c < 128) return ascii_[c];
        const auto it =
            std::lower_bound(other_.begin(), other_.end(), std::pair<char32_t, std::uint64_t>{c, 0});
        return it != other_.end() && it->first == c ? it->second : 0;
    }

private:
    std::array<std::uint64_t, 128>& ascii_;
    std::u32string_view pattern_;
    std::vector<std::pair<char32_t, std::uint64_t>> other_;
};

// One column at a time of the bit-parallel edit distance (Myers, in Hyyro's form).
struct EditColumns {
    std::uint64_t vp = ~std::uint64_t{0};
    std::uint64_t vn = 0;
    std::uint64_t last;
    std::size_t distance;

    explicit EditColumns(std::size_t pattern_size)
        : last(std::uint64_t{1} << (pattern_size - 1)), distance(pattern_size) {}

    void step(std::uint64_t x) {
        const std::uint64_t d0 = (((x & vp) + vp) ^ vp) | x | vn;
        std::uint64_t hp = vn | ~(d0 | vp);
        std::uint64_t hn = d0 & vp;
        if (hp & last) ++distance;
        if (hn & last) --distance;
        hp = (hp << 1) | 1;
        hn = hn << 1;
        vp = hn | ~(d0 | hp);
        vn = hp & d0;
    }
};

thread_local std::array<std::uint64_t, 128> first_ascii_masks{};
thread_local std::array<std::uint64_t, 128> second_ascii_masks{};

// Edit distance by the bit-parallel method when the shorter text fits one 64-bit word: one pass over the
// longer text instead of a full table.
std::size_t levenshtein_bits(std::u32string_view pattern, std::u32string_view text) {
    const PatternMasks masks(first_ascii_masks, pattern);
    EditColumns columns(pattern.size());
    for (char32_t c : text) columns.step(masks(c));
    return columns.distance;
}

// Two independent distances in one loop: each column step waits on the one before it, so running two
// passes side by side lets the processor overlap them.
void levenshtein_bits_two(std::u32string_view pattern1, std::u32string_view text1, std::u32string_view pattern2,
                          std::u32string_view text2, std::size_t& distance1, std::size_t& distance2) {
    const PatternMasks masks1(first_ascii_masks, pattern1);
    const PatternMasks masks2(second_ascii_masks, pattern2);
    EditColumns columns1(pattern1.size());
    EditColumns columns2(pattern2.size());
    const std::size_t both = std::min(text1.size(), text2.size());
    for (std::size_t k = 0; k < both; ++k) {
        columns1.step(masks1(text1[k]));
        columns2.step(masks2(text2[k]));
    }
    for (std::size_t k = both; k < text1.size(); ++k) columns1.step(masks1(text1[k]));
    for (std::size_t k = both; k < text2.size(); ++k) columns2.step(masks2(text2[k]));
    distance1 = columns1.distance;
    distance2 = columns2.distance;
}

std::size_t levenshtein_table(std::u32string_view a, std::u32string_view b) {
    std::array<std::uint32_t, kEditChars + 1> prev{};
    std::array<std::uint32_t, kEditChars + 1> cur{};
    for (std::size_t j = 0; j <= b.size(); ++j) {
        prev[j] = static_cast<std::uint32_t>(j);
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = static_cast<std::uint32_t>(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::uint32_t substitute = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, substitute});
        }
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

// Two scalars of each text compared as one 64-bit word.
std::uint64_t pair_at(std::u32string_view t, std::size_t k) {
    std::uint64_t v;
    std::memcpy(&v, t.data() + k, sizeof v);
    return v;
}

std::size_t shared_prefix(std::u32string_view a, std::u32string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t k = 0;
    while (k + 2 <= n && pair_at(a, k) == pair_at(b, k)) k += 2;
    while (k < n && a[k] == b[k]) ++k;
    return k;
}

std::size_t shared_suffix(std::u32string_view a, std::u32string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t k = 0;
    while (k + 2 <= n && pair_at(a, a.size() - k - 2) == pair_at(b, b.size() - k - 2)) k += 2;
    while (k < n && a[a.size() - 1 - k] == b[b.size() - 1 - k]) ++k;
    return k;
}

// The texts with their shared prefix and suffix dropped, the shorter first: a shared prefix or suffix never
// changes the distance, and titles of one program share long ones.
void trim_shared_ends(std::u32string_view& a, std::u32string_view& b) {
    std::size_t shared = shared_prefix(a, b);
    a.remove_prefix(shared);
    b.remove_prefix(shared);
    shared = shared_suffix(a, b);
    a.remove_suffix(shared);
    b.remove_suffix(shared);
    if (a.size() > b.size()) std::swap(a, b);
}

// Whether the trimmed texts take the bit-parallel pass.
bool takes_bits(std::u32string_view a, std::u32string_view b) {
    return !a.empty() && !b.empty() && a.size() <= 64;
}

// Both texts hold at most 128 scalars.
std::size_t levenshtein(std::u32string_view a, std::u32string_view b) {
    trim_shared_ends(a, b);
    if (a.empty() || b.empty()) return a.size() + b.size();
    return a.size() <= 64 ? levenshtein_bits(a, b) : levenshtein_table(a, b);
}

// Whether `similarity` has its value without the word and edit measures, and that value.
std::optional<double> plain_similarity(const PreparedTitle& a, const PreparedTitle& b) {
    if (a.text == b.text) return 1.0;
    if (a.text.empty() || b.text.empty()) return 0.0;
    return std::nullopt;
}

double similarity_with_distance(const PreparedTitle& a, const PreparedTitle& b, std::size_t distance) {
    const double j = jaccard(a, b);
    const std::size_t longest = std::max({a.head.size(), b.head.size(), std::size_t{1}});
    const double l = 1.0 - static_cast<double>(distance) / static_cast<double>(longest);
    return std::max(j, l);
}

double similarity(const PreparedTitle& a, const PreparedTitle& b) {
    if (const auto plain = plain_similarity(a, b)) return *plain;
    return similarity_with_distance(a, b, levenshtein(a.head, b.head));
}

// `similarity` of one title against two others, with the two edit distances computed side by side.
void similarity_two(const PreparedTitle& a, const PreparedTitle& b1, const PreparedTitle& b2, double& s1,
                    double& s2) {
    const auto plain1 = plain_similarity(a, b1);
    const auto plain2 = plain_similarity(a, b2);
    if (plain1 || plain2) {
        s1 = plain1 ? *plain1 : similarity(a, b1);
        s2 = plain2 ? *plain2 : similarity(a, b2);
        return;
    }
    std::u32string_view x1 = a.head, y1 = b1.head, x2 = a.head, y2 = b2.head;
    trim_shared_ends(x1, y1);
    trim_shared_ends(x2, y2);
    if (!takes_bits(x1, y1) || !takes_bits(x2, y2)) {
        s1 = similarity_with_distance(a, b1, levenshtein(a.head, b1.head));
        s2 = similarity_with_distance(a, b2, levenshtein(a.head, b2.head));
        return;
    }
    std::size_t d1 = 0, d2 = 0;
    levenshtein_bits_two(x1, y1, x2, y2, d1, d2);
    s1 = similarity_with_distance(a, b1, d1);
    s2 = similarity_with_distance(a, b2, d2);
}

// A pattern nesting groups or classes deeper than the limit is refused before it reaches the compiler.
bool nests_too_deep(std::string_view pattern) {
    int depth = 0;
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            if (i + 1 < pattern.size() && pattern[i + 1] == 'Q') {
                const std::size_t end = pattern.find("\\E", i + 2);
                if (end == std::string_view::npos) return false;
                i = end + 1;
            } else {
                ++i;
            }
            continue;
        }
        if (in_class) {
            if (c == ']') {
                in_class = false;
                --depth;
            }
            continue;
        }
        if (c == '[') {
            in_class = true;
            ++depth;
            // A "]" right after "[" or "[^" is a literal member of the class.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') ++i;
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') ++i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        }
        if (depth > kTitlePatternNestLimit) return true;
    }
    return false;
}

std::string pattern_error_detail(std::string_view raw) {
    return std::string(take_scalars(remove_control_chars(raw), kMaxPatternErrorChars));
}

TitleMatch matched_with(double score) {
    return {true, score};
}

// The smart rule on normalised titles; `sim` gives the similarity of the whole normalised titles.
template <class Similarity>
TitleMatch match_smart(const MatchEntry& e, std::string_view te, std::string_view tw, Similarity sim) {
    if (equals_ignore_ascii_case(e.exe, kFrameHostExe)) {
        if (title_after_last_dash(te) != title_after_last_dash(tw)) return {};
        if (te == tw) return matched_with(1.0);
        return matched_with(0.2 + 0.7 * sim());
    }
    if (const auto suffix = app_title_suffix(te)) {
        if (!ends_with_ignore_ascii_case(tw, *suffix)) return {};
        if (te == tw) return matched_with(1.0);
        return matched_with(0.2 + 0.7 * title_similarity(te.substr(0, te.size() - suffix->size()),
                                                         tw.substr(0, tw.size() - suffix->size())));
    }
    if (te == tw) return matched_with(1.0);
    return matched_with(0.6 * sim());
}

std::string contains_needle(const MatchEntry& e) {
    return normalize_title(trim_white_space(e.titlePattern).empty() ? e.title : e.titlePattern);
}

// `match_title` on titles prepared once per entry and once per window.
TitleMatch match_prepared(const MatchEntry& e, const PreparedTitle& te, const std::string& needle,
                          std::string_view raw_title, const PreparedTitle& tw, const TitlePattern* pattern) {
    const std::string_view mode = e.titleMatch;
    auto sim = [&] { return similarity(te, tw); };
    if (mode == "ignore") return matched_with(sim() * 0.5);
    if (mode == "exact") return {te.text == tw.text, 1.0};
    if (mode == "regex") {
        if (pattern == nullptr || !title_pattern_finds(*pattern, raw_title)) return {};
        return matched_with(0.5 + 0.5 * sim());
    }
    if (mode == "contains") {
        if (tw.text.find(needle) == std::string::npos) return {};
        return matched_with(0.5 + 0.5 * sim());
    }
    return match_smart(e, te.text, tw.text, sim);
}

bool is_smart_mode(std::string_view mode) {
    return mode != "ignore" && mode != "exact" && mode != "regex" && mode != "contains";
}

// A window title without one of the application suffixes, prepared once per window and suffix length.
struct StrippedTitles {
    std::vector<std::pair<std::size_t, PreparedTitle>> by_suffix_length;

    const PreparedTitle& get(std::string_view title, std::size_t suffix_length, WordIds* ids = nullptr) {
        for (const auto& [length, prepared] : by_suffix_length)
            if (length == suffix_length) return prepared;
        by_suffix_length.emplace_back(suffix_length,
                                      prepare(normalize_title(title.substr(0, title.size() - suffix_length))));
        if (ids) intern_words(by_suffix_length.back().second, *ids);
        return by_suffix_length.back().second;
    }
};

// The smart rule for an entry with an application suffix, on titles prepared once: the same result as
// `match_smart`.
TitleMatch match_smart_suffixed(std::string_view suffix, const PreparedTitle& te, const PreparedTitle& te_stripped,
                                const PreparedTitle& tw, StrippedTitles& tw_stripped, WordIds* ids = nullptr) {
    if (!ends_with_ignore_ascii_case(tw.text, suffix)) return {};
    if (te.text == tw.text) return matched_with(1.0);
    return matched_with(0.2 + 0.7 * similarity(te_stripped, tw_stripped.get(tw.text, suffix.size(), ids)));
}

struct Triple {
    double score;
    std::size_t entry;
    std::size_t candidate;
};

struct Scored {
    double score;
    std::size_t candidate;
};

// "a comes before b": higher scores first in a total order on f64, then lower indices.
bool better_in_run(const Scored& a, const Scored& b) {
    if (const auto c = std::strong_order(a.score, b.score); c != 0) return c > 0;
    return a.candidate < b.candidate;
}

// What an entry's title tests need, prepared once.
struct EntryTitles {
    std::optional<TitlePattern> pattern;
    PreparedTitle te;
    std::string needle;
    std::optional<std::string_view> suffix;
    PreparedTitle te_stripped;
    // Smart, not a packaged app and without an application suffix: the plain rule.
    bool smart_plain = false;
    bool ignore_mode = false;
};

bool worse_triple(const Triple& a, const Triple& b) {
    if (const auto c = std::strong_order(a.score, b.score); c != 0) return c < 0;
    if (a.entry != b.entry) return a.entry > b.entry;
    return a.candidate > b.candidate;
}

}  // namespace

std::string program_key(std::string_view exe) {
    for (unsigned char c : exe)
        if (c >= 0x80) return to_lower_full(exe);
    return to_ascii_lower(exe);
}

bool same_program(std::string_view a, std::string_view b) {
    if (equals_ignore_ascii_case(a, b)) return true;
    for (std::string_view t : {a, b})
        for (unsigned char c : t)
            if (c >= 0x80) return program_key(a) == program_key(b);
    return false;
}

MatchEntry match_entry_of(const settings::ProfileEntry& entry) {
    return {.exe = entry.exe,
            .className = entry.className,
            .title = entry.title,
            .titleMatch = entry.titleMatch,
            .titlePattern = entry.titlePattern,
            .monitor = entry.monitor,
            .zOrder = entry.zOrder};
}

std::string normalize_title(std::string_view title) {
    std::string out;
    out.reserve(title.size());
    bool pending_space = false;
    for (std::size_t i = 0; i < title.size();) {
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

double title_similarity(std::string_view a, std::string_view b) {
    return similarity(prepare(normalize_title(a)), prepare(normalize_title(b)));
}

std::span<const std::string_view> app_title_suffixes() {
    return kAppTitleSuffixes;
}

std::optional<std::string_view> app_title_suffix(std::string_view title) {
    std::optional<std::string_view> best;
    for (std::string_view row : kAppTitleSuffixes) {
        if (row.size() >= title.size() || !ends_with_ignore_ascii_case(title, row)) continue;
        if (!best || row.size() >= best->size()) best = row;
    }
    return best;
}

std::string_view title_after_last_dash(std::string_view title) {
    const std::size_t dash = title.rfind(" - ");
    return dash == std::string_view::npos ? title : title.substr(dash + 3);
}

Result<TitlePattern> compile_title_pattern(std::string_view pattern) {
    if (count_scalars(pattern) > kMaxTitlePatternChars) return fail("Regular expression is too long");
    if (nests_too_deep(pattern)) {
        return fail(fmt::format("Invalid regular expression: groups and classes nest deeper than {} levels",
                                kTitlePatternNestLimit));
    }
    re2::RE2::Options options;
    options.set_log_errors(false);
    // RE2 gives two thirds of its budget to the compiled program, so this grants the program the limit.
    options.set_max_mem(kTitlePatternSizeLimit * 3 / 2);
    auto re = std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (re->ok()) return TitlePattern{std::move(re)};
    if (re->error_code() == re2::RE2::ErrorPatternTooLarge) {
        return fail(fmt::format("Invalid regular expression: Compiled regex exceeds size limit of {} bytes.",
                                kTitlePatternSizeLimit));
    }
    return fail("Invalid regular expression: " + pattern_error_detail(re->error()));
}

bool title_pattern_finds(const TitlePattern& pattern, std::string_view text) {
    return pattern.re && re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *pattern.re);
}

TitleMatch match_title(const MatchEntry& entry, std::string_view window_title, const TitlePattern* pattern) {
    const PreparedTitle te = prepare(normalize_title(entry.title));
    const PreparedTitle tw = prepare(normalize_title(window_title));
    const std::string needle = entry.titleMatch == "contains" ? contains_needle(entry) : std::string();
    return match_prepared(entry, te, needle, window_title, tw, pattern);
}

std::vector<std::optional<std::size_t>> assign_entries_to_windows(
    std::span<const MatchEntry> entries, const std::vector<bool>& eligible,
    std::span<const WindowCandidate> candidates) {
    std::vector<std::optional<std::size_t>> result(entries.size());
    const double n = static_cast<double>(std::max<std::size_t>(entries.size(), 1));
    const double m = static_cast<double>(std::max<std::size_t>(candidates.size(), 1));

    // The program gate runs first, so titles are only compared among windows of the entry's program.
    std::unordered_map<std::string, std::vector<std::size_t>> by_exe;
    for (std::size_t j = 0; j < candidates.size(); ++j)
        by_exe[program_key(candidates[j].exe)].push_back(j);
    std::vector<std::optional<PreparedTitle>> window_titles(candidates.size());
    std::vector<StrippedTitles> stripped_titles(candidates.size());
    WordIds word_ids;
    // Class names and monitor ids as numbers, so that each pair's gates compare two integers.
    std::unordered_map<std::string_view, std::uint32_t> name_ids;
    const auto name_id = [&](std::string_view name) {
        return name_ids.try_emplace(name, static_cast<std::uint32_t>(name_ids.size())).first->second;
    };
    constexpr std::uint32_t kNoMonitor = ~std::uint32_t{0};
    std::vector<std::uint32_t> window_class(candidates.size());
    std::vector<std::uint32_t> window_monitor(candidates.size());
    // Each window's place in the stacking order, as a fraction of the list.
    std::vector<double> window_depth(candidates.size());
    for (std::size_t j = 0; j < candidates.size(); ++j) {
        window_depth[j] = static_cast<double>(j) / m;
        window_class[j] = name_id(candidates[j].className);
        window_monitor[j] = candidates[j].stableId ? name_id(*candidates[j].stableId) : kNoMonitor;
    }

    // Each entry's scored candidates, one run per entry in one array (reserved once for the worst case).
    std::vector<Scored> scored;
    std::size_t reserve = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i >= eligible.size() || !eligible[i]) continue;
        if (const auto group = by_exe.find(program_key(entries[i].exe)); group != by_exe.end())
            reserve += group->second.size();
    }
    scored.reserve(reserve);
    struct Run {
        std::size_t next = 0;    // the next candidate to offer
        std::size_t sorted = 0;  // [next, sorted) is in order; the rest is not ordered yet
        std::size_t end = 0;
        std::size_t chunk = 0;   // how many were ordered the last time
    };
    std::vector<Run> runs(entries.size());
    std::vector<std::size_t> passing;  // an entry's candidates past the class gate
    std::vector<double> similarities;  // their title similarities, where the rule needs them
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i >= eligible.size() || !eligible[i]) continue;
        const MatchEntry& e = entries[i];
        const auto group = by_exe.find(program_key(e.exe));
        if (group == by_exe.end()) continue;

        EntryTitles t;
        if (e.titleMatch == "regex") {
            auto compiled =
                compile_title_pattern(trim_white_space(e.titlePattern).empty() ? e.title : e.titlePattern);
            if (compiled) t.pattern = std::move(*compiled);
        }
        t.te = prepare(normalize_title(e.title));
        intern_words(t.te, word_ids);
        if (e.titleMatch == "contains") t.needle = contains_needle(e);
        // Smart entries with an application suffix compare the titles without it; prepared once here.
        if (is_smart_mode(e.titleMatch) && !equals_ignore_ascii_case(e.exe, kFrameHostExe)) {
            t.suffix = app_title_suffix(t.te.text);
            t.smart_plain = !t.suffix;
        }
        if (t.suffix)
            t.te_stripped =
                prepare(normalize_title(std::string_view(t.te.text).substr(0, t.te.text.size() - t.suffix->size())));
        if (t.suffix) intern_words(t.te_stripped, word_ids);
        t.ignore_mode = e.titleMatch == "ignore";
        const std::uint32_t entry_class = name_id(e.className);
        const std::uint32_t entry_monitor = name_id(e.monitor);
        const double entry_depth = static_cast<double>(e.zOrder) / n;

        const std::size_t begin = scored.size();
        passing.clear();
        for (std::size_t j : group->second) {
            const WindowCandidate& w = candidates[j];
            if (!e.className.empty() && !w.className.empty() && entry_class != window_class[j]) continue;
            if (!window_titles[j]) {
                window_titles[j] = prepare(normalize_title(w.title));
                intern_words(*window_titles[j], word_ids);
            }
            passing.push_back(j);
        }
        // The rules that always need the similarity get it two windows at a time.
        const bool by_similarity = t.smart_plain || t.ignore_mode;
        if (by_similarity) {
            similarities.resize(passing.size());
            std::size_t k = 0;
            for (; k + 2 <= passing.size(); k += 2)
                similarity_two(t.te, *window_titles[passing[k]], *window_titles[passing[k + 1]], similarities[k],
                               similarities[k + 1]);
            if (k < passing.size()) similarities[k] = similarity(t.te, *window_titles[passing[k]]);
        }
        for (std::size_t k = 0; k < passing.size(); ++k) {
            const std::size_t j = passing[k];
            const WindowCandidate& w = candidates[j];
            const PreparedTitle& tw = *window_titles[j];
            TitleMatch match;
            if (t.smart_plain)
                match = t.te.text == tw.text ? matched_with(1.0) : matched_with(0.6 * similarities[k]);
            else if (t.ignore_mode)
                match = matched_with(similarities[k] * 0.5);
            else if (t.suffix)
                match = match_smart_suffixed(*t.suffix, t.te, t.te_stripped, tw, stripped_titles[j], &word_ids);
            else
                match = match_prepared(e, t.te, t.needle, w.title, tw, t.pattern ? &*t.pattern : nullptr);
            if (!match.matched) continue;
            double score = match.score * 100.0;
            if (window_monitor[j] == entry_monitor) score += 10.0;
            score += 1.0 - std::min(1.0, std::fabs(entry_depth - window_depth[j]));
            scored.push_back({score, j});
        }
        runs[i] = {begin, begin, scored.size(), 0};
    }

    // Taking the pairs best first (score, then entry, then candidate) is the same as taking, over the
    // entries' own best pairs, the best one again and again: an entry whose best candidate is taken
    // already moves on to its next. So a run is ordered only as far as it is read: its best few first,
    // and a larger part again each time those run out.
    std::vector<bool> taken(candidates.size(), false);
    std::vector<Triple> heads;
    heads.reserve(entries.size());
    // As function objects, so that the sorting and heap code can inline the comparisons.
    const auto in_run_order = [](const Scored& a, const Scored& b) { return better_in_run(a, b); };
    const auto heap_order = [](const Triple& a, const Triple& b) { return worse_triple(a, b); };
    const auto offer_next = [&](std::size_t i) {
        Run& r = runs[i];
        while (true) {
            if (r.next == r.sorted) {
                if (r.next == r.end) return;
                const auto first = scored.begin() + static_cast<std::ptrdiff_t>(r.next);
                const auto last = scored.begin() + static_cast<std::ptrdiff_t>(r.end);
                r.chunk = r.chunk == 0 ? 8 : 2 * r.chunk;
                const auto mid = first + static_cast<std::ptrdiff_t>(std::min(r.chunk, r.end - r.next));
                std::nth_element(first, mid, last, in_run_order);
                std::sort(first, mid, in_run_order);
                r.sorted = r.next + static_cast<std::size_t>(mid - first);
            }
            const Scored& s = scored[r.next++];
            // A window taken already can never be this entry's: look no further at it.
            if (taken[s.candidate]) continue;
            heads.push_back({s.score, i, s.candidate});
            std::push_heap(heads.begin(), heads.end(), heap_order);
            return;
        }
    };
    for (std::size_t i = 0; i < entries.size(); ++i) offer_next(i);
    while (!heads.empty()) {
        std::pop_heap(heads.begin(), heads.end(), heap_order);
        const Triple t = heads.back();
        heads.pop_back();
        if (taken[t.candidate]) {
            offer_next(t.entry);
            continue;
        }
        result[t.entry] = t.candidate;
        taken[t.candidate] = true;
    }
    return result;
}

}  // namespace corvane
