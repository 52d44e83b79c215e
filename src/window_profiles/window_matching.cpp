#include "window_profiles/window_matching.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "window_profiles/edit_distance.h"
#include "window_profiles/offer_tree.h"
#include "window_profiles/prepared_titles.h"
#include "window_profiles/run_order.h"
#include "window_profiles/title_similarity.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {

namespace matching {
namespace {

constexpr std::string_view kFrameHostExe = "applicationframehost.exe";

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


// `match_title` on titles prepared with the same word ids.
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

// A pair's score from its title score: monitor and stacking order add to it. The monitor's part is read
// from a table, as a branch on it fails for windows spread over the monitors (adding 0.0 to a score, never
// -0.0, leaves it as it is). Inlined into the scoring of every pair, where a call cost a third again.
[[gnu::always_inline]] inline double pair_score_of(double title_score, bool same_monitor, double entry_depth,
                                                   double window_depth) {
    static constexpr double kMonitorBonus[2] = {0.0, 10.0};
    double score = title_score * 100.0;
    score += kMonitorBonus[same_monitor];
    score += 1.0 - std::min(1.0, std::fabs(entry_depth - window_depth));
    return score;
}

// A window title without one of the application suffixes, prepared once per window and suffix length. A
// normalised title cut before a suffix (which begins with a space) is normalised as it is.
class StrippedTitles {
public:
    // The first one made is looked at inline: a program's titles mostly end with one suffix, and this is
    // asked for every pair of an entry with one.
    [[gnu::always_inline]] PreparedTitle& get(std::string_view title, std::size_t suffix_length, TitleIds& ids) {
        if (!by_suffix_length.empty() && by_suffix_length.front().first == suffix_length) [[likely]]
            return by_suffix_length.front().second;
        return find_or_make(title, suffix_length, ids);
    }

    // Measures the whole title `whole` (not measured yet) from the first one made, if any. Out of line,
    // as the scoring loop it is called from inlined less of the rest when it grew.
    [[gnu::noinline]] void measure_whole(PreparedTitle& whole, TitleIds& ids) const {
        measure(whole, ids, by_suffix_length.empty() ? nullptr : &by_suffix_length.front().second);
    }

    // How many titles are made: one more may move those made before.
    std::size_t size() const { return by_suffix_length.size(); }

private:
    PreparedTitle& find_or_make(std::string_view title, std::size_t suffix_length, TitleIds& ids) {
        for (auto& [length, prepared] : by_suffix_length)
            if (length == suffix_length) return prepared;
        by_suffix_length.emplace_back(suffix_length,
                                      prepare(std::string(title.substr(0, title.size() - suffix_length)), ids));
        return by_suffix_length.back().second;
    }

    std::vector<std::pair<std::size_t, PreparedTitle>> by_suffix_length;
};

constexpr std::uint32_t kNoPattern = ~std::uint32_t{0};

// The title patterns of one assignment: each distinct pattern is compiled once and searched for in each
// distinct window title at most once, however many entries share it.
class AssignmentPatterns {
public:
    explicit AssignmentPatterns(std::size_t windows) : window_title_(windows, kUnknown) {}

    // The index of the compiled pattern, or kNoPattern when it does not compile.
    std::uint32_t id_of(std::string_view text) {
        const auto [it, added] = ids_.try_emplace(text, static_cast<std::uint32_t>(compiled_.size()));
        if (added) {
            auto compiled = compile_title_pattern(text);
            compiled_.push_back(compiled ? std::optional<TitlePattern>(std::move(*compiled)) : std::nullopt);
            found_.emplace_back();
        }
        return compiled_[it->second] ? it->second : kNoPattern;
    }

