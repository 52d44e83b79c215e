#include "window_profiles/window_matching.h"

#include <fmt/core.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <compare>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

bool is_ascii_alphanumeric(char c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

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
    // How often each scalar occurs in `head`, by its low seven bits: two titles whose counts differ much
    // cannot be near in edit distance, which bounds their similarity without the distance itself.
    std::array<std::uint8_t, 128> counts{};
    // A hash of `text`: titles whose hashes differ are not equal, without comparing their bytes.
    std::uint64_t text_hash = 0;

    std::string_view word(std::size_t k) const {
        return std::string_view(text).substr(words[k].first, words[k].second);
    }
};

// Word ids for the titles of one assignment: each distinct word gets the next number.
// Looked up by the word's bytes, so that a word met before costs no copy.
struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using WordIds = std::unordered_map<std::string, std::uint64_t, WordHash, std::equal_to<>>;

// Gives each word of `p` its id (the words may repeat) and orders them by it, without repeats.
void intern_words(PreparedTitle& p, WordIds& ids) {
    std::vector<std::pair<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>>> keyed;
    keyed.reserve(p.words.size());
    for (std::size_t k = 0; k < p.words.size(); ++k) {
        auto it = ids.find(p.word(k));
        if (it == ids.end()) it = ids.emplace(std::string(p.word(k)), ids.size()).first;
        keyed.emplace_back(it->second, p.words[k]);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    keyed.erase(std::unique(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                keyed.end());
    p.hashes.resize(keyed.size());
    p.words.resize(keyed.size());
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        p.hashes[k] = keyed[k].first;
        p.words[k] = keyed[k].second;
    }
    p.interned = true;
}

// With `ids`, the words are interned (see intern_words) instead of ordered by hash.
PreparedTitle prepare(std::string normalized, WordIds* ids = nullptr) {
    PreparedTitle p;
    p.text = std::move(normalized);
    const std::string_view t = p.text;
    p.head.reserve(std::min(t.size(), kEditChars));
    std::size_t word_start = std::string_view::npos;
    const auto end_word = [&](std::size_t end) {
        p.words.emplace_back(static_cast<std::uint32_t>(word_start),
                             static_cast<std::uint32_t>(end - word_start));
        word_start = std::string_view::npos;
    };
    for (std::size_t i = 0; i < t.size();) {
        char32_t c = static_cast<unsigned char>(t[i]);
        // Titles are mostly ASCII, whose letters and digits need no table.
        const std::size_t len = c < 0x80 ? 1 : decode_utf8_at(t, i, c);
        const bool alphanumeric = c < 0x80 ? is_ascii_alphanumeric(static_cast<char>(c)) : is_alphanumeric(c);
        if (alphanumeric) {
            if (word_start == std::string_view::npos) word_start = i;
        } else if (word_start != std::string_view::npos) {
            end_word(i);
        }
        if (p.head.size() < kEditChars) {
            p.head.push_back(c);
            ++p.counts[c & 127];
        }
        i += len;
    }
    if (word_start != std::string_view::npos) end_word(t.size());
    p.text_hash = std::hash<std::string_view>{}(t);
    if (ids) {
        intern_words(p, *ids);
        return p;
    }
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

// One 64-row block of the same pass when the pattern takes more than one word (Myers' blocks).
struct EditBlock {
    std::uint64_t pv = ~std::uint64_t{0};
    std::uint64_t mv = 0;

    // One column of the block given the difference `in` entering it at its bottom row; gives the
    // difference leaving at `top`.
    // Without branches on the data: the differences in and out are as often one as another.
    int step(std::uint64_t eq, int in, std::uint64_t top) {
        const std::uint64_t in_minus = in < 0 ? 1 : 0;
        const std::uint64_t in_plus = in > 0 ? 1 : 0;
        const std::uint64_t xv = eq | mv;
        eq |= in_minus;
        const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
        std::uint64_t ph = mv | ~(xh | pv);
        std::uint64_t mh = pv & xh;
        const int out = static_cast<int>((ph & top) != 0) - static_cast<int>((mh & top) != 0);
        ph = (ph << 1) | in_plus;
        mh = (mh << 1) | in_minus;
        pv = mh | ~(xv | ph);
        mv = ph & xv;
        return out;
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

// Edit distance for a pattern of 65 to 128 scalars: the same pass in two words, the lower word's
// horizontal difference at its top row carried into the upper one.
std::size_t levenshtein_bits_wide(std::u32string_view pattern, std::u32string_view text) {
    const std::u32string_view low_part = pattern.substr(0, 64);
    const std::u32string_view high_part = pattern.substr(64);
    const PatternMasks low_masks(first_ascii_masks, low_part);
    const PatternMasks high_masks(second_ascii_masks, high_part);
    const std::uint64_t high_top = std::uint64_t{1} << (high_part.size() - 1);
    EditBlock low;
    EditBlock high;
    std::size_t distance = pattern.size();
    for (char32_t c : text) {
        const int carried = low.step(low_masks(c), 1, std::uint64_t{1} << 63);
        distance += static_cast<std::size_t>(high.step(high_masks(c), carried, high_top));
    }
    return distance;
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

// Both texts hold at most 128 scalars.
std::size_t levenshtein(std::u32string_view a, std::u32string_view b) {
    trim_shared_ends(a, b);
    if (a.empty() || b.empty()) return a.size() + b.size();
    return a.size() <= 64 ? levenshtein_bits(a, b) : levenshtein_bits_wide(a, b);
}

// The places of each scalar in a title's head (at most 128 scalars) as two words: made once for an entry's
// title and cut, for each window, to the part that the shared prefix and suffix leave.
class HeadMasks {
public:
    explicit HeadMasks(std::u32string_view head) {
        masks_.push_back({0, 0});
        for (std::size_t k = 0; k < head.size(); ++k) {
            const char32_t c = head[k];
            std::size_t slot;
            if (c < 128) {
                if (ascii_slot_[c] == 0) {
                    ascii_slot_[c] = static_cast<std::uint8_t>(masks_.size());
                    masks_.push_back({0, 0});
                }
                slot = ascii_slot_[c];
            } else {
                auto it = std::find_if(other_.begin(), other_.end(), [c](const auto& o) { return o.first == c; });
                if (it == other_.end()) {
                    other_.emplace_back(c, static_cast<std::uint8_t>(masks_.size()));
                    masks_.push_back({0, 0});
                    it = other_.end() - 1;
                }
                slot = it->second;
            }
            masks_[slot][k / 64] |= std::uint64_t{1} << (k % 64);
        }
        std::sort(other_.begin(), other_.end());
    }

    // `window(c, from)` for every ASCII `c`, kept for the last `from` asked for: the windows of one
    // program mostly share the prefix they are cut after.
    // Two are kept, the older one made over: a pass in two words asks for two at once.
    const std::array<std::uint64_t, 128>& ascii_windows(std::size_t from) const {
        for (Kept& k : kept_)
            if (k.from == from) {
                k.used = ++uses_;
                return k.windows;
            }
        Kept& k = kept_[0].used <= kept_[1].used ? kept_[0] : kept_[1];
        for (char32_t c = 0; c < 128; ++c) k.windows[c] = window(c, from);
        k.from = from;
        k.used = ++uses_;
        return k.windows;
    }

    // The bits of the places `from` to `from + 63` where `c` occurs.
    std::uint64_t window(char32_t c, std::size_t from) const {
        const std::array<std::uint64_t, 2>& m = masks_[slot_of(c)];
        if (from == 0) return m[0];
        if (from < 64) return (m[0] >> from) | (m[1] << (64 - from));
        return from < 128 ? m[1] >> (from - 64) : 0;
    }

private:
    std::size_t slot_of(char32_t c) const {
        if (c < 128) return ascii_slot_[c];
        const auto it = std::lower_bound(other_.begin(), other_.end(), std::pair<char32_t, std::uint8_t>{c, 0});
        return it != other_.end() && it->first == c ? it->second : 0;
    }

    std::array<std::uint8_t, 128> ascii_slot_{};
    std::vector<std::pair<char32_t, std::uint8_t>> other_;
    std::vector<std::array<std::uint64_t, 2>> masks_;
    struct Kept {
        std::array<std::uint64_t, 128> windows{};
        std::size_t from = ~std::size_t{0};
        std::uint64_t used = 0;
    };
    mutable std::array<Kept, 2> kept_{};
    mutable std::uint64_t uses_ = 0;
};

// The low `n` bits (n at most 64).
std::uint64_t low_bits(std::size_t n) {
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// `levenshtein(a, b)` where `masks` were made of `a`: the same trimming, the pass taken on the masks
// rather than on masks made for the pair.
std::size_t levenshtein_with(const HeadMasks& masks, std::u32string_view a, std::u32string_view b) {
    const std::size_t from = shared_prefix(a, b);
    a.remove_prefix(from);
    b.remove_prefix(from);
    const std::size_t shared = shared_suffix(a, b);
    a.remove_suffix(shared);
    b.remove_suffix(shared);
    if (a.empty() || b.empty()) return a.size() + b.size();
    if (a.size() <= 64) {
        const std::uint64_t keep = low_bits(a.size());
        EditColumns columns(a.size());
        for (char32_t c : b) columns.step(masks.window(c, from) & keep);
        return columns.distance;
    }
    const std::uint64_t keep = low_bits(a.size() - 64);
    const std::uint64_t high_top = std::uint64_t{1} << (a.size() - 65);
    EditBlock low;
    EditBlock high;
    std::size_t distance = a.size();
    const std::array<std::uint64_t, 128>& low_ascii = masks.ascii_windows(from);
    const std::array<std::uint64_t, 128>& high_ascii = masks.ascii_windows(from + 64);
    for (char32_t c : b) {
        const std::uint64_t low_eq = c < 128 ? low_ascii[c] : masks.window(c, from);
        const std::uint64_t high_eq = c < 128 ? high_ascii[c] : masks.window(c, from + 64);
        const int carried = low.step(low_eq, 1, std::uint64_t{1} << 63);
        distance += static_cast<std::size_t>(high.step(high_eq & keep, carried, high_top));
    }
    return distance;
}

// `levenshtein_with(masks, a, b)` for several texts `b` at once: each pass waits on its own previous
// column, so passes taken side by side overlap. Pairs whose trimmed pattern needs two words, or nothing
// at all, are done on their own.
template <std::size_t N>
void levenshtein_with_each(const HeadMasks& masks, std::u32string_view a, const std::array<std::u32string_view, N>& texts,
                           std::size_t count, std::array<std::size_t, N>& out) {
    struct Lane {
        std::u32string_view text;
        std::size_t from = 0;
        std::uint64_t keep = 0;
        std::uint64_t last = 0;
        std::uint64_t vp = ~std::uint64_t{0};
        std::uint64_t vn = 0;
        std::size_t distance = 0;
    };
    std::array<Lane, N> lanes;
    std::array<std::size_t, N> which{};
    std::size_t active = 0;
    std::size_t longest = 0;
    for (std::size_t k = 0; k < count; ++k) {
        std::u32string_view x = a;
        std::u32string_view y = texts[k];
        const std::size_t from = shared_prefix(x, y);
        x.remove_prefix(from);
        y.remove_prefix(from);
        const std::size_t shared = shared_suffix(x, y);
        x.remove_suffix(shared);
        y.remove_suffix(shared);
        if (x.empty() || y.empty() || x.size() > 64) {
            out[k] = levenshtein_with(masks, a, texts[k]);
            continue;
        }
        Lane& lane = lanes[active];
        lane.text = y;
        lane.from = from;
        lane.keep = low_bits(x.size());
        lane.last = std::uint64_t{1} << (x.size() - 1);
        lane.distance = x.size();
        which[active++] = k;
        longest = std::max(longest, y.size());
    }
    // Lanes cut after the same prefix share one table of ASCII windows.
    const std::array<std::uint64_t, 128>* ascii = nullptr;
    if (active > 0 && std::all_of(lanes.begin(), lanes.begin() + static_cast<std::ptrdiff_t>(active),
                                  [&](const Lane& lane) { return lane.from == lanes[0].from; }))
        ascii = &masks.ascii_windows(lanes[0].from);
    for (std::size_t step = 0; step < longest; ++step) {
        for (std::size_t l = 0; l < active; ++l) {
            Lane& lane = lanes[l];
            if (step >= lane.text.size()) continue;
            // The pass of EditColumns::step.
            const char32_t c = lane.text[step];
            const std::uint64_t x = (ascii && c < 128 ? (*ascii)[c] : masks.window(c, lane.from)) & lane.keep;
            const std::uint64_t d0 = (((x & lane.vp) + lane.vp) ^ lane.vp) | x | lane.vn;
            std::uint64_t hp = lane.vn | ~(d0 | lane.vp);
            std::uint64_t hn = d0 & lane.vp;
            lane.distance += (hp & lane.last) ? 1 : 0;
            lane.distance -= (hn & lane.last) ? 1 : 0;
            hp = (hp << 1) | 1;
            hn = hn << 1;
            lane.vp = hn | ~(d0 | hp);
            lane.vn = hp & d0;
        }
    }
    for (std::size_t l = 0; l < active; ++l) out[which[l]] = lanes[l].distance;
}

// Whether `similarity` has its value without the word and edit measures, and that value.
// Whether two prepared titles are the same text.
bool same_text(const PreparedTitle& a, const PreparedTitle& b) {
    return a.text_hash == b.text_hash && a.text == b.text;
}

std::optional<double> plain_similarity(const PreparedTitle& a, const PreparedTitle& b) {
    if (same_text(a, b)) return 1.0;
    if (a.text.empty() || b.text.empty()) return 0.0;
    return std::nullopt;
}

// The words of an interned title as bits by word id: the words another interned title shares with it
// are counted with one test for each of its words, where a merge of the two lists waits on a branch for
// each step. Made once for an entry's title and used with each of its windows.
class WordBits {
public:
    explicit WordBits(const PreparedTitle& t) : size_(t.words.size()) {
        for (const std::uint64_t id : t.hashes) {
            if (id / 64 >= bits_.size()) bits_.resize(id / 64 + 1);
            bits_[id / 64] |= std::uint64_t{1} << (id % 64);
        }
    }

    // The words shared with `b` (interned with the same ids) and the words of both, which jaccard()
    // divides.
    struct Shared {
        std::size_t common;
        std::size_t all;
    };
    Shared shared_with(const PreparedTitle& b) const {
        std::size_t common = 0;
        for (const std::uint64_t id : b.hashes) {
            const std::size_t w = id / 64;
            common += w < bits_.size() ? (bits_[w] >> (id % 64)) & 1 : 0;
        }
        return {common, size_ + b.words.size() - common};
    }

private:
    std::vector<std::uint64_t> bits_;
    std::size_t size_;
};

double similarity_from(const PreparedTitle& a, const PreparedTitle& b, std::size_t distance, double j) {
    const std::size_t longest = std::max({a.head.size(), b.head.size(), std::size_t{1}});
    const double l = 1.0 - static_cast<double>(distance) / static_cast<double>(longest);
    return std::max(j, l);
}

// The same value from the shared word counts, with one division where the two measures differ: which
// fraction is larger is known from their integers (fractions this small that differ at all differ by far
// more than a rounding), and only that one is divided out.
double similarity_from(const PreparedTitle& a, const PreparedTitle& b, std::size_t distance, WordBits::Shared w) {
    const std::size_t longest = std::max({a.head.size(), b.head.size(), std::size_t{1}});
    if (w.all != 0 && distance <= longest) {
        const std::size_t words_side = w.common * longest;
        const std::size_t edit_side = (longest - distance) * w.all;
        if (words_side > edit_side) return static_cast<double>(w.common) / static_cast<double>(w.all);
        if (words_side < edit_side) return 1.0 - static_cast<double>(distance) / static_cast<double>(longest);
    }
    return similarity_from(a, b, distance,
                           w.all == 0 ? 0.0 : static_cast<double>(w.common) / static_cast<double>(w.all));
}

double similarity(const PreparedTitle& a, const PreparedTitle& b) {
    if (const auto plain = plain_similarity(a, b)) return *plain;
    return similarity_from(a, b, levenshtein(a.head, b.head), jaccard(a, b));
}

// `similarity(a, b[k])` for each k below `count`, where `masks` were made of `a.head` and `words` of `a`.
template <std::size_t N>
void similarity_with_each(const HeadMasks& masks, const WordBits& words, const PreparedTitle& a,
                          const std::array<const PreparedTitle*, N>& b, std::size_t count, std::array<double, N>& out) {
    std::array<std::u32string_view, N> texts{};
    std::array<std::size_t, N> place{};
    std::size_t measured = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (const auto plain = plain_similarity(a, *b[k])) {
            out[k] = *plain;
            continue;
        }
        place[measured] = k;
        texts[measured++] = b[k]->head;
    }
    std::array<std::size_t, N> distances{};
    levenshtein_with_each(masks, a.head, texts, measured, distances);
    for (std::size_t m = 0; m < measured; ++m)
        out[place[m]] = similarity_from(a, *b[place[m]], distances[m], words.shared_with(*b[place[m]]));
}

// The summed difference of the two titles' scalar counts. Each inserted or deleted scalar changes it by
// one and each substituted one by at most two.
std::size_t count_difference(const PreparedTitle& a, const PreparedTitle& b) {
#if defined(__SSE2__)
    __m128i sum = _mm_setzero_si128();
    for (std::size_t k = 0; k < a.counts.size(); k += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.counts.data() + k));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.counts.data() + k));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(x, y));
    }
    return static_cast<std::size_t>(_mm_cvtsi128_si64(sum)) +
           static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
#else
    std::size_t sum = 0;
    for (std::size_t k = 0; k < a.counts.size(); ++k)
        sum += a.counts[k] > b.counts[k] ? a.counts[k] - b.counts[k] : b.counts[k] - a.counts[k];
    return sum;
#endif
}