    // Whether pattern `id` (or none) finds a match in `title`, the title of window `window`.
    bool finds(std::uint32_t id, std::size_t window, std::string_view title) {
        if (id == kNoPattern) return false;
        std::uint32_t& title_id = window_title_[window];
        if (title_id == kUnknown)
            title_id = title_ids_.try_emplace(title, static_cast<std::uint32_t>(title_ids_.size())).first->second;
        std::vector<std::int8_t>& found = found_[id];
        if (found.size() <= title_id) found.resize(title_ids_.size(), -1);
        if (found[title_id] < 0) found[title_id] = title_pattern_finds(*compiled_[id], title) ? 1 : 0;
        return found[title_id] != 0;
    }

private:
    static constexpr std::uint32_t kUnknown = ~std::uint32_t{0};
    std::unordered_map<std::string_view, std::uint32_t> ids_;
    std::vector<std::optional<TitlePattern>> compiled_;
    // By pattern, by title: 1 found, 0 not, -1 not searched yet.
    std::vector<std::vector<std::int8_t>> found_;
    std::unordered_map<std::string_view, std::uint32_t> title_ids_;
    std::vector<std::uint32_t> window_title_;
};

// Whether `needle` occurs in `text`, as the library's search finds it (the first byte by memchr, the rest
// compared where it is found), written out so that the scoring loop keeps it inline: the library's was
// made a call there when the code around it grew.
[[gnu::always_inline]] inline bool has_text(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    const char* p = text.data();
    const char* const end = text.data() + text.size();
    while (static_cast<std::size_t>(end - p) >= needle.size()) {
        p = static_cast<const char*>(std::memchr(p, needle[0], static_cast<std::size_t>(end - p) - needle.size() + 1));
        if (p == nullptr) return false;
        if (std::memcmp(p + 1, needle.data() + 1, needle.size() - 1) == 0) return true;
        ++p;
    }
    return false;
}

// How an entry's titles are tested, decided once per entry.
enum class TitleRule : std::uint8_t {
    smart_plain,   // smart without an application suffix: always matched
    smart_suffix,  // smart with an application suffix: the window's title must end with it
    frame_host,    // smart for a packaged app: the titles must agree after the last dash
    ignore,
    exact,
    contains,
    regex,
};

// What an entry's title tests need, prepared once.
struct EntryTitles {
    TitleRule rule = TitleRule::smart_plain;
    std::uint32_t pattern = kNoPattern;  // the entry's compiled pattern, when it compiled
    PreparedTitle te;
    std::string needle;
    std::optional<std::string_view> suffix;
    std::size_t suffix_row = 0;  // the row of the application suffixes that `suffix` is
    PreparedTitle te_stripped;
    // Past its gates, a pair whose titles differ scores `base + factor * similarity`, on the titles
    // without their application suffix when `stripped`.
    double base = 0.0;
    double factor = 0.0;
    bool stripped = false;
    // Made of the title the similarity is taken on, when a pair first needs them.
    std::optional<HeadMasks> masks;
    std::optional<WordBits> words;
};

// What a pair's bound reads of a window's title, kept together in a list of a program's windows that the
// entries of one rule share (those whose titles end with the entries' application suffix, where the
// similarity is taken without it): the title the similarity is taken on, with its counts and lengths, and
// the whole title.
struct ComparedTitle {
    const PreparedTitle* title = nullptr;
    const PreparedTitle* whole = nullptr;
    // The marks (see PreparedTitle) of the title's ids of 64 or more that not every title listed has.
    std::uint64_t high_marks = 0;
    std::uint64_t hash = 0;
    std::uint64_t whole_hash = 0;
    const std::uint8_t* counts = nullptr;
    std::uint32_t window = 0;
    std::uint32_t ids = 0;
    std::uint32_t head = 0;
    std::uint32_t count_blocks = 0;
};

// For each of `n` titles' bits of ids below 64, the number of bits it shares with `x` and `base` more, two
// titles at a time (the bits counted in both halves of a vector at once, without the instruction the
// baseline lacks).
template <bool kBase>
void count_low_shared(const std::uint64_t* low_ids, std::size_t n, std::uint64_t x, std::uint32_t base,
                      std::uint32_t* out) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i xs = _mm_set1_epi64x(static_cast<long long>(x));
    const __m128i bases = _mm_set1_epi32(static_cast<int>(base));
    const __m128i m1 = _mm_set1_epi8(0x55);
    const __m128i m2 = _mm_set1_epi8(0x33);
    const __m128i m4 = _mm_set1_epi8(0x0F);
    for (; k + 2 <= n; k += 2) {
        __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low_ids + k)), xs);
        v = _mm_sub_epi64(v, _mm_and_si128(_mm_srli_epi64(v, 1), m1));
        v = _mm_add_epi64(_mm_and_si128(v, m2), _mm_and_si128(_mm_srli_epi64(v, 2), m2));
        v = _mm_and_si128(_mm_add_epi64(v, _mm_srli_epi64(v, 4)), m4);
        // Each half's bytes summed into its low bits; the two sums moved next to each other.
        v = _mm_shuffle_epi32(_mm_sad_epu8(v, _mm_setzero_si128()), 0x08);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), kBase ? _mm_add_epi32(v, bases) : v);
    }