// The edit distance of two heads is at least half their count difference plus half their length
// difference: every edit that changes the length changes the counts by one, any other by at most two.
std::size_t least_distance(const PreparedTitle& a, const PreparedTitle& b) {
    const std::size_t la = a.head.size(), lb = b.head.size();
    return (count_difference(a, b) + (la > lb ? la - lb : lb - la)) / 2;
}

// A value `similarity` never exceeds: the word measure itself (`words` made of `a`) with a bound of the
// edit measure from the least distance. It is computed by the same expression as the exact one, so the
// bound holds after rounding.
double similarity_bound(const PreparedTitle& a, const WordBits& words, const PreparedTitle& b) {
    if (const auto plain = plain_similarity(a, b)) return *plain;
    return similarity_from(a, b, least_distance(a, b), words.shared_with(b));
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
                                      prepare(normalize_title(title.substr(0, title.size() - suffix_length)), ids));
        return by_suffix_length.back().second;
    }
};

struct Triple {
    double score;
    std::size_t entry;
    std::size_t candidate;
};

// A candidate in its entry's run: its key is its score once `exact`, else a value the score cannot
// exceed. Scores are never negative, so the bits of their doubles order them as unsigned integers do
// (as the total order on f64 does), which costs one integer comparison.
struct Scored {
    std::uint64_t key_bits = 0;
    std::uint32_t candidate = 0;
    // A full word, so that a copy of the whole is one 16-byte move: the heap and sorting code copy them
    // back and forth, and a copy in two overlapping parts makes the next read of it wait.
    std::uint32_t exact = 0;