#endif
    for (; k < n; ++k)
        out[k] = base + static_cast<std::uint32_t>(count_bits(low_ids[k] & x));
}

// What an entry gives each of its pairs with such a list.
struct EntryBounds {
    const PreparedTitle* whole;  // the entry's whole title
    const PreparedTitle* x;      // the title the similarity is taken on
    const WordBits* words;       // made of x
    double base;
    double factor;
    double depth;
    std::uint32_t monitor;
    std::uint32_t entry_class;
    std::size_t known_high;  // the words of ids of 64 or more x shares with every title listed
};

// Scores an entry's pairs with every window of a list that passes the class gate, as the scoring loop of
// `assign_entries_to_windows` does (exact where that costs nothing, else bounded), reading each window's
// part from the list: a loop of its own, whose few values the compiler keeps in registers, made for each
// way the rules treat equal titles: equal whole titles score 1.0 (`kWholeIsOne`), equal compared titles
// score base + factor (`kComparedIsWhole`); without the class gate where every window listed passes it
// (`kClassGate` false). `low_shared` holds the words of ids below 64 each window's title shares with the
// entry's, and `known_high` more (see WordBits); `out` has room for a pair with each window listed.
template <bool kWholeIsOne, bool kComparedIsWhole, bool kClassGate>
[[gnu::noinline]] Scored* score_listed(const EntryBounds& e, std::span<const ComparedTitle> list,
                                       const std::uint32_t* low_shared, const std::uint32_t* window_class,
                                       const std::uint32_t* window_monitor, const double* window_depth,
                                       Scored* out) {
    constexpr std::uint32_t kAnyClass = ~std::uint32_t{0};
    const PreparedTitle& x = *e.x;
    const PreparedTitle& whole = *e.whole;
    const std::size_t x_head = x.head.size();
    const bool x_empty = x.text.empty();
    const std::size_t x_blocks = x.count_blocks;
    const std::uint8_t* const x_counts = x.counts.data();
    const double base = e.base;
    const double factor = e.factor;
    const double depth = e.depth;
    const std::uint32_t monitor = e.monitor;
    const std::uint32_t entry_class = e.entry_class;
    const WordBits& words = *e.words;
    const auto score = [&](std::size_t j, double title_score) {
        return pair_score_of(title_score, window_monitor[j] == monitor, depth, window_depth[j]);
    };
    for (std::size_t k = 0; k < list.size(); ++k) {
        const ComparedTitle& c = list[k];
        const std::uint32_t j = c.window;
        const std::uint32_t window_class_j = kClassGate ? window_class[j] : 0;
        if (kClassGate && window_class_j != entry_class && window_class_j != kAnyClass &&
            entry_class != kAnyClass)
            continue;
        if (kWholeIsOne && c.whole_hash == whole.text_hash && c.whole->text == whole.text) {
            *out++ = Scored(score(j, 1.0), j, true);
            continue;
        }
        if (kComparedIsWhole && c.hash == x.text_hash && c.title->text == x.text) {
            *out++ = Scored(score(j, base + factor * 1.0), j, true);
            continue;
        }
        if (x_empty || c.head == 0) [[unlikely]] {
            *out++ = Scored(score(j, base + factor * 0.0), j, true);
            continue;
        }
        const WordBits::Shared shared =
            words.shared_with(low_shared[k], e.known_high, c.high_marks, c.ids, *c.title);
        const std::size_t la = x_head, lb = c.head;
        const std::size_t counts_apart =
            count_difference_of(x_counts, c.counts, std::max<std::size_t>(x_blocks, c.count_blocks));
        const std::size_t least = (counts_apart + (la > lb ? la - lb : lb - la)) / 2;
        const double bound = similarity_of_lengths(la, lb, least, shared);
        *out++ = Scored(score(j, base + factor * bound), j, false, shared.common);
    }
    return out;
}

}  // namespace
}  // namespace matching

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

double title_similarity(std::string_view a, std::string_view b) {
    using namespace matching;
    TitleIds ids;
    const PreparedTitle pa = prepare(normalize_title(a), ids);
    return similarity(pa, prepare(normalize_title(b), ids));
}

TitleMatch match_title(const MatchEntry& entry, std::string_view window_title, const TitlePattern* pattern) {
    using namespace matching;
    TitleIds ids;
    const PreparedTitle te = prepare(normalize_title(entry.title), ids);
    const PreparedTitle tw = prepare(normalize_title(window_title), ids);
    const std::string needle = entry.titleMatch == "contains" ? contains_needle(entry) : std::string();
    return match_prepared(entry, te, needle, window_title, tw, pattern);
}

std::vector<std::optional<std::size_t>> assign_entries_to_windows(
    std::span<const MatchEntry> entries, const std::vector<bool>& eligible,
    std::span<const WindowCandidate> candidates) {
    using namespace matching;

    std::vector<std::optional<std::size_t>> result(entries.size());
    const double n = static_cast<double>(std::max<std::size_t>(entries.size(), 1));
    const double m = static_cast<double>(std::max<std::size_t>(candidates.size(), 1));

    // A program's windows with the titles that the pairs of a smart or ignore entry compare (whole, or
    // without the application suffix of one row), listed once for every entry that shares them.
    struct Listed {
        std::size_t row;
        std::size_t made_at;  // `stripped_moves` when made
        std::vector<ComparedTitle> list;
        std::vector<std::uint64_t> low_ids;  // of each title listed, apart, to be read two at a time
        // The ids of 64 or more that every title listed has (a program's common words past the first 64
        // ids, which would otherwise meet in the marks of nearly every pair), in order.
        std::vector<std::uint32_t> all_high;
        // The class of every window listed, or kMixedClasses: an entry's class gate is then passed by every
        // window or by none.
        std::uint32_t one_class;
    };
    constexpr std::uint32_t kMixedClasses = ~std::uint32_t{0} - 1;
    struct ProgramWindows {
        std::vector<std::size_t> windows;
        std::vector<Listed> listed;
    };
    // The program gate runs first, so titles are only compared among windows of the entry's program.
    std::unordered_map<std::string, ProgramWindows> by_exe;
    for (std::size_t j = 0; j < candidates.size(); ++j)
        by_exe[program_key(candidates[j].exe)].windows.push_back(j);
    std::vector<std::optional<PreparedTitle>> window_titles(candidates.size());
    std::vector<StrippedTitles> stripped_titles(candidates.size());
    // By window: a bit for each row of the application suffixes its title ends with.
    std::vector<std::uint32_t> window_suffixes(candidates.size());
    static_assert(matching::kAppTitleSuffixes.size() <= 32);
    TitleIds title_ids;
    // Class names and monitor ids as numbers, so that each pair's gates compare two integers.
    std::unordered_map<std::string_view, std::uint32_t> name_ids;
    const auto name_id = [&](std::string_view name) {
        return name_ids.try_emplace(name, static_cast<std::uint32_t>(name_ids.size())).first->second;
    };
    constexpr std::uint32_t kNoMonitor = ~std::uint32_t{0};
    // A window or entry without a class name passes the class gate.
    constexpr std::uint32_t kAnyClass = ~std::uint32_t{0};
    std::vector<std::uint32_t> window_class(candidates.size());
    std::vector<std::uint32_t> window_monitor(candidates.size());
    // Each window's place in the stacking order, as a fraction of the list.
    std::vector<double> window_depth(candidates.size());
    for (std::size_t j = 0; j < candidates.size(); ++j) {
        window_depth[j] = static_cast<double>(j) / m;
        window_class[j] = candidates[j].className.empty() ? kAnyClass : name_id(candidates[j].className);
        window_monitor[j] = candidates[j].stableId ? name_id(*candidates[j].stableId) : kNoMonitor;
    }

    // Each entry's pairs, one run per entry in one array.
    std::size_t reserve = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i >= eligible.size() || !eligible[i]) continue;
        if (const auto group = by_exe.find(program_key(entries[i].exe)); group != by_exe.end())
            reserve += group->second.windows.size();
    }
    // Made once for the worst case and left as it comes: the scoring writes each entry's pairs on from the
    // last one's, `used` of them so far.
    const std::unique_ptr<Scored[]> scored_room = std::make_unique_for_overwrite<Scored[]>(reserve);
    const std::span<Scored> scored(scored_room.get(), reserve);
    std::size_t used = 0;
    std::vector<Run> runs(entries.size());
    std::vector<EntryTitles> titles(entries.size());
    std::vector<double> entry_depth(entries.size());
    std::vector<std::uint32_t> entry_monitor(entries.size());
    AssignmentPatterns patterns(candidates.size());
    const auto score_of = [&](std::uint32_t monitor, double depth, std::size_t j, double title_score) {
        return pair_score_of(title_score, window_monitor[j] == monitor, depth, window_depth[j]);
    };
    const auto pair_score = [&](std::size_t i, std::size_t j, double title_score) {
        return score_of(entry_monitor[i], entry_depth[i], j, title_score);
    };
    // The titles a pair's similarity is taken on.
    const auto pair_titles = [&](std::size_t i, std::size_t j) -> std::pair<const PreparedTitle*, const PreparedTitle*> {
        const EntryTitles& t = titles[i];
        if (t.stripped)
            return {&t.te_stripped, &stripped_titles[j].get(window_titles[j]->text, t.suffix->size(), title_ids)};
        return {&t.te, &*window_titles[j]};
    };
    constexpr std::size_t kWholeRow = ~std::size_t{0};
    // A window's title without another suffix may move those made before it: the lists made before are
    // made again.
    std::size_t stripped_moves = 0;
    std::vector<std::uint32_t> low_shared;  // see `score_listed`, for each entry in turn
    const auto listed_titles = [&](ProgramWindows& program, std::size_t row,
                                   std::size_t suffix_length) -> const Listed& {
        Listed* l = nullptr;
        for (Listed& k : program.listed)
            if (k.row == row) l = &k;
        if (l != nullptr && l->made_at == stripped_moves) [[likely]]
            return *l;
        if (l == nullptr) l = &program.listed.emplace_back(Listed{row, 0, {}, {}, {}, 0});
        l->list.clear();
        l->low_ids.clear();
        l->list.reserve(program.windows.size());
        for (const std::size_t j : program.windows) {
            if (!window_titles[j]) {
                window_titles[j] = title_of(normalize_title(candidates[j].title));
                for (std::size_t k = 0; k < matching::kAppTitleSuffixes.size(); ++k)
                    if (ends_with_ignore_ascii_case(window_titles[j]->text, matching::kAppTitleSuffixes[k]))
                        window_suffixes[j] |= std::uint32_t{1} << k;
            }
            PreparedTitle& tw = *window_titles[j];
            ComparedTitle c;
            c.window = static_cast<std::uint32_t>(j);
            c.whole = &tw;
            c.whole_hash = tw.text_hash;
            if (row == kWholeRow) {
                if (!tw.measured) stripped_titles[j].measure_whole(tw, title_ids);
                c.title = &tw;
            } else if (window_suffixes[j] >> row & 1) {
                const std::size_t before = stripped_titles[j].size();
                c.title = &stripped_titles[j].get(tw.text, suffix_length, title_ids);
                if (before != 0 && stripped_titles[j].size() != before) ++stripped_moves;
            } else {
                continue;
            }
            const PreparedTitle& y = *c.title;
            l->low_ids.push_back(y.low_ids);
            c.high_marks = y.high_marks;
            c.hash = y.text_hash;
            c.counts = y.counts.data();
            c.ids = static_cast<std::uint32_t>(y.ids.size());
            c.head = static_cast<std::uint32_t>(y.head.size());
            c.count_blocks = static_cast<std::uint32_t>(y.count_blocks);
            l->list.push_back(c);
        }
        l->all_high.clear();
        for (std::size_t k = 0; k < l->list.size() && (k == 0 || !l->all_high.empty()); ++k) {
            const PreparedTitle& y = *l->list[k].title;
            const auto high = y.ids.begin() + static_cast<std::ptrdiff_t>(y.first_high);
            if (k == 0) {
                l->all_high.assign(high, y.ids.end());
            } else {
                const auto end = std::set_intersection(l->all_high.begin(), l->all_high.end(), high,
                                                       y.ids.end(), l->all_high.begin());
                l->all_high.erase(end, l->all_high.end());
            }
        }
        // Each title's marks without those ids.
        for (ComparedTitle& c : l->list) {
            if (l->all_high.empty()) break;
            const PreparedTitle& y = *c.title;
            c.high_marks = 0;
            for (std::size_t k = y.first_high, a = 0; k < y.ids.size(); ++k) {
                while (a < l->all_high.size() && l->all_high[a] < y.ids[k]) ++a;
                if (a == l->all_high.size() || l->all_high[a] != y.ids[k])
                    c.high_marks |= std::uint64_t{1} << (y.ids[k] % 64);
            }
        }
        l->one_class = l->list.empty() ? kAnyClass : window_class[l->list.front().window];
        for (const ComparedTitle& c : l->list)
            if (window_class[c.window] != l->one_class) l->one_class = kMixedClasses;
        l->made_at = stripped_moves;
        return *l;
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i >= eligible.size() || !eligible[i]) continue;
        const MatchEntry& e = entries[i];
        const auto group = by_exe.find(program_key(e.exe));
        if (group == by_exe.end()) continue;

        EntryTitles& t = titles[i];
        t.te = title_of(normalize_title(e.title));
        if (e.titleMatch == "ignore") {
            t.rule = TitleRule::ignore, t.factor = 0.5;
        } else if (e.titleMatch == "exact") {
            t.rule = TitleRule::exact;
        } else if (e.titleMatch == "contains") {
            t.rule = TitleRule::contains, t.base = 0.5, t.factor = 0.5;
            t.needle = contains_needle(e);
        } else if (e.titleMatch == "regex") {
            t.rule = TitleRule::regex, t.base = 0.5, t.factor = 0.5;
            t.pattern = patterns.id_of(trim_white_space(e.titlePattern).empty() ? e.title : e.titlePattern);
        } else if (equals_ignore_ascii_case(e.exe, kFrameHostExe)) {
            t.rule = TitleRule::frame_host, t.base = 0.2, t.factor = 0.7;
        } else if ((t.suffix = app_title_suffix(t.te.text))) {
            // Compared without the suffix, prepared once here.
            t.rule = TitleRule::smart_suffix, t.base = 0.2, t.factor = 0.7, t.stripped = true;
            t.suffix_row = static_cast<std::size_t>(
                std::find_if(matching::kAppTitleSuffixes.begin(), matching::kAppTitleSuffixes.end(),
                             [&](std::string_view row) { return row.data() == t.suffix->data(); }) -
                matching::kAppTitleSuffixes.begin());
            t.te_stripped = prepare(t.te.text.substr(0, t.te.text.size() - t.suffix->size()), title_ids);
        } else {
            t.rule = TitleRule::smart_plain, t.factor = 0.6;
        }
        const std::uint32_t entry_class = e.className.empty() ? kAnyClass : name_id(e.className);
        entry_monitor[i] = name_id(e.monitor);
        entry_depth[i] = static_cast<double>(e.zOrder) / n;

        // Every pair past the gates joins the run with its exact score where that costs nothing, and with
        // a bound of it where the similarity is needed: the similarity is measured only for the pairs
        // that come out on top. What the entry gives every pair is read into locals once, as the stores
        // to the run would otherwise have them read again for each window.
        const std::uint32_t monitor_i = entry_monitor[i];
        const double depth_i = entry_depth[i];
        const auto score_with = [&](std::size_t j, double title_score) { return score_of(monitor_i, depth_i, j, title_score); };
        const TitleRule rule = t.rule;
        const double base = t.base;
        const double factor = t.factor;
        const bool stripped = t.stripped;
        PreparedTitle& x = stripped ? t.te_stripped : t.te;
        const std::size_t begin = used;
        if (rule == TitleRule::smart_plain || rule == TitleRule::smart_suffix || rule == TitleRule::ignore) {
            const Listed& listed = listed_titles(group->second, stripped ? t.suffix_row : kWholeRow,
                                                 stripped ? t.suffix->size() : 0);
            // Whether every window listed passes the class gate, none does, or each is to be asked.
            const std::uint32_t one = listed.one_class;
            const bool all_pass = entry_class == kAnyClass || one == kAnyClass || one == entry_class;
            if (all_pass || one == kMixedClasses) {
                if (!x.measured) measure(x, title_ids);
                if (!t.words) t.words.emplace(x);
                low_shared.resize(listed.list.size());
                const auto known_high = listed.all_high.empty()
                                            ? 0
                                            : static_cast<std::uint32_t>(t.words->count_of(listed.all_high));
                if (known_high == 0)
                    count_low_shared<false>(listed.low_ids.data(), listed.low_ids.size(), t.words->low_bits(),
                                            0, low_shared.data());
                else
                    count_low_shared<true>(listed.low_ids.data(), listed.low_ids.size(), t.words->low_bits(),
                                           known_high, low_shared.data());
                const EntryBounds bounds{&t.te,   &x,        &*t.words,   base,      factor,
                                         depth_i, monitor_i, entry_class, known_high};
                using Scoring =
                    Scored* (*)(const EntryBounds&, std::span<const ComparedTitle>, const std::uint32_t*,
                                const std::uint32_t*, const std::uint32_t*, const double*, Scored*);
                constexpr Scoring kScorings[2][3] = {
                    {score_listed<false, true, false>, score_listed<true, true, false>,
                     score_listed<true, false, false>},
                    {score_listed<false, true, true>, score_listed<true, true, true>,
                     score_listed<true, false, true>}};
                const std::size_t way = rule == TitleRule::ignore ? 0 : stripped ? 1 : 2;
                const Scoring score = kScorings[all_pass ? 0 : 1][way];
                const Scored* const end =
                    score(bounds, listed.list, low_shared.data(), window_class.data(), window_monitor.data(),
                          window_depth.data(), scored.data() + begin);
                used = static_cast<std::size_t>(end - scored.data());
            }
        } else {
            // The other rules' gates are asked pair by pair. A window's title is prepared inline here as
            // in `listed_titles`: one helper for both cost 1.5-2 % more instructions on every desk.
            for (std::size_t j : group->second.windows) {
                const std::uint32_t window_class_j = window_class[j];
                if (window_class_j != entry_class && window_class_j != kAnyClass && entry_class != kAnyClass)
                    continue;
                if (!window_titles[j]) {
                    window_titles[j] = title_of(normalize_title(candidates[j].title));
                    for (std::size_t k = 0; k < matching::kAppTitleSuffixes.size(); ++k)
                        if (ends_with_ignore_ascii_case(window_titles[j]->text, matching::kAppTitleSuffixes[k]))
                            window_suffixes[j] |= std::uint32_t{1} << k;
                }
                PreparedTitle& tw = *window_titles[j];
                const auto cand = static_cast<std::uint32_t>(j);
                bool same_counts_as_one = true;  // the rule gives 1.0 to equal titles
                switch (rule) {
                    case TitleRule::smart_plain:
                        break;
                    case TitleRule::smart_suffix:
                        if (!(window_suffixes[j] >> t.suffix_row & 1)) continue;
                        break;
                    case TitleRule::frame_host:
                        // A packaged app: its window titles must agree after the last dash.
                        if (title_after_last_dash(t.te.text) != title_after_last_dash(tw.text)) continue;
                        break;
                    case TitleRule::ignore:
                        same_counts_as_one = false;
                        break;
                    case TitleRule::exact:
                        if (!same_text(t.te, tw)) continue;
                        scored[used++] = Scored(score_with(j, 1.0), cand, true);
                        continue;
                    case TitleRule::contains:
                        if (!has_text(tw.text, t.needle)) continue;
                        same_counts_as_one = false;
                        break;
                    case TitleRule::regex:
                        if (!patterns.finds(t.pattern, j, candidates[j].title)) continue;
                        same_counts_as_one = false;
                        break;
                }
                if (same_counts_as_one && same_text(t.te, tw)) {
                    scored[used++] = Scored(score_with(j, 1.0), cand, true);
                    continue;
                }
                // The stripped titles are measured when made; a whole one when a pair first needs it.
                PreparedTitle& y =
                    stripped ? stripped_titles[j].get(tw.text, t.suffix->size(), title_ids) : tw;
                // Equal titles were found above where the rule gives them 1.0.
                if ((stripped || !same_counts_as_one) && same_text(x, y)) {
                    scored[used++] = Scored(score_with(j, base + factor * 1.0), cand, true);
                    continue;
                }
                if (x.text.empty() || y.text.empty()) {
                    scored[used++] = Scored(score_with(j, base + factor * 0.0), cand, true);
                    continue;
                }
                if (!y.measured) stripped_titles[j].measure_whole(y, title_ids);
                // The entry's whole title, too, when its first pair needs it: the titles of entries whose
                // gates no window passes (a "contains" entry's, mostly) are never measured.
                if (!t.words) {
                    if (!x.measured) measure(x, title_ids);
                    t.words.emplace(x);
                }
                const WordBits::Shared shared = t.words->shared_with(y);
                const double bound = similarity_from(x, y, least_distance(x, y), shared);
                scored[used++] = Scored(score_with(j, base + factor * bound), cand, false, shared.common);
            }
        }
        Run& run = runs[i];
        run.next = begin;
        run.ordered = begin;
        run.end = used;
        if (run.end != begin) {
            // Taken in a pass of its own, which keeps the scoring loop as the compiler inlines it.
            const RunKeys keys = keys_of(scored.subspan(begin, run.end - begin));
            run.best = begin + keys.best;
            run.low_key = keys.low;
            run.high_key = keys.high;
        }
    }

    // Taking the pairs best first (score, then entry, then candidate) is the same as taking, over the
    // entries' own best pairs, the best one again and again: an entry whose best window is taken already
    // moves on to its next. A run is put in run order when its entry first offers; each entry offers the
    // better of its best measured pair and the next pair of its run, whether that one's score is known or
    // only bounded. A bound is measured only when it comes out on top with its window and its entry still
    // free, and its exact score (never higher) joins the measured pairs; so pairs that lose their window
    // or their entry to better ones first are never measured.
    // A byte a window rather than a bit: read for every pair an entry passes over.
    std::vector<std::uint8_t> taken(candidates.size(), 0);
    OfferTree heads(entries.size());
    SortScratch sort_scratch;
    // As a function object, so that the heap code can inline the comparisons. A heap's top is its last
    // element in the order it is given, so the heaps of measured pairs take the run order turned round.
    const auto heap_run_order = [](const Scored& a, const Scored& b) { return better_in_run(b, a); };
    // Measures the next pair of the entry's run, a bound.
    const auto measure_next = [&](std::size_t i) {
        Run& r = runs[i];
        EntryTitles& t = titles[i];
        const Scored& s = scored[r.next++];
        const auto [x, y] = pair_titles(i, s.candidate);
        if (!t.masks) t.masks.emplace(x->head);
        const WordBits::Shared shared{s.common(), x->ids.size() + y->ids.size() - s.common()};
        const double similarity = similarity_from(*x, *y, distance_with(*t.masks, x->head, y->head), shared);
        // An entry measures a few dozen pairs at most, mostly: room for them at once.
        if (r.known.capacity() == 0) r.known.reserve(32);
        r.known.emplace_back(pair_score(i, s.candidate, t.base + t.factor * similarity), s.candidate, true);
        std::push_heap(r.known.begin(), r.known.end(), heap_run_order);
    };
    // The entry's best pair, if any.
    const auto offer_next = [&](std::size_t i) -> std::optional<Offer> {
        Run& r = runs[i];
        // A window taken already can never be this entry's: look no further at it.
        while (!r.known.empty() && taken[r.known.front().candidate]) {
            std::pop_heap(r.known.begin(), r.known.end(), heap_run_order);
            r.known.pop_back();
        }
        for (;;) {
            while (r.next != r.ordered && taken[scored[r.next].candidate]) ++r.next;
            if (r.next != r.ordered || r.ordered == r.end) break;
            order_more(r, scored, taken, sort_scratch);
        }
        const bool from_known = !r.known.empty() && (r.next == r.end || better_in_run(r.known.front(), scored[r.next]));
        if (!from_known && r.next == r.end) return std::nullopt;
        const Scored& best = from_known ? r.known.front() : scored[r.next];
        return Offer{best.key_bits, static_cast<std::uint32_t>(i), best.candidate << 1 | (best.exact() ? 1u : 0u)};
    };
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (const auto offer = offer_next(i)) heads.set(i, *offer);
    heads.start();
    // The top entry's offer gives way to its next one, if it has one.
    const auto move_on = [&](std::size_t i) {
        heads.replace_top(offer_next(i).value_or(OfferTree::kNone));
    };
    // Once every window is taken, the entries left get none.
    std::size_t free_windows = candidates.size();
    while (!heads.empty() && free_windows > 0) {
        const Offer t = heads.top();
        if (taken[t.candidate()]) {
            move_on(t.entry);
            continue;
        }
        if (!t.exact()) {
            measure_next(t.entry);
            move_on(t.entry);
            continue;
        }
        heads.replace_top(OfferTree::kNone);
        result[t.entry] = t.candidate();
        taken[t.candidate()] = 1;
        --free_windows;
    }
    return result;
}

}  // namespace corvane