    Scored() = default;
    Scored(double key, std::uint32_t candidate, bool exact)
        : key_bits(std::bit_cast<std::uint64_t>(key)), candidate(candidate), exact(exact ? 1 : 0) {}
    double key() const { return std::bit_cast<double>(key_bits); }
};

// "a comes before b" in a run: higher keys first, then lower indices.
bool better_in_run(const Scored& a, const Scored& b) {
    if (a.key_bits != b.key_bits) return a.key_bits > b.key_bits;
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
    // Past its gates, a pair whose titles differ scores `base + factor * similarity`, on the titles
    // without their application suffix when `stripped`.
    double base = 0.0;
    double factor = 0.0;
    bool stripped = false;
    // Made of the title the similarity is taken on, when a pair first needs it.
    std::optional<HeadMasks> masks;
    std::optional<WordBits> words;
    // The row of the application suffixes that `suffix` is.
    std::size_t suffix_row = 0;
};

// Puts a run in run order. The keys of a run are alike: a radix sort by sixteen bits of the keys from
// their highest differing bit down, in two passes of eight (each keeping the order of equal ones, which
// is the candidates' order), puts nearly all of them in place without a branch on the keys, and an
// insertion sort orders the few that share those bits.
void sort_run(std::span<Scored> run, std::vector<Scored>& scratch) {
    if (run.size() < 2) return;
    std::uint64_t differ = 0;
    std::uint64_t low_key = run[0].key_bits;
    for (const Scored& s : run) {
        differ |= s.key_bits ^ run[0].key_bits;
        low_key = std::min(low_key, s.key_bits);
    }
    if (differ == 0) return;
    constexpr int kBits = 16;
    const int high = 63 - std::countl_zero(differ);
    const int shift = std::max(0, high + 1 - kBits);
    // Highest keys first: the digits count down from the top.
    const auto digits = [&](const Scored& s) {
        return static_cast<std::uint32_t>(0xFFFF - (((s.key_bits - low_key) >> shift) & 0xFFFF));
    };
    scratch.resize(run.size());
    std::span<Scored> from = run;
    std::span<Scored> to = scratch;
    for (int pass = 0; pass < 2; ++pass) {
        std::array<std::uint32_t, 257> count{};
        for (const Scored& s : from) ++count[((digits(s) >> (8 * pass)) & 0xFF) + 1];
        for (std::size_t b = 1; b < count.size(); ++b) count[b] += count[b - 1];
        for (const Scored& s : from) to[count[(digits(s) >> (8 * pass)) & 0xFF]++] = s;
        std::swap(from, to);
    }
    for (std::size_t k = 1; k < run.size(); ++k) {
        const Scored s = run[k];
        std::size_t at = k;
        for (; at > 0 && better_in_run(s, run[at - 1]); --at) run[at] = run[at - 1];
        run[at] = s;
    }
}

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
    // By window: a bit for each row of the application suffixes its title ends with.
    std::vector<std::uint32_t> window_suffixes(candidates.size());
    static_assert(kAppTitleSuffixes.size() <= 32);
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

    // Each entry's candidates, one run per entry in one array (reserved once for the worst case).
    std::vector<Scored> scored;
    std::size_t reserve = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i >= eligible.size() || !eligible[i]) continue;
        if (const auto group = by_exe.find(program_key(entries[i].exe)); group != by_exe.end())
            reserve += group->second.size();
    }
    scored.reserve(reserve);
    struct Run {
        std::size_t next = 0;    // the next pair to look at
        bool sorted = false;     // [next, end) is in run order
        std::size_t end = 0;
        // Pairs whose exact score is known and that were not offered yet, as a heap in run order.
        std::vector<Scored> known;
    };
    std::vector<Run> runs(entries.size());
    std::vector<EntryTitles> titles(entries.size());
    std::vector<double> entry_depth(entries.size());
    std::vector<std::uint32_t> entry_monitor(entries.size());
    // A pair's score from its title score: monitor and stacking order add to it.
    const auto pair_score = [&](std::size_t i, std::size_t j, double title_score) {
        double score = title_score * 100.0;
        if (window_monitor[j] == entry_monitor[i]) score += 10.0;
        score += 1.0 - std::min(1.0, std::fabs(entry_depth[i] - window_depth[j]));
        return score;
    };
    // The titles a pair's similarity is taken on.
    const auto pair_titles = [&](std::size_t i, std::size_t j) -> std::pair<const PreparedTitle*, const PreparedTitle*> {
        const EntryTitles& t = titles[i];
        if (t.stripped)
            return {&t.te_stripped, &stripped_titles[j].get(window_titles[j]->text, t.suffix->size(), &word_ids)};
        return {&t.te, &*window_titles[j]};
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i >= eligible.size() || !eligible[i]) continue;
        const MatchEntry& e = entries[i];
        const auto group = by_exe.find(program_key(e.exe));
        if (group == by_exe.end()) continue;

        EntryTitles& t = titles[i];
        if (e.titleMatch == "regex") {
            auto compiled =
                compile_title_pattern(trim_white_space(e.titlePattern).empty() ? e.title : e.titlePattern);
            if (compiled) t.pattern = std::move(*compiled);
        }
        t.te = prepare(normalize_title(e.title), &word_ids);
        if (e.titleMatch == "contains") t.needle = contains_needle(e);
        // Smart entries with an application suffix compare the titles without it; prepared once here.
        const bool frame_host = equals_ignore_ascii_case(e.exe, kFrameHostExe);
        if (is_smart_mode(e.titleMatch) && !frame_host) {
            t.suffix = app_title_suffix(t.te.text);
            t.smart_plain = !t.suffix;
        }
        if (t.suffix)
            t.suffix_row = static_cast<std::size_t>(
                std::find_if(kAppTitleSuffixes.begin(), kAppTitleSuffixes.end(),
                             [&](std::string_view row) { return row.data() == t.suffix->data(); }) -
                kAppTitleSuffixes.begin());
        if (t.suffix)
            t.te_stripped =
                prepare(normalize_title(std::string_view(t.te.text).substr(0, t.te.text.size() - t.suffix->size())),
                        &word_ids);
        t.ignore_mode = e.titleMatch == "ignore";
        if (t.smart_plain) {
            t.factor = 0.6;
        } else if (t.ignore_mode) {
            t.factor = 0.5;
        } else if (t.suffix) {
            t.base = 0.2, t.factor = 0.7, t.stripped = true;
        } else if (e.titleMatch == "contains" || e.titleMatch == "regex") {
            t.base = 0.5, t.factor = 0.5;
        } else if (is_smart_mode(e.titleMatch)) {
            t.base = 0.2, t.factor = 0.7;  // a packaged app's title
        }
        const std::uint32_t entry_class = name_id(e.className);
        entry_monitor[i] = name_id(e.monitor);
        entry_depth[i] = static_cast<double>(e.zOrder) / n;

        // Every pair past the gates joins the run with its exact score where that costs nothing, and with
        // a bound of it where the similarity is needed: the similarity is computed only for the pairs
        // that come to lead the run.
        const std::size_t begin = scored.size();
        for (std::size_t j : group->second) {
            const WindowCandidate& w = candidates[j];
            if (!e.className.empty() && !w.className.empty() && entry_class != window_class[j]) continue;
            if (!window_titles[j]) {
                window_titles[j] = prepare(normalize_title(w.title), &word_ids);
                for (std::size_t k = 0; k < kAppTitleSuffixes.size(); ++k)
                    if (ends_with_ignore_ascii_case(window_titles[j]->text, kAppTitleSuffixes[k]))
                        window_suffixes[j] |= std::uint32_t{1} << k;
            }
            const PreparedTitle& tw = *window_titles[j];
            const auto cand = static_cast<std::uint32_t>(j);
            bool same_counts_as_one = false;  // the rule gives 1.0 to equal titles
            if (t.smart_plain || t.ignore_mode) {
                same_counts_as_one = t.smart_plain;
            } else if (t.suffix) {
                if (!(window_suffixes[j] >> t.suffix_row & 1)) continue;
                same_counts_as_one = true;
            } else if (e.titleMatch == "exact") {
                if (!same_text(t.te, tw)) continue;
                scored.push_back({pair_score(i, j, 1.0), cand, true});
                continue;
            } else if (e.titleMatch == "regex") {
                if (!t.pattern || !title_pattern_finds(*t.pattern, w.title)) continue;
            } else if (e.titleMatch == "contains") {
                if (tw.text.find(t.needle) == std::string::npos) continue;
            } else {
                // A packaged app: its window titles must agree after the last dash.
                if (title_after_last_dash(t.te.text) != title_after_last_dash(tw.text)) continue;
                same_counts_as_one = true;
            }
            if (same_counts_as_one && same_text(t.te, tw)) {
                scored.push_back({pair_score(i, j, 1.0), cand, true});
                continue;
            }
            const auto [x, y] = pair_titles(i, j);
            if (!t.words) t.words.emplace(*x);
            scored.push_back({pair_score(i, j, t.base + t.factor * similarity_bound(*x, *t.words, *y)), cand, false});
        }
        runs[i].next = begin;
        runs[i].end = scored.size();
    }

    // Taking the pairs best first (score, then entry, then candidate) is the same as taking, over the
    // entries' own best pairs, the best one again and again: an entry whose best candidate is taken
    // already moves on to its next. A run is put in run order when its entry first offers; its pairs are
    // read in that order, a bound replaced by the exact score (never higher), which joins the run's known
    // pairs. The best known pair is the entry's best once it comes before the next pair of the run, which
    // no score of the rest can pass. Bounds are replaced a few at a time, whose passes overlap.
    std::vector<bool> taken(candidates.size(), false);
    std::vector<Triple> heads;
    heads.reserve(entries.size());
    std::vector<Scored> sort_scratch;
    // As function objects, so that the heap code can inline the comparisons. A heap's top is its last
    // element in the order it is given, so the heap of known pairs takes the run order turned round.
    const auto heap_run_order = [](const Scored& a, const Scored& b) { return better_in_run(b, a); };
    const auto heap_order = [](const Triple& a, const Triple& b) { return worse_triple(a, b); };
    constexpr std::size_t kTogether = 4;
    const auto offer_next = [&](std::size_t i) {
        Run& r = runs[i];
        if (!r.sorted) {
            sort_run(std::span(scored).subspan(r.next, r.end - r.next), sort_scratch);
            r.sorted = true;
        }
        while (true) {
            while (!r.known.empty() && taken[r.known.front().candidate]) {
                std::pop_heap(r.known.begin(), r.known.end(), heap_run_order);
                r.known.pop_back();
            }
            // A window taken already can never be this entry's: look no further at it.
            while (r.next != r.end && taken[scored[r.next].candidate]) ++r.next;
            if (!r.known.empty() && (r.next == r.end || better_in_run(r.known.front(), scored[r.next]))) {
                const Scored best = r.known.front();
                std::pop_heap(r.known.begin(), r.known.end(), heap_run_order);
                r.known.pop_back();
                heads.push_back({best.key(), i, best.candidate});
                std::push_heap(heads.begin(), heads.end(), heap_order);
                return;
            }
            if (r.next == r.end) return;
            if (scored[r.next].exact) {
                r.known.push_back(scored[r.next++]);
                std::push_heap(r.known.begin(), r.known.end(), heap_run_order);
                continue;
            }
            // The next few bounds of the run whose windows are free, measured together.
            EntryTitles& t = titles[i];
            std::array<std::uint32_t, kTogether> cands{};
            std::array<const PreparedTitle*, kTogether> others{};
            std::size_t count = 0;
            const PreparedTitle* mine = nullptr;
            for (; r.next != r.end && count < kTogether; ++r.next) {
                const Scored& s = scored[r.next];
                if (taken[s.candidate]) continue;
                if (s.exact) break;
                const auto [x, y] = pair_titles(i, s.candidate);
                mine = x;
                cands[count] = s.candidate;
                others[count++] = y;
            }
            if (!t.masks) t.masks.emplace(mine->head);
            if (!t.words) t.words.emplace(*mine);
            std::array<double, kTogether> sims{};
            similarity_with_each(*t.masks, *t.words, *mine, others, count, sims);
            for (std::size_t k = 0; k < count; ++k) {
                r.known.emplace_back(pair_score(i, cands[k], t.base + t.factor * sims[k]), cands[k], true);
                std::push_heap(r.known.begin(), r.known.end(), heap_run_order);
            }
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
