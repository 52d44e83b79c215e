#include "json/reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/writer.h"

namespace corvane::json {

namespace {

// Inline wherever it is used: the steps of a tree are inlined into one another, and past the compiler's
// limit of growth for a function it calls even a step this small.
[[gnu::always_inline]] inline bool is_ws(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the well-formed UTF-8 sequence starting at s[0] (a byte >= 0x80), or 0 when it is not one.
std::size_t utf8_sequence_length(const unsigned char* s, std::size_t avail) {
    unsigned char c = s[0];
    std::size_t len;
    std::uint32_t min;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (avail < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

#if defined(__SSE2__)
// The bytes of `v` that a string scan must look at: a quote, a backslash, a control character or a
// non-ASCII byte, as a mask with the first byte lowest.
[[gnu::always_inline]] inline unsigned special_mask(__m128i v) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // A signed compare catches both the controls (0x00-0x1F) and the bytes from 0x80 (negative).
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                     _mm_cmplt_epi8(v, space));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

inline bool is_string_special(unsigned char c) {
    return c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
}

// The first byte at or after `p` that a string scan must look at, or `end` when there is none. Sixteen
// bytes at a time where the processor allows, since most strings are long runs of plain ASCII.
[[gnu::always_inline]] inline const unsigned char* find_string_special(const unsigned char* p,
                                                                      const unsigned char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        const unsigned mask = special_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (mask != 0) return p + std::countr_zero(mask);
        p += 16;
    }
#endif
    while (p < end && !is_string_special(*p))
        ++p;
    return p;
}

// Writes `cp` as UTF-8 at `d` and gives the end of what it wrote.
inline char* put_utf8(char* d, std::uint32_t cp) {
    if (cp < 0x80) {
        *d++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *d++ = static_cast<char>(0xC0 | (cp >> 6));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *d++ = static_cast<char>(0xE0 | (cp >> 12));
        *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *d++ = static_cast<char>(0xF0 | (cp >> 18));
        *d++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return d;
}

// The value of the four hex digits at `p`, or -1 when one is not a hex digit.
inline std::int32_t hex4(const unsigned char* p) {
    std::int32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const int h = hex_value(static_cast<char>(p[i]));
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// What each simple escape (a backslash and one character) stands for; zero for the others.
constexpr auto simple_escapes = [] {
    std::array<char, 256> table{};
    table['"'] = '"';
    table['\\'] = '\\';
    table['/'] = '/';
    table['b'] = '\b';
    table['f'] = '\f';
    table['n'] = '\n';
    table['r'] = '\r';
    table['t'] = '\t';
    return table;
}();

// Decodes a string that has an escape into `buffer`, whose size it uses as room (growing it as needed):
// `content` is the first byte after the opening quote. Sixteen bytes are copied at a time and then
// looked at, so a run between escapes costs one copy. Gives the decoded length and sets `p` past the
// closing quote; gives false, with `p` anywhere, where the string is not well formed, which the general
// scan then reports.
bool decode_escaped(const unsigned char* content, const unsigned char*& p, const unsigned char* end,
                    std::string& buffer, std::size_t& length) {
    if (buffer.size() < 256) buffer.resize(256);
    char* base = buffer.data();
    char* limit = base + buffer.size();
    char* d = base;
    p = content;
    for (;;) {
        // Every step below writes at most 16 bytes.
        if (limit - d < 32) {
            const auto used = static_cast<std::size_t>(d - base);
            buffer.resize(buffer.size() * 2);
            base = buffer.data();
            limit = base + buffer.size();
            d = base + used;
        }
        // A run of plain bytes is copied up to the next byte to look at.
#if defined(__SSE2__)
        if (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
            const unsigned mask = special_mask(v);
            if (mask == 0) {
                p += 16;
                d += 16;
                continue;
            }
            const unsigned k = static_cast<unsigned>(std::countr_zero(mask));
            p += k;
            d += k;
        }
#endif
        if (p == end) return false;
        const unsigned char c = *p;
        if (c == '\\') {
            if (end - p < 2) return false;
            // A table rather than a switch: the kinds of escape in a text follow no pattern that the
            // processor could foresee a jump by.
            const char simple = simple_escapes[p[1]];
            if (simple != 0) {
                *d++ = simple;
                p += 2;
                continue;
            }
            if (p[1] != 'u' || end - p < 6) return false;
            std::int32_t cp = hex4(p + 2);
            p += 6;
            if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return false;
                const std::int32_t low = hex4(p + 2);
                if (low < 0xDC00 || low > 0xDFFF) return false;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                p += 6;
            }
            d = put_utf8(d, static_cast<std::uint32_t>(cp));
        } else if (!is_string_special(c)) {
            *d++ = static_cast<char>(c);
            ++p;
        } else if (c == '"') {
            length = static_cast<std::size_t>(d - base);
            ++p;
            return true;
        } else if (c >= 0x80) {
            const std::size_t len = utf8_sequence_length(p, static_cast<std::size_t>(end - p));
            if (len == 0) return false;
            if (end - p >= 4) {
                std::memcpy(d, p, 4);  // one fixed-size move; only `len` bytes are kept
            } else {
                std::memcpy(d, p, len);
            }
            d += len;
            p += len;
        } else {
            return false;  // a control character
        }
    }
}

// Eight bytes read as they lie in memory (the first byte lowest). These three are forced inline: with
// two member loops that each hold a number's steps, the compiler would otherwise call them.
[[gnu::always_inline]] inline std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// How many of the eight bytes of `w` (the first byte lowest) are decimal digits before the first that is not.
[[gnu::always_inline]] inline unsigned leading_digits(std::uint64_t w) {
    const std::uint64_t x = w ^ 0x3030303030303030ull;  // a digit becomes its value
    // A byte is not a digit where its value is 10 or more, or where it has its top bit.
    const std::uint64_t other = (((x & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | x) & 0x8080808080808080ull;
    return other ? static_cast<unsigned>(std::countr_zero(other)) / 8 : 8;
}

// The value of the first `k` (1 to 8) digits of `w`.
[[gnu::always_inline]] inline std::uint64_t digits_value(std::uint64_t w, unsigned k) {
    std::uint64_t v = (w & 0x0F0F0F0F0F0F0F0Full) << (8 * (8 - k));  // the first digit is the highest byte
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
}

constexpr std::uint64_t powers_of_ten[] = {1,      10,      100,      1000,      10000,
                                           100000, 1000000, 10000000, 100000000};

// Takes the digits at `p` into `mantissa` eight bytes at a time while eight can be read, at most `room` of
// them (a run that would pass it is left to the caller); moves `p` past them and gives their count.
inline std::size_t take_digit_runs(const char* data, std::size_t size, std::size_t& p, std::uint64_t& mantissa,
                                   std::size_t room) {
    std::size_t taken = 0;
    while (size - p >= 8) {
        const std::uint64_t w = load_word(data + p);
        const unsigned k = leading_digits(w);
        if (k == 0 || taken + k > room) break;
        mantissa = mantissa * powers_of_ten[k] + digits_value(w, k);
        p += k;
        taken += k;
        if (k < 8) break;
    }
    return taken;
}

// The double nearest to ±`mantissa` × 10^`scale` where `mantissa` holds at most 19 digits and a long
// double's two roundings give it; false where the general conversion must decide. Out of line: most
// numbers take the path of exact_double below.
[[gnu::noinline]] bool exact_double_wide([[maybe_unused]] std::uint64_t mantissa, [[maybe_unused]] int scale,
                                         [[maybe_unused]] bool negative, [[maybe_unused]] double& out) {
#if LDBL_MANT_DIG == 64
    // Scaled by a power of ten that the 64-bit significand of a long double holds exactly: one rounding
    // there, then one to a double. The second rounding is the correct one unless the first left the value
    // exactly halfway between two doubles.
    if (scale >= -27 && scale <= 27) {
        static constexpr long double powers[] = {
            1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
            1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
        long double value = static_cast<long double>(mantissa);
        value = scale < 0 ? value / powers[-scale] : value * powers[scale];
        std::uint64_t significand;
        std::memcpy(&significand, &value, sizeof significand);
        if ((significand & 0x7FF) != 0x400) {
            out = static_cast<double>(negative ? -value : value);
            return true;
        }
    }
#endif
    return false;
}

// The double nearest to ±`mantissa` × 10^`scale`, where `mantissa` holds at most 19 digits and one or two
// roundings give it; false where the general conversion must decide. Inline for the usual case.
[[gnu::always_inline]] inline bool exact_double(std::uint64_t mantissa, int scale, bool negative, double& out) {
#if FLT_EVAL_METHOD == 0
    // Digits that a double holds exactly, scaled by an exactly held power of ten: one correctly rounded
    // operation gives the correctly rounded value.
    if (mantissa <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
        static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        double value = static_cast<double>(mantissa);
        value = scale < 0 ? value / powers[-scale] : value * powers[scale];
        out = negative ? -value : value;
        return true;
    }
#endif
    return exact_double_wide(mantissa, scale, negative, out);
}

// The doubles nearest to 0.0, 0.1, ... 9.9: the most common fractions ("0.5", "1.0") read without a
// division, whose latency the next value would otherwise wait behind.
constexpr auto tenths = [] {
    std::array<double, 100> t{};
    for (int i = 0; i < 100; ++i)
        t[static_cast<std::size_t>(i)] = i / 10.0;
    return t;
}();

// The seed of the key hashes, so that a document cannot be written to make its keys collide.
std::uint64_t key_seed() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ 0x9E3779B97F4A7C15ull;
    }();
    return seed;
}

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ull;
    h ^= h >> 32;
    return h;
}

// A seeded hash of an object key, compared before the keys themselves.
std::uint64_t key_print(std::string_view key, std::uint64_t seed) {
    std::uint64_t h = seed ^ (key.size() * 0xff51afd7ed558ccdull);
    const char* p = key.data();
    std::size_t n = key.size();
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = mix(h ^ w);
        p += 8;
        n -= 8;
    }
    if (n >= 4) {
        // Two loads that overlap when fewer than eight bytes are left; the length is already mixed in.
        std::uint32_t lo;
        std::uint32_t hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        h = mix(h ^ (lo | (static_cast<std::uint64_t>(hi) << 32)));
    } else if (n > 0) {
        const auto* b = reinterpret_cast<const unsigned char*>(p);
        h = mix(h ^ (b[0] | (static_cast<std::uint64_t>(b[n / 2]) << 8) |
                     (static_cast<std::uint64_t>(b[n - 1]) << 16)));
    }
    return h;
}

// The two words of an inline String holding `s` (a key or a value of at most String::max_inline bytes),
// made in registers: `s` must have 16 readable bytes from its start. Little-endian layout: the kind, the
// length, then the text padded with zero bytes.
using detail::KeyWords;
[[gnu::always_inline]] inline KeyWords inline_words(std::string_view s) {
    static_assert(std::endian::native == std::endian::little);
    const std::size_t n = s.size();
    std::uint64_t lo;
    std::uint64_t hi;
    std::memcpy(&lo, s.data(), 8);
    std::memcpy(&hi, s.data() + 6, 8);
    // By length: which bytes of the two loads belong to the text. A table costs less than working the
    // masks out for every key.
    static constexpr auto masks = [] {
        std::array<KeyWords, String::max_inline + 1> m{};
        auto low_bytes = [](std::size_t k) { return k >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * k)) - 1; };
        for (std::size_t k = 0; k < m.size(); ++k)
            m[k] = {low_bytes(k < 6 ? k : 6), low_bytes(k > 6 ? k - 6 : 0)};
        return m;
    }();
    lo &= masks[n].head;
    hi &= masks[n].tail;
    return {static_cast<std::uint64_t>(Kind::string) | (static_cast<std::uint64_t>(n) << 8) | (lo << 16), hi};
}

// The same for a short text that does not lie in the text with 16 bytes readable from its start (one near
// the end of the text, or one decoded from escapes): read with loads that stay inside it, which may
// overlap, so that it too is stored as whole words rather than in parts that a load of its head word would
// wait on.
inline KeyWords inline_words_copied(std::string_view s) {
    const std::size_t n = s.size();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::uint64_t first = 0;  // bytes 0-7 of the text padded with zero bytes
    std::uint64_t second = 0;  // bytes 8-15
    if (n > 8) {
        first = load_word(s.data());
        second = load_word(s.data() + n - 8) >> (8 * (16 - n));
    } else if (n == 8) {
        first = load_word(s.data());
    } else if (n >= 4) {
        std::uint32_t lo;
        std::uint32_t hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        first = lo | (static_cast<std::uint64_t>(hi) << (8 * (n - 4)));
    } else if (n > 0) {
        first = p[0] | (static_cast<std::uint64_t>(p[n / 2]) << (8 * (n / 2))) |
                (static_cast<std::uint64_t>(p[n - 1]) << (8 * (n - 1)));
    }
    return {static_cast<std::uint64_t>(Kind::string) | (static_cast<std::uint64_t>(n) << 8) | (first << 16),
            (first >> 48) | (second << 16)};
}

// The place of a list or map's guesses and shapes, from the words of the key that holds it.
inline std::size_t slot_of(std::uint64_t key) {
    static_assert(detail::ReaderScratch::slots == 256);
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 56);
}

// Objects with more members than this find repeated keys through a hash index instead of a scan.
constexpr std::size_t linear_key_limit = 64;

// An open-addressing index of the members of one large object being read: slot values are member
// positions plus one, zero is free; the slot count is a power of two at least twice the member count.
struct KeyIndex {
    std::vector<std::uint32_t> slots;
    // What the prints of the object's keys are hashed with, once the index is in use.
    std::uint64_t seed = 0;
    // Where the object's prints start on the stack of them (ReaderScratch::key_prints).
    std::size_t base = 0;

    void insert(std::uint64_t print, std::size_t position) {
        const std::size_t m = slots.size() - 1;
        std::size_t i = print & m;
        while (slots[i] != 0)
            i = (i + 1) & m;
        slots[i] = static_cast<std::uint32_t>(position + 1);
    }

    void rebuild(const std::uint64_t* prints, std::size_t count) {
        slots.assign(std::bit_ceil(count * 4), 0);
        for (std::size_t i = 0; i < count; ++i)
            insert(prints[i], i);
    }
};

}  // namespace

namespace {

// The scratch the last reader of this thread left, if it is not taken by a reader still reading.
thread_local std::unique_ptr<detail::ReaderScratch> spare_scratch;

// Buffers grown past these are let go rather than kept for the next reader.
constexpr std::size_t kKeptPrints = 1 << 14;
constexpr std::size_t kKeptText = 1 << 16;
constexpr std::size_t kKeptLongKeys = 1 << 14;

// The long keys kept are let go together with every shape that points into them.
void forget_long_keys(detail::ReaderScratch& s) {
    s.long_keys.clear();
    for (std::vector<detail::KeyWords>& shape : s.key_shapes)
        for (detail::KeyWords& w : shape)
            if ((w.head & 0xFF) == detail::ReaderScratch::long_shape) w = detail::KeyWords{};
}


std::unique_ptr<detail::ReaderScratch> take_scratch() {
    if (spare_scratch) return std::move(spare_scratch);
    return std::make_unique<detail::ReaderScratch>();
}

// The bytes of blocks a tree read from `size` bytes of text is expected to take, by the last reader's
// share. A text longer than a chunk fills the largest chunks whatever its share.
std::size_t expected_blocks(std::size_t size, const detail::ReaderScratch& s) {
    // The first reader of a thread has no share to go by: the trees of settings and commands take about
    // two and a half bytes of blocks per byte of text, three with the growing of lists and maps that have
    // no size guess yet. So a first read of such a document fits one chunk, and its lists and maps count
    // their blocks rather than being walked when the tree goes.
    constexpr std::uint32_t first_share = 3 * 64;
    return std::min(size, detail::Arena::chunk_size) * (s.arena_per_64 ? s.arena_per_64 : first_share) / 64;
}

}  // namespace

Reader::Reader(std::string_view text, RepeatedKeys repeated)
    : text_(text),
      refuse_repeats_(repeated == RepeatedKeys::refuse),
      scratch_(take_scratch()),
      arena_(expected_blocks(text.size(), *scratch_)) {}

Reader::~Reader() {
    detail::ReaderScratch& s = *scratch_;
    // A tree takes at most a few dozen bytes of blocks per byte of its text; rounded up.
    if (const std::size_t used = arena_.used(); used != 0 && !text_.empty())
        s.arena_per_64 = static_cast<std::uint32_t>(std::min<std::size_t>(used * 64 / text_.size() + 1, 1 << 12));
    // A reader that stopped at an error leaves prints of the objects it was in.
    s.key_prints.clear();
    // The decoding buffers keep their size as well as their capacity: they use their size as room, which
    // they would otherwise fill with zero bytes again in the next reader.
    // The shapes hold at most linear_key_limit keys each.
    if (s.key_prints.capacity() > kKeptPrints || s.string_scratch.capacity() > kKeptText ||
        s.key_scratch.capacity() > kKeptText)
        return;
    spare_scratch = std::move(scratch_);
}

std::string Reader::error_at(std::string_view message, std::size_t offset) const {
    if (offset > text_.size()) offset = text_.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    std::string out(message);
    out += " at line ";
    out += std::to_string(line);
    out += " column ";
    out += std::to_string(offset - line_start + 1);
    return out;
}

std::string Reader::error(std::string_view message) const {
    return error_at(message, pos_);
}

std::string Reader::eof_or(std::string_view message) const {
    return pos_ >= text_.size() ? error("EOF while parsing a value") : error(message);
}

// Called between every two tokens: kept inline. Compact text has no whitespace; in pretty text a line
// break is followed by the indent, whose spaces are taken eight at a time.
[[gnu::always_inline]] inline void skip_ws_at(std::string_view text, std::size_t& at) {
    const std::size_t size = text.size();
    while (at < size) {
        const char c = text[at];
        if (static_cast<unsigned char>(c) > ' ' || !is_ws(c)) return;
        ++at;
        if (c != '\n') continue;
        // The indent's spaces are counted from whole words rather than looked at one by one.
        for (std::uint64_t w; size - at >= 8;) {
            std::memcpy(&w, text.data() + at, 8);
            const std::uint64_t other = w ^ 0x2020202020202020ull;
            if (other != 0) {
                at += static_cast<unsigned>(std::countr_zero(other)) / 8;
                break;
            }
            at += 8;
        }
    }
}

[[gnu::always_inline]] inline void Reader::skip_ws() { skip_ws_at(text_, pos_); }

// The first byte of the next token, at `at` or past whitespace (where `at` moves), or -1 at the end of the
// text. Compact text has no whitespace: one test finds the token.
[[gnu::always_inline]] inline int next_token(std::string_view text, std::size_t& at) {
    if (at < text.size() && static_cast<unsigned char>(text[at]) > ' ') return static_cast<unsigned char>(text[at]);
    skip_ws_at(text, at);
    return at < text.size() ? static_cast<unsigned char>(text[at]) : -1;
}

// Moves `at`, just after a value, past a comma that the next key's quote follows at once, as compact text
// has it, and tells whether it did.
[[gnu::always_inline]] inline bool pass_comma_quote(std::string_view text, std::size_t& at) {
    if (text.size() - at < 2) return false;
    std::uint16_t pair;
    std::memcpy(&pair, text.data() + at, 2);
    if (pair != (',' | '"' << 8)) return false;
    ++at;
    return true;
}

// Moves `at`, just after a value, past the comma, line break and indent that pretty text puts before the
// next member or item, and tells whether it did. The indent's spaces are counted from two words read
// together rather than looked at one by one: the next token's place then waits on one load less. Any
// other text, and what an indent of sixteen spaces or more leaves, is for the general steps.
[[gnu::always_inline]] inline bool pass_comma_line(std::string_view text, std::size_t& at) {
    if (text.size() - at < 18) return false;
    std::uint16_t pair;
    std::memcpy(&pair, text.data() + at, 2);
    if (pair != (',' | '\n' << 8)) return false;
    const std::uint64_t first = load_word(text.data() + at + 2) ^ 0x2020202020202020ull;
    const std::uint64_t second = load_word(text.data() + at + 10) ^ 0x2020202020202020ull;
    // countr_zero gives 64 for a word of spaces alone.
    const unsigned spaces = static_cast<unsigned>(std::countr_zero(first)) / 8;
    at += 2 + spaces + (spaces == 8 ? static_cast<unsigned>(std::countr_zero(second)) / 8 : 0);
    return true;
}

bool Reader::fail_at(std::size_t at, std::string_view message) {
    pos_ = at;
    return stop(error(message));
}

Next Reader::peek() {
    skip_ws();
    if (pos_ >= text_.size()) return Next::end;
    switch (text_[pos_]) {
        case 'n':
            return Next::null;
        case 't':
        case 'f':
            return Next::boolean;
        case '"':
            return Next::string;
        case '[':
            return Next::array;
        case '{':
            return Next::object;
        case '-':
            return Next::number;
        default:
            return is_digit(text_[pos_]) ? Next::number : Next::invalid;
    }
}

// Inline: every list and map read passes through it.
[[gnu::always_inline]] inline bool Reader::enter() {
    if (depth_ >= max_depth) return stop(error("recursion limit exceeded"));
    ++depth_;
    ++pos_;
    first_ = true;
    return true;
}

void Reader::leave() {
    --depth_;
    ++pos_;
    first_ = false;
}

Status Reader::begin_object() {
    skip_ws();
    if (pos_ >= text_.size() || text_[pos_] != '{') return fail(eof_or("expected `{`"));
    if (!enter()) return fail(std::move(failure_));
    return {};
}

Status Reader::begin_array() {
    skip_ws();
    if (pos_ >= text_.size() || text_[pos_] != '[') return fail(eof_or("expected `[`"));
    if (!enter()) return fail(std::move(failure_));
    return {};
}

Result<std::optional<std::string>> Reader::next_key() {
    auto key = next_key_view();
    if (!key) return fail(std::move(key.error()));
    if (!*key) return std::optional<std::string>{};
    return std::optional<std::string>(**key);
}

Result<std::optional<std::string_view>> Reader::next_key_view() {
    skip_ws();
    if (pos_ >= text_.size()) return fail(error("EOF while parsing an object"));
    char c = text_[pos_];
    if (first_) {
        first_ = false;
        if (c == '}') {
            leave();
            return std::optional<std::string_view>{};
        }
    } else if (c == '}') {
        leave();
        return std::optional<std::string_view>{};
    } else if (c == ',') {
        ++pos_;
        skip_ws();
        if (pos_ >= text_.size()) return fail(error("EOF while parsing an object"));
        if (text_[pos_] == '}') return fail(error("trailing comma"));
        c = text_[pos_];
    } else {
        return fail(error("expected `,` or `}`"));
    }
    if (c != '"') return fail(error("key must be a string"));
    std::string_view key;
    if (!scan_string(key, &scratch_->key_scratch)) return fail(std::move(failure_));
    skip_ws();
    if (pos_ >= text_.size()) return fail(error("EOF while parsing an object"));
    if (text_[pos_] != ':') return fail(error("expected `:`"));
    ++pos_;
    return std::optional<std::string_view>(key);
}

Result<bool> Reader::next_element() {
    skip_ws();
    if (pos_ >= text_.size()) return fail(error("EOF while parsing a list"));
    char c = text_[pos_];
    if (first_) {
        first_ = false;
        if (c == ']') {
            leave();
            return false;
        }
        return true;
    }
    if (c == ']') {
        leave();
        return false;
    }
    if (c != ',') return fail(error("expected `,` or `]`"));
    ++pos_;
    skip_ws();
    if (pos_ >= text_.size()) return fail(error("EOF while parsing a list"));
    if (text_[pos_] == ']') return fail(error("trailing comma"));
    return true;
}

namespace {

// Whether the `n` bytes at `a` and at `b` are the same, read a word at a time (the last word overlapping
// the one before) without a call: most keys are short, and the literals are four or five bytes.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
        std::size_t i = 0;
        for (; n - i > 8; i += 8)
            if (load_word(a + i) != load_word(b + i)) return false;
        return load_word(a + n - 8) == load_word(b + n - 8);
    }
    if (n >= 4) {
        std::uint32_t x[2];
        std::uint32_t y[2];
        std::memcpy(&x[0], a, 4);
        std::memcpy(&x[1], a + n - 4, 4);
        std::memcpy(&y[0], b, 4);
        std::memcpy(&y[1], b + n - 4, 4);
        return x[0] == y[0] && x[1] == y[1];
    }
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

// Inline, so that the word's bytes are compared as one constant.
[[gnu::always_inline]] inline bool Reader::expect_literal_at(std::string_view text, std::size_t& at,
                                                             std::string_view word) {
    if (text.size() - at >= word.size() && same_bytes(text.data() + at, word.data(), word.size())) {
        at += word.size();
        return true;
    }
    pos_ = at;
    const bool ok = literal_mismatch(word);
    at = pos_;
    return ok;
}

[[gnu::always_inline]] inline bool Reader::expect_literal(std::string_view word) {
    return expect_literal_at(text_, pos_, word);
}

bool Reader::literal_mismatch(std::string_view word) {
    for (char w : word) {
        if (pos_ >= text_.size()) return stop(error("EOF while parsing a value"));
        if (text_[pos_] != w) return stop(error("expected ident"));
        ++pos_;
    }
    return true;
}

Status Reader::read_null() {
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] != 'n') return fail(error("expected value"));
    if (!expect_literal("null")) return fail(std::move(failure_));
    return {};
}

Result<bool> Reader::read_bool() {
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] == 't') {
        if (!expect_literal("true")) return fail(std::move(failure_));
        return true;
    }
    if (pos_ < text_.size() && text_[pos_] == 'f') {
        if (!expect_literal("false")) return fail(std::move(failure_));
        return false;
    }
    return fail(eof_or("expected value"));
}

Result<Number> Reader::read_number() {
    skip_ws();
    Number n;
    if (!scan_number(&n)) return fail(std::move(failure_));
    return n;
}

Result<std::string> Reader::read_string() {
    skip_ws();
    if (pos_ >= text_.size() || text_[pos_] != '"') return fail(eof_or("expected value"));
    std::string_view out;
    if (!scan_string(out, &scratch_->string_scratch)) return fail(std::move(failure_));
    return std::string(out);
}

namespace {

// What the scan of a number's text found, for its conversion to a value.
struct NumberText {
    std::size_t int_start = 0;  // the first digit
    std::size_t int_end = 0;    // just past the integer part
    std::size_t exp_start = 0;  // the first digit of the exponent; 0 without one
    // The digits as one integer, accumulated while scanning. It wraps beyond 19 digits, so past them it
    // is not used: integers that long are checked apart, fractions go to the general conversion.
    std::uint64_t mantissa = 0;
    int significant = 0;  // digits in `mantissa` from the first non-zero one
    int fraction_digits = 0;
    int exponent = 0;
    bool negative = false;
    bool is_float = false;
};

// The scan's steps move `p` past what they take, and give the error's text, with `p` at its place, or
// null. Inline: skipping a document scans every number.

// The sign and the integer part.
[[gnu::always_inline]] inline const char* scan_integer_part(const char* data, std::size_t size,
                                                            std::size_t& p, NumberText& n) {
    if (p < size && data[p] == '-') {
        n.negative = true;
        ++p;
    }
    if (p >= size) return "EOF while parsing a value";
    if (!is_digit(data[p])) return "invalid number";
    n.int_start = p;
    if (data[p] == '0') {
        ++p;
        if (p < size && is_digit(data[p])) return "invalid number";
    } else {
        // Past 19 digits the value wraps as it would digit by digit, and is not used.
        take_digit_runs(data, size, p, n.mantissa, std::numeric_limits<std::size_t>::max());
        while (p < size && is_digit(data[p])) {
            n.mantissa = n.mantissa * 10 + static_cast<unsigned>(data[p] - '0');
            ++p;
        }
        n.significant = static_cast<int>(std::min<std::size_t>(p - n.int_start, 20));
    }
    n.int_end = p;
    return nullptr;
}

// The fraction, `p` at its point.
[[gnu::always_inline]] inline const char* scan_fraction(const char* data, std::size_t size, std::size_t& p,
                                                        NumberText& n) {
    n.is_float = true;
    ++p;
    if (p >= size) return "EOF while parsing a value";
    if (!is_digit(data[p])) return "invalid number";
    // Leading zeros one at a time; once a non-zero digit has begun the significant ones, runs that keep
    // within 19 of them are taken eight bytes at a time.
    while (n.mantissa == 0 && p < size && is_digit(data[p])) {
        n.mantissa = static_cast<unsigned>(data[p] - '0');
        if (n.mantissa != 0) ++n.significant;
        ++n.fraction_digits;
        ++p;
    }
    const int taken = static_cast<int>(take_digit_runs(
        data, size, p, n.mantissa, static_cast<std::size_t>(std::max(0, 19 - n.significant))));
    n.significant += taken;
    n.fraction_digits += taken;
    while (p < size && is_digit(data[p])) {
        if (n.significant < 19) {
            n.mantissa = n.mantissa * 10 + static_cast<unsigned>(data[p] - '0');
            if (n.mantissa != 0) ++n.significant;
            ++n.fraction_digits;
        } else {
            n.significant = 20;  // too long for the exact path
        }
        ++p;
    }
    return nullptr;
}

// The exponent, `p` at its "e".
[[gnu::always_inline]] inline const char* scan_exponent(const char* data, std::size_t size, std::size_t& p,
                                                        NumberText& n) {
    n.is_float = true;
    ++p;
    const bool exp_negative = p < size && data[p] == '-';
    if (p < size && (data[p] == '+' || data[p] == '-')) ++p;
    if (p >= size) return "EOF while parsing a value";
    if (!is_digit(data[p])) return "invalid number";
    n.exp_start = p;
    while (p < size && is_digit(data[p])) {
        if (n.exponent < 100000) n.exponent = n.exponent * 10 + (data[p] - '0');
        ++p;
    }
    if (exp_negative) n.exponent = -n.exponent;
    return nullptr;
}

// Integer text as an integer kind where it is one: the exact 64-bit value when it fits. "-0" and wider
// values are left to the float conversion.
[[gnu::always_inline]] inline bool integer_value(const char* data, const NumberText& n, Number& out) {
    const std::size_t digits = n.int_end - n.int_start;
    std::uint64_t magnitude = n.mantissa;
    bool fits = digits <= 19;
    if (digits == 20) {
        magnitude = 0;
        fits = true;
        for (std::size_t i = n.int_start; i < n.int_end && fits; ++i) {
            const unsigned digit = static_cast<unsigned>(data[i] - '0');
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) fits = false;
            magnitude = magnitude * 10 + digit;
        }
    }
    if (!fits) return false;
    if (!n.negative) {
        if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            out.kind = Kind::integer;
            out.i = static_cast<std::int64_t>(magnitude);
        } else {
            out.kind = Kind::unsigned_integer;
            out.u = magnitude;
        }
        return true;
    }
    if (magnitude != 0 && magnitude <= static_cast<std::uint64_t>(1) << 63) {
        out.kind = Kind::integer;
        out.i = static_cast<std::int64_t>(0 - magnitude);
        return true;
    }
    return false;
}

// Whether a number too small or too large for a double, whose text ends at `end`, is too small (and reads
// as zero) rather than too large (an error): decided from the decimal exponent.
bool underflows(const char* data, NumberText n, std::size_t end) {
    long long exp10 = 0;
    if (n.exp_start) {
        bool exp_negative = data[n.exp_start - 1] == '-';
        for (std::size_t i = n.exp_start; i < end && exp10 < 100000000; ++i) {
            exp10 = exp10 * 10 + (data[i] - '0');
        }
        if (exp_negative) exp10 = -exp10;
    }
    long long lead = 0;  // decimal exponent of the first non-zero digit, without the explicit exponent
    bool found = false;
    for (std::size_t i = n.int_start; i < n.int_end; ++i) {
        if (data[i] != '0') {
            lead = static_cast<long long>(n.int_end - i) - 1;
            found = true;
            break;
        }
    }
    if (!found && n.int_end < end && data[n.int_end] == '.') {
        for (std::size_t i = n.int_end + 1; i < end && is_digit(data[i]); ++i) {
            if (data[i] != '0') {
                lead = -static_cast<long long>(i - n.int_end);
                break;
            }
        }
    }
    return lead + exp10 < 0;
}

// The conversion of the number from `start` to `end` that neither exact path takes (a very long one, or
// one near or past the ends of a double's range): gives the error's text, or null.
const char* general_number(const char* data, std::size_t start, std::size_t end, NumberText n, Number& out) {
    double value = 0.0;
    const char* first = data + start;
    const char* last = data + end;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) {
        if (!underflows(data, n, end)) return "number out of range";
        value = n.negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != last) {
        return "invalid number";
    }
    out.kind = Kind::floating;
    out.f = value;
    return nullptr;
}

}  // namespace

bool Reader::scan_number(Number* out) {
    const std::size_t start = pos_;
    const std::size_t size = text_.size();
    const char* data = text_.data();
    std::size_t p = pos_;
    NumberText n;
    const char* problem = scan_integer_part(data, size, p, n);
    if (!problem && p < size && data[p] == '.') problem = scan_fraction(data, size, p, n);
    if (!problem && p < size && (data[p] == 'e' || data[p] == 'E')) problem = scan_exponent(data, size, p, n);
    if (problem) return fail_at(p, problem);
    pos_ = p;
    // A skipped number is checked only against the range a read one must keep, and only where its size
    // could reach past it (about 1e300): skipping and reading agree on which texts are JSON.
    Number skipped;
    if (!out) {
        if (static_cast<long long>(n.int_end - n.int_start) + n.exponent <= 300) return true;
        out = &skipped;
    }
    if (!n.is_float && integer_value(data, n, *out)) return true;
    if (n.significant <= 19) {
        double value;
        if (exact_double(n.mantissa, n.exponent - n.fraction_digits, n.negative, value)) {
            out->kind = Kind::floating;
            out->f = value;
            return true;
        }
    }
    problem = general_number(data, start, p, n, *out);
    if (problem) return fail_at(start, problem);
    return true;
}

namespace {

// The literals as views made once: a view made from a C string where a tree's step reads it may call
// strlen, and then memcmp for the unknown length, where the compiler does not inline its constructor.
constexpr std::string_view null_word = "null";
constexpr std::string_view true_word = "true";
constexpr std::string_view false_word = "false";

// Reads the number at `at` in `text` (its first byte `c`, a digit or "-") where it has one of the usual
// shapes, sets `out` and moves `at` past it; false, leaving `at`, where the general scan must read it.
[[gnu::always_inline]] inline bool usual_number(std::string_view text, std::size_t& at, int c, Number& out) {
    // Most numbers are integers of up to seven digits: read from one word, without the general scan.
    const bool negative = c == '-';
    const std::size_t p = at + negative;
    if (text.size() - p >= 8) {
        const std::uint64_t w = load_word(text.data() + p);
        const unsigned k = leading_digits(w);
        const char after = static_cast<char>(w >> (8 * (k & 7)));
        if (k - 1 < 7 && after != '.' && (after | 0x20) != 'e' && (k == 1 || (w & 0xFF) != '0')) {
            const auto magnitude = static_cast<std::int64_t>(digits_value(w, k));
            if (!(negative && magnitude == 0)) {
                const std::int64_t value = negative ? -magnitude : magnitude;
                out.kind = Kind::integer;
                out.i = value;
                at = p + k;
                return true;
            }
        }
        // A fraction of one to five digits after one digit ("0.5", "1.25") lies in the same word: its
        // digits, moved up to the first one, are read as one integer.
        if (k == 1 && after == '.') {
            const std::uint64_t joined = (w & 0xFF) | (w >> 16 << 8);
            const unsigned n = leading_digits(joined);  // the digit before the point and those after
            const char end = static_cast<char>(w >> (8 * (n + 1) & 63));
            double value = 0;
            bool read = false;
            if (n - 2 < 5 && (end | 0x20) != 'e') {
                const std::uint64_t digits = digits_value(joined, n);
                if (n == 2) {
                    value = negative ? -tenths[digits] : tenths[digits];
                    read = true;
                } else {
                    read = exact_double(digits, -static_cast<int>(n - 1), negative, value);
                }
            }
            if (read) {
                out.kind = Kind::floating;
                out.f = value;
                at = p + n + 1;
                return true;
            }
        }
        // So are most fractions: up to 19 digits in all, no exponent, read from at most three words,
        // each wholly inside the text (a run of eight digits up to its end is left to the scan).
        if (k - 1 < 7 && after == '.' && (k == 1 || (w & 0xFF) != '0') && text.size() - p >= k + 9) {
            const char* fraction = text.data() + p + k + 1;
            const std::size_t readable = text.size() - (p + k + 1);
            std::uint64_t mantissa = digits_value(w, k);
            unsigned taken = 0;
            unsigned run = 8;
            for (int i = 0; i < 3 && run == 8 && readable - taken >= 8; ++i) {
                const std::uint64_t fw = load_word(fraction + taken);
                run = leading_digits(fw);
                if (run) mantissa = mantissa * powers_of_ten[run] + digits_value(fw, run);
                taken += run;
            }
            // Leading zeros count too: the limit only has to keep the digits within 64 bits.
            const unsigned digits = taken + ((w & 0xFF) != '0' ? k : 0);
            double value;
            if (taken && run < 8 && digits <= 19 && (fraction[taken] | 0x20) != 'e' &&
                exact_double(mantissa, -static_cast<int>(taken), negative, value)) {
                out.kind = Kind::floating;
                out.f = value;
                at = p + k + 1 + taken;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// Most strings are plain text ended by a quote: that case is kept inline at every caller.
[[gnu::always_inline]] inline bool Reader::scan_string_at(std::string_view text, std::size_t& at,
                                                          std::string_view& out, std::string* scratch) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = data + text.size();
    const unsigned char* content = data + at + 1;  // after the opening quote
    const unsigned char* p = find_string_special(content, end);
    if (p != end && *p == '"') {
        out = std::string_view(reinterpret_cast<const char*>(content), static_cast<std::size_t>(p - content));
        at = static_cast<std::size_t>(p - data) + 1;
        return true;
    }
    pos_ = at;
    const bool ok = scan_string_from(p, out, scratch);
    at = pos_;
    return ok;
}

[[gnu::always_inline]] inline bool Reader::scan_string(std::string_view& out, std::string* scratch) {
    return scan_string_at(text_, pos_, out, scratch);
}

bool Reader::scan_string_from(const unsigned char* p, std::string_view& out, std::string* scratch) {
    const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
    const unsigned char* end = data + text_.size();
    const unsigned char* content = data + pos_ + 1;  // after the opening quote
    // Once an escape turns up, the text decodes into `scratch` from `run` on; until then it is the input.
    bool decoding = false;
    const unsigned char* run = content;
    auto failure = [&](const unsigned char* at, std::string_view message) {
        pos_ = static_cast<std::size_t>(at - data);
        return stop(error(message));
    };
    for (;; p = find_string_special(p, end)) {
        if (p == end) return failure(end, "EOF while parsing a string");
        const unsigned char c = *p;
        if (c == '"') {
            if (decoding) {
                scratch->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
                out = *scratch;
            } else {
                out = std::string_view(reinterpret_cast<const char*>(content),
                                       static_cast<std::size_t>(p - content));
            }
            pos_ = static_cast<std::size_t>(p - data) + 1;
            return true;
        }
        if (c >= 0x80) {
            // Valid UTF-8 is kept as it is: only checked.
            const std::size_t len = utf8_sequence_length(p, static_cast<std::size_t>(end - p));
            if (len == 0) return failure(p, "invalid UTF-8 in string");
            p += len;
            continue;
        }
        if (c < 0x20) return failure(p, "control character (\\u0000-\\u001F) found while parsing a string");

        // An escape.
        if (scratch && !decoding) {
            std::size_t length = 0;
            const unsigned char* q = nullptr;
            if (decode_escaped(content, q, end, *scratch, length)) {
                out = std::string_view(scratch->data(), length);
                pos_ = static_cast<std::size_t>(q - data);
                return true;
            }
            // Not well formed: the steps below find where and say why.
            decoding = true;
            scratch->clear();
        }
        if (decoding) scratch->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        ++p;
        if (p >= end) return failure(end, "EOF while parsing a string");
        const unsigned char e = *p++;
        const char simple = simple_escapes[e];
        if (simple == 0) {
            if (e != 'u') return failure(p - 1, "invalid escape");
            auto read_hex4 = [&](std::uint32_t& v) -> bool {
                if (end - p < 4) return failure(end, "EOF while parsing a string");
                v = 0;
                for (int i = 0; i < 4; ++i) {
                    int h = hex_value(static_cast<char>(*p));
                    if (h < 0) return failure(p, "invalid escape");
                    v = v * 16 + static_cast<std::uint32_t>(h);
                    ++p;
                }
                return true;
            };
            std::uint32_t cp = 0;
            if (!read_hex4(cp)) return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return failure(p, "lone trailing surrogate in hex escape");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                    return failure(p, "lone leading surrogate in hex escape");
                p += 2;
                std::uint32_t low = 0;
                if (!read_hex4(low)) return false;
                if (low < 0xDC00 || low > 0xDFFF)
                    return failure(p, "lone leading surrogate in hex escape");
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            if (decoding) {
                char bytes[4];
                scratch->append(bytes, static_cast<std::size_t>(put_utf8(bytes, cp) - bytes));
            }
        } else if (decoding) {
            scratch->push_back(simple);
        }
        run = p;
    }
}

// `text` and `at` are the reader's text and offset, kept by the tree's steps in locals of their own: the
// compiler cannot keep the members in registers across the stores into the tree, and every token reads
// them. Out-of-line steps read and leave the offset in pos_.
[[gnu::always_inline]] inline bool Reader::build_value(Value& target, std::string_view text, std::size_t& at) {
    const int c = next_token(text, at);
    if (c < 0) return fail_at(at, "EOF while parsing a value");
    switch (c) {
        case '"': {
            std::string_view s;
            if (!scan_string_at(text, at, s, &scratch_->string_scratch)) return false;
            if (s.size() <= String::max_inline) {
                const KeyWords w = readable_inline(text, s) ? inline_words(s) : inline_words_copied(s);
                target.r_.str.set_inline_words(w.head, w.tail);
            } else {
                new (&target.r_.str) String(s, arena_);
                if (target.r_.str.words_ == 0) ++loose_;
            }
            return true;
        }
        case '[': {
            pos_ = at;
            const bool ok = build_array(*new (&target.r_.arr) Array());
            at = pos_;
            return ok;
        }
        case '{': {
            pos_ = at;
            const bool ok = build_object(*new (&target.r_.obj) Object());
            at = pos_;
            return ok;
        }
        case 'n':
            return expect_literal_at(text, at, null_word);
        case 't':
            if (!expect_literal_at(text, at, true_word)) return false;
            target.r_.scalar = Value::Scalar{Kind::boolean, true, {}, {0}};
            return true;
        case 'f':
            if (!expect_literal_at(text, at, false_word)) return false;
            target.r_.scalar = Value::Scalar{Kind::boolean, false, {}, {0}};
            return true;
        default:
            break;
    }
    if (c != '-' && !is_digit(c)) return fail_at(at, "expected value");
    Number n;
    if (usual_number(text, at, c, n)) {
        if (n.kind == Kind::integer) {
            target.r_.scalar = Value::Scalar{Kind::integer, false, {}, {n.i}};
        } else {
            target.r_.scalar = Value::Scalar{Kind::floating, false, {}, {0}};
            target.r_.scalar.f = n.f;
        }
        return true;
    }
    pos_ = at;
    if (!scan_number(&n)) return false;
    at = pos_;
    switch (n.kind) {
        case Kind::integer:
            target.r_.scalar = Value::Scalar{Kind::integer, false, {}, {n.i}};
            break;
        case Kind::unsigned_integer:
            target.r_.scalar = Value::Scalar{Kind::unsigned_integer, false, {}, {0}};
            target.r_.scalar.u = n.u;
            break;
        default:
            target.r_.scalar = Value::Scalar{Kind::floating, false, {}, {0}};
            target.r_.scalar.f = n.f;
    }
    return true;
}

// Containers are built in place, in a block reserved at the size of the last container of the same kind
// completed at the same depth: the records of a list tend to be alike, so most containers get one
// allocation of the right size and no element is moved. A wrong guess costs what gathering the elements
// elsewhere would: the block grows, or gives back what it did not use. Each element is constructed as
// what it is, in its place.
template <class Items>
void fit(Items& items, std::uint32_t& guess) {
    if (items.capacity() != items.size()) items.shrink_to_fit();
    guess = static_cast<std::uint32_t>(items.size());
}

template <class Items>
void Reader::seal(Items& items, detail::Arena::Mark mark, std::uint32_t loose) {
    std::size_t blocks = 0;
    // Its own block, taken just before the mark, and every block taken since, which are its items' (a
    // block given back while growing is counted off the arena as well).
    if (loose_ == loose && (items.header() & detail::arena_block) && arena_.taken_since(mark, blocks) &&
        blocks < 0xFFFF) {
        items.blocks_ = static_cast<std::uint16_t>(blocks + 1);
        return;
    }
    ++loose_;
}

bool Reader::build_array(Array& items) {
    const std::uint64_t slot_key = slot_key_;
    const std::size_t slot = slot_of(slot_key);
    if (!enter()) return false;
    // The text and the offset in locals: see build_value.
    const std::string_view text = text_;
    std::size_t at = pos_;
    const std::size_t size = text.size();
    skip_ws_at(text, at);
    if (at >= size) return fail_at(at, "EOF while parsing a list");
    if (text[at] == ']') {
        pos_ = at;
        leave();
        return true;
    }
    std::uint32_t& guess = scratch_->array_size_guess[slot];
    // With no guess yet (the first list at this depth), a few places to start with; a list that outgrows
    // its block moves to a larger one, in the arena while it fits a chunk.
    items.start_in(arena_, guess ? guess : 4);
    const detail::Arena::Mark mark = arena_.mark();
    const std::uint32_t loose = loose_;
    std::size_t room = items.capacity();
    // The item count in a local as well: see build_object.
    std::size_t filled = 0;
    for (;;) {
        if (filled == room) {
            items.regrow(room < 4 ? 4 : room * 2, &arena_);
            room = items.capacity();
        }
        Value* item = new (items.items_ + filled) Value();
        items.size_ = static_cast<std::uint32_t>(++filled);
        slot_key_ = slot_key;
        if (!build_value(*item, text, at)) return false;
        if (!pass_comma_line(text, at)) {
            const int d = next_token(text, at);
            if (d == ']') break;
            if (d != ',') return fail_at(at, d < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
            ++at;
        }
        const int e = next_token(text, at);
        if (e < 0) return fail_at(at, "EOF while parsing a list");
        if (e == ']') return fail_at(at, "trailing comma");
    }
    pos_ = at;
    leave();
    fit(items, guess);
    seal(items, mark, loose);
    return true;
}

namespace {

// Whether the key whose opening quote is at `at` is the long key whose shape is `expected` (its bytes in
// `known`), its colon right after it.
[[gnu::always_inline]] inline bool long_shape_at(std::string_view text, std::size_t at, KeyWords expected,
                                                 const std::string& known) {
    const std::size_t n = expected.head >> 32;
    return text.size() - at >= n + 3 && expected.tail + n <= known.size() &&
           std::memcmp(text.data() + at + 1, known.data() + expected.tail, n) == 0 &&
           text[at + 1 + n] == '"' && text[at + 2 + n] == ':';
}

// Whether the key whose opening quote is at `at` is the short key whose words are `expected`, its colon
// right after it: read in registers where there is room to read past it.
[[gnu::always_inline]] inline bool short_shape_at(std::string_view text, std::size_t at, KeyWords expected) {
    if (text.size() - at <= 16) return false;
    const std::size_t n = (expected.head >> 8) & 0xFF;
    const KeyWords read = inline_words(std::string_view(text.data() + at + 1, n));
    std::uint16_t close;
    std::memcpy(&close, text.data() + at + 1 + n, 2);
    return read.head == expected.head && read.tail == expected.tail && close == ('"' | ':' << 8);
}

// The first of the first `count` members of a large object whose key is `key`, or `count` when none is,
// found through the object's index; sets `print` to the key's print. The prints of the object's keys are
// on `prints` from the index's base on.
std::size_t find_in_index(KeyIndex& index, std::vector<std::uint64_t>& prints, const Object& members,
                          std::size_t count, std::string_view key, std::uint64_t& print) {
    if (index.slots.empty()) {
        index.seed = key_seed();
        for (const Member& m : members)
            prints.push_back(key_print(m.first, index.seed));
    }
    const std::uint64_t* known = prints.data() + index.base;
    if (index.slots.size() < count * 2) index.rebuild(known, count);
    print = key_print(key, index.seed);
    const std::size_t m = index.slots.size() - 1;
    for (std::size_t i = print & m; index.slots[i] != 0; i = (i + 1) & m) {
        const std::size_t at = index.slots[i] - 1;
        if (known[at] == print && members[at].first == key) return at;
    }
    return count;
}

}  // namespace

// A 256-bit filter of the head words of an object's keys: a key whose bit is not yet set is not yet in
// the object. With a few dozen keys, few new ones find their bit set and scan the others.
struct Reader::KeyFilter {
    std::uint64_t words[4] = {};

    // Sets the key's bit and tells whether it was set already.
    bool test_and_set(std::uint64_t head) {
        const auto slot = static_cast<unsigned>((head * 0x9E3779B97F4A7C15ull) >> 56);
        const std::uint64_t bit = std::uint64_t{1} << (slot & 63);
        std::uint64_t& word = words[slot >> 6];
        const bool seen = (word & bit) != 0;
        word |= bit;
        return seen;
    }
};

// Every key of the object was made by its steps, from the same arena, so the head words tell most unequal
// keys apart; a key whose filter bit is unset is new without a look. A long key's head word is its length
// alone: its first bytes join it in the filter.
[[gnu::always_inline]] inline std::size_t Reader::find_in_filter(KeyFilter& filter, const Object& members,
                                                                 std::size_t count,
                                                                 const detail::MemberKey& key,
                                                                 const String& made_key) {
    // A long key's head word is known from its length, without a load of the stores just made.
    const bool long_key = !key.has_words && key.text.size() > String::max_inline;
    const std::uint64_t head =
        key.has_words ? key.words.head
        : long_key    ? (static_cast<std::uint64_t>(Kind::string) | std::uint64_t{String::long_mark} << 8 |
                      std::uint64_t{key.text.size()} << 32)
                      : made_key.head_word();
    if (filter.test_and_set(long_key ? head ^ load_word(key.text.data()) : head)) {
        for (std::size_t i = 0; i < count; ++i)
            if (members[i].first.head_word() == head && members[i].first == key.text) return i;
    }
    return count;
}

// Sets the filter's bits of the first `count` members' keys, as find_in_filter does.
void Reader::add_filter_keys(KeyFilter& filter, const Object& members, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const String& made = members[i].first;
        filter.test_and_set(made.is_long() ? made.head_word() ^ load_word(made.data()) : made.head_word());
    }
}

// Reads a key at its shape, the key at its place in the last object at this depth, where the text holds
// it closed by a quote: the key ends there, and the next token's place does not wait on a scan for the
// quote. The colon that most texts put right after the quote is tested with it. Any other key is scanned.
[[gnu::always_inline]] inline bool Reader::read_member_key(std::vector<KeyWords>& shape, std::size_t count,
                                                           std::string_view text, std::size_t& at,
                                                           detail::MemberKey& key) {
    if (count < shape.size()) {
        const KeyWords expected = shape[count];
        if ((expected.head & 0xFF) == detail::ReaderScratch::long_shape) {
            if (long_shape_at(text, at, expected, scratch_->long_keys)) {
                const std::size_t n = expected.head >> 32;
                key.text = std::string_view(text.data() + at + 1, n);
                at += n + 3;
                key.at_shape = true;
                return true;
            }
        } else if (short_shape_at(text, at, expected)) {
            const std::size_t n = (expected.head >> 8) & 0xFF;
            key.text = std::string_view(text.data() + at + 1, n);
            // Pretty text puts one space after the colon: passed here, without another look.
            at += n + 3;
            if (text[at] == ' ') ++at;
            key.words = expected;
            key.has_words = true;
            key.at_shape = true;
            return true;
        }
    }
    return scan_member_key(shape, count, text, at, key);
}

// A short key in the text (with room to read past it) is made in registers.
[[gnu::always_inline]] inline bool Reader::scan_member_key(std::vector<KeyWords>& shape, std::size_t count,
                                                           std::string_view text, std::size_t& at,
                                                           detail::MemberKey& key) {
    if (!scan_string_at(text, at, key.text, &scratch_->key_scratch)) return false;
    key.has_words = readable_inline(text, key.text);
    if (key.has_words) key.words = inline_words(key.text);
    if (count < linear_key_limit) learn_shape(shape, count, key, text);
    // Only a key read straight from the text is a shape to expect (a decoded one may hold a backslash that
    // the text would show as an escape); any short key is made from words.
    if (!key.has_words && key.text.size() <= String::max_inline) {
        key.words = inline_words_copied(key.text);
        key.has_words = true;
    }
    const int colon = next_token(text, at);
    if (colon != ':') return fail_at(at, colon < 0 ? "EOF while parsing an object" : "expected `:`");
    ++at;
    return true;
}

[[gnu::always_inline]] inline void Reader::learn_shape(std::vector<KeyWords>& shape, std::size_t count,
                                                       const detail::MemberKey& key, std::string_view text) {
    if (shape.size() <= count) {
        // Room for the keys of a usual record at once, rather than a move at every doubling while the
        // first object here is read.
        if (shape.capacity() == 0) shape.reserve(16);
        shape.resize(count + 1);
    }
    KeyWords made_shape = key.has_words ? key.words : KeyWords{};
    // A long key read straight from the text is kept to be expected as well.
    if (!key.has_words && key.text.size() > String::max_inline && key.text.data() >= text.data() &&
        key.text.data() < text.data() + text.size()) {
        std::string& known = scratch_->long_keys;
        if (known.size() + key.text.size() > kKeptLongKeys) forget_long_keys(*scratch_);
        if (key.text.size() <= kKeptLongKeys) {
            made_shape = {detail::ReaderScratch::long_shape | std::uint64_t{key.text.size()} << 32,
                          known.size()};
            known.append(key.text);
        }
    }
    shape[count] = made_shape;
}

// A repeated key keeps its first place and its last value: the value at `target` is read again.
[[gnu::always_inline]] inline bool Reader::replace_repeated(Value& target, String& made_key,
                                                            const detail::MemberKey& key,
                                                            std::string_view text, std::size_t& at) {
    // The blocks given back below were counted as taken.
    ++loose_;
    if (!key.has_words) made_key.release();
    // Refused right after the colon, as the scan for the colon leaves `at`: a key found at its shape has
    // passed the space after it as well.
    if (refuse_repeats_) return repeated_key(text[at - 1] == ' ' ? at - 1 : at, key.text);
    target = Value();
    return build_value(target, text, at);
}

// Moves `at` past what follows a member's value: to the next key (`more`), or to the object's end.
[[gnu::always_inline]] inline Reader::Members Reader::pass_member_end(std::string_view text,
                                                                      std::size_t& at) {
    if (pass_comma_quote(text, at)) return Members::more;
    if (pass_comma_line(text, at)) {
        // The next key's quote: the key's own steps look at it.
        if (at < text.size() && text[at] == '"') return Members::more;
    } else {
        const int d = next_token(text, at);
        if (d == '}') return Members::closed;
        if (d != ',') {
            static_cast<void>(fail_at(at, d < 0 ? "EOF while parsing an object" : "expected `,` or `}`"));
            return Members::failed;
        }
        ++at;
    }
    const int e = next_token(text, at);
    if (e >= 0 && e != '}') return Members::more;
    static_cast<void>(fail_at(at, e < 0 ? "EOF while parsing an object" : "trailing comma"));
    return Members::failed;
}

// A record like the last one at this place, while each key is its shape: the keys are new without a
// look, and this loop keeps only what that needs, so that fewer of its values live on the stack. It
// stops at the first key that is not its shape, for build_members, or at the object's end. `fast_keys`
// is at most the block's room: it does not grow here.
[[gnu::always_inline]] inline Reader::Members Reader::build_shaped_members(
    Object& members, const std::vector<KeyWords>& shape, std::size_t fast_keys, std::string_view text,
    std::size_t& at, std::size_t& filled) {
    while (filled < fast_keys && text[at] == '"') {
        const std::size_t count = filled;
        const KeyWords expected = shape[count];
        Member* member = members.items_ + count;
        if ((expected.head & 0xFF) == detail::ReaderScratch::long_shape) {
            if (!long_shape_at(text, at, expected, scratch_->long_keys)) break;
            const std::size_t n = expected.head >> 32;
            const std::string_view long_key(text.data() + at + 1, n);
            at += n + 3;
            new (&member->first) String(long_key, arena_);
            if (member->first.words_ == 0) ++loose_;
            slot_key_ = n ^ load_word(long_key.data());
        } else {
            if (!short_shape_at(text, at, expected)) break;
            at += ((expected.head >> 8) & 0xFF) + 3;
            if (text[at] == ' ') ++at;
            member->first.set_inline_words(expected.head, expected.tail);
            slot_key_ = expected.head ^ expected.tail;
        }
        filled = count + 1;
        members.size_ = static_cast<std::uint32_t>(filled);
        new (&member->second) Value();
        if (!build_value(member->second, text, at)) return Members::failed;
        const Members next = pass_member_end(text, at);
        if (next != Members::more) return next;
    }
    return Members::more;
}

// The members from the first key that is not its shape on, with any errors; `known_distinct` as in
// build_object. A function of its own rather than inline: the loop above, which most objects of a list
// take, is then smaller, and each loop keeps more of its values in registers.
bool Reader::build_members(Object& members, std::vector<KeyWords>& shape, std::size_t known_distinct) {
    // The text, the offset and the member count in locals: see build_value.
    const std::string_view text = text_;
    std::size_t at = pos_;
    std::size_t filled = members.size();
    std::size_t room = members.capacity();
    // Small objects find a repeated key by comparing the keys, large ones through a hash index: the keys
    // so far, or their hashes on a stack shared by all levels.
    KeyFilter filter;
    KeyIndex index;
    index.base = scratch_->key_prints.size();
    // While every key so far was its shape, and the shapes are the different keys of the last object
    // here, the next key found at its shape is new; the first key that is not puts those before it into
    // the filter.
    bool all_shapes = true;
    for (;;) {
        if (text[at] != '"') return fail_at(at, "key must be a string");
        const std::size_t count = filled;
        detail::MemberKey key;
        if (!read_member_key(shape, count, text, at, key)) return false;
        // A key that is not made from its words is made in the member's place at once (taken before the
        // value is read, which may reuse the key scratch), and given back there if the key is repeated.
        if (count == room) {
            members.regrow(room < 4 ? 4 : room * 2, &arena_);
            room = members.capacity();
        }
        String& made_key = members.items_[count].first;
        if (!key.has_words) {
            new (&made_key) String(key.text, arena_);
            if (made_key.words_ == 0) ++loose_;
        }
        std::size_t found = count;
        std::uint64_t print = 0;
        if (all_shapes && key.at_shape && count < known_distinct) {
            // New: see above.
        } else if (count < linear_key_limit) {
            if (all_shapes) add_filter_keys(filter, members, count);
            all_shapes = false;
            found = find_in_filter(filter, members, count, key, made_key);
        } else {
            found = find_in_index(index, scratch_->key_prints, members, count, key.text, print);
        }
        // The place of a list or map under this key.
        slot_key_ =
            key.has_words ? key.words.head ^ key.words.tail : key.text.size() ^ load_word(key.text.data());
        if (found < count) {
            if (!replace_repeated(members[found].second, made_key, key, text, at)) return false;
        } else {
            if (!index.slots.empty()) {
                scratch_->key_prints.push_back(print);
                index.insert(print, count);
            }
            // The key is made in place from its words, or is there already; the value starts null.
            Member* member = members.items_ + count;
            filled = count + 1;
            members.size_ = static_cast<std::uint32_t>(filled);
            if (key.has_words) member->first.set_inline_words(key.words.head, key.words.tail);
            new (&member->second) Value();
            if (!build_value(member->second, text, at)) return false;
        }
        const Members next = pass_member_end(text, at);
        if (next == Members::failed) return false;
        if (next == Members::closed) break;
    }
    // Only an object that used the hash index left prints on the stack.
    if (!index.slots.empty()) scratch_->key_prints.resize(index.base);
    pos_ = at;
    return true;
}

bool Reader::build_object(Object& members) {
    const std::size_t slot = slot_of(slot_key_);
    if (!enter()) return false;
    // The text and the offset in locals: see build_value.
    const std::string_view text = text_;
    std::size_t at = pos_;
    skip_ws_at(text, at);
    if (at >= text.size()) return fail_at(at, "EOF while parsing an object");
    if (text[at] == '}') {
        pos_ = at;
        leave();
        return true;
    }
    std::uint32_t& guess = scratch_->object_size_guess[slot];
    members.start_in(arena_, guess ? guess : 4);
    const detail::Arena::Mark mark = arena_.mark();
    const std::uint32_t loose = loose_;
    // The shapes of this object's place, or of its depth where an object it is inside holds them.
    const std::size_t place =
        scratch_->shapes_taken[slot] ? detail::ReaderScratch::slots + static_cast<std::size_t>(depth_) : slot;
    scratch_->shapes_taken[place] = true;
    std::vector<KeyWords>& shape = scratch_->key_shapes[place];
    // The keys of the last object here, all different, are new to this one while each is at its place.
    // The shapes change from the first key that is not, so they count as no one's keys until this object
    // is complete.
    std::uint32_t& distinct = scratch_->distinct_shapes[place];
    const std::size_t known_distinct = distinct;
    distinct = 0;
    // The member count in a local: the stores into the tree would make the compiler load it again for
    // every member.
    std::size_t filled = 0;
    const std::size_t fast_keys = std::min({known_distinct, shape.size(), members.capacity()});
    const Members end = build_shaped_members(members, shape, fast_keys, text, at, filled);
    if (end == Members::failed) return false;
    if (end == Members::more) {
        pos_ = at;
        if (!build_members(members, shape, known_distinct)) return false;
        at = pos_;
        filled = members.size();
    }
    pos_ = at;
    leave();
    distinct = static_cast<std::uint32_t>(std::min(filled, linear_key_limit));
    scratch_->shapes_taken[place] = false;
    fit(members, guess);
    seal(members, mark, loose);
    return true;
}

Result<Value> Reader::read_value() {
    Result<Value> v{std::in_place};
    std::size_t at = pos_;
    slot_key_ = 0;
    if (!build_value(*v, text_, at)) {
        scratch_->key_prints.clear();
        std::fill(std::begin(scratch_->shapes_taken), std::end(scratch_->shapes_taken), false);
        return fail(std::move(failure_));
    }
    pos_ = at;
    return v;
}

Status Reader::skip_value() {
    // Containers are tracked on a heap stack so that any depth can be scanned.
    std::vector<char> stack;
    std::string_view ignored;
    const std::size_t size = text_.size();
    for (;;) {
        // A value is expected here.
        skip_ws();
        if (pos_ >= size) return fail(error("EOF while parsing a value"));
        char c = text_[pos_];
        bool opened = false;
        switch (c) {
            case '{':
            case '[': {
                ++pos_;
                skip_ws();
                if (pos_ >= size) {
                    return fail(error(c == '{' ? "EOF while parsing an object" : "EOF while parsing a list"));
                }
                char close = c == '{' ? '}' : ']';
                if (text_[pos_] == close) {
                    ++pos_;
                    break;
                }
                stack.push_back(c);
                opened = true;
                if (c == '{') {
                    if (text_[pos_] != '"') return fail(error("key must be a string"));
                    if (!scan_string(ignored, nullptr)) return fail(std::move(failure_));
                    skip_ws();
                    if (pos_ >= size) return fail(error("EOF while parsing an object"));
                    if (text_[pos_] != ':') return fail(error("expected `:`"));
                    ++pos_;
                }
                break;
            }
            case '"':
                if (!scan_string(ignored, nullptr)) return fail(std::move(failure_));
                break;
            case 'n':
                if (!expect_literal("null")) return fail(std::move(failure_));
                break;
            case 't':
                if (!expect_literal("true")) return fail(std::move(failure_));
                break;
            case 'f':
                if (!expect_literal("false")) return fail(std::move(failure_));
                break;
            default:
                if (c == '-' || is_digit(c)) {
                    if (!scan_number(nullptr)) return fail(std::move(failure_));
                } else {
                    return fail(error("expected value"));
                }
        }
        if (opened) continue;
        // After a complete value: close containers or move to the next member.
        for (;;) {
            if (stack.empty()) return {};
            skip_ws();
            const bool in_object = stack.back() == '{';
            if (pos_ >= size) {
                return fail(error(in_object ? "EOF while parsing an object" : "EOF while parsing a list"));
            }
            char d = text_[pos_];
            if (d == (in_object ? '}' : ']')) {
                ++pos_;
                stack.pop_back();
                continue;
            }
            if (d != ',') return fail(error(in_object ? "expected `,` or `}`" : "expected `,` or `]`"));
            ++pos_;
            skip_ws();
            if (pos_ >= size) {
                return fail(error(in_object ? "EOF while parsing an object" : "EOF while parsing a list"));
            }
            if (text_[pos_] == (in_object ? '}' : ']')) return fail(error("trailing comma"));
            if (in_object) {
                if (text_[pos_] != '"') return fail(error("key must be a string"));
                if (!scan_string(ignored, nullptr)) return fail(std::move(failure_));
                skip_ws();
                if (pos_ >= size) return fail(error("EOF while parsing an object"));
                if (text_[pos_] != ':') return fail(error("expected `:`"));
                ++pos_;
            }
            break;
        }
    }
}

Status Reader::finish() {
    skip_ws();
    if (pos_ < text_.size()) return fail(error("trailing characters"));
    return {};
}

bool Reader::quick_begin_object() {
    if (next_token(text_, pos_) != '{') return false;
    return enter();
}

bool Reader::quick_begin_array() {
    if (next_token(text_, pos_) != '[') return false;
    return enter();
}

QuickKey Reader::quick_key(bool first, std::string_view expected, std::string_view& key) {
    const std::string_view text = text_;
    std::size_t at = pos_;
    const std::size_t size = text.size();
    // To the next key's quote, or the end of the object.
    if (first) {
        const int c = next_token(text, at);
        if (c == '}') {
            pos_ = at;
            leave();
            return QuickKey::object_end;
        }
        if (c != '"') return QuickKey::unreadable;
    } else if (!pass_comma_quote(text, at)) {
        if (!pass_comma_line(text, at)) {
            const int d = next_token(text, at);
            if (d == '}') {
                pos_ = at;
                leave();
                return QuickKey::object_end;
            }
            if (d != ',') return QuickKey::unreadable;
            ++at;
        }
        if (next_token(text, at) != '"') return QuickKey::unreadable;
    }
    // The expected key, closed by a quote, is that key: a record's key names hold no quote or backslash.
    QuickKey found = QuickKey::other;
    const std::size_t n = expected.size();
    if (n != 0 && size - at >= n + 2 && text[at + 1 + n] == '"' && same_bytes(text.data() + at + 1, expected.data(), n)) {
        key = expected;
        at += n + 2;
        found = QuickKey::expected;
    } else if (!scan_string_at(text, at, key, &scratch_->key_scratch)) {
        return QuickKey::unreadable;
    }
    if (at < size && text[at] == ':') {
        ++at;
    } else {
        if (next_token(text, at) != ':') return QuickKey::unreadable;
        ++at;
    }
    // The one space pretty text puts after the colon.
    if (at < size && text[at] == ' ') ++at;
    pos_ = at;
    return found;
}

QuickElement Reader::quick_element(bool first) {
    const std::string_view text = text_;
    std::size_t at = pos_;
    if (first) {
        const int c = next_token(text, at);
        pos_ = at;
        if (c == ']') {
            leave();
            return QuickElement::array_end;
        }
        return c < 0 ? QuickElement::unreadable : QuickElement::element;
    }
    if (!pass_comma_line(text, at)) {
        const int d = next_token(text, at);
        if (d == ']') {
            pos_ = at;
            leave();
            return QuickElement::array_end;
        }
        if (d != ',') return QuickElement::unreadable;
        ++at;
    }
    const int e = next_token(text, at);
    if (e < 0 || e == ']') return QuickElement::unreadable;
    pos_ = at;
    return QuickElement::element;
}

QuickNull Reader::quick_null() {
    const int c = next_token(text_, pos_);
    if (c != 'n') return QuickNull::other;
    if (text_.size() - pos_ < 4 || std::memcmp(text_.data() + pos_, "null", 4) != 0)
        return QuickNull::unreadable;
    pos_ += 4;
    return QuickNull::null;
}

bool Reader::quick_bool(bool& out) {
    const int c = next_token(text_, pos_);
    const std::size_t left = text_.size() - pos_;
    if (c == 't' && left >= 4 && std::memcmp(text_.data() + pos_, "true", 4) == 0) {
        pos_ += 4;
        out = true;
        return true;
    }
    if (c == 'f' && left >= 5 && std::memcmp(text_.data() + pos_, "false", 5) == 0) {
        pos_ += 5;
        out = false;
        return true;
    }
    return false;
}

bool Reader::quick_number(Number& out) {
    std::size_t at = pos_;
    const int c = next_token(text_, at);
    if (c != '-' && !is_digit(static_cast<char>(c))) return false;
    if (usual_number(text_, at, c, out)) {
        pos_ = at;
        return true;
    }
    pos_ = at;
    return scan_number(&out);
}

bool Reader::quick_string(std::string& out) {
    std::size_t at = pos_;
    if (next_token(text_, at) != '"') return false;
    std::string_view s;
    if (!scan_string_at(text_, at, s, &scratch_->string_scratch)) return false;
    // A text longer than the room the string has gets exactly its own size: assign() would make the room
    // twice the old (30 bytes for a fresh string), a larger heap block to touch for each of many texts.
    if (s.size() > out.capacity())
        out = std::string(s);
    else
        out.assign(s.data(), s.size());
    pos_ = at;
    return true;
}

bool Reader::quick_string_view(std::string_view& out) {
    std::size_t at = pos_;
    if (next_token(text_, at) != '"') return false;
    if (!scan_string_at(text_, at, out, &scratch_->string_scratch)) return false;
    pos_ = at;
    return true;
}

bool Reader::quick_finish() {
    skip_ws();
    return pos_ == text_.size();
}

bool Reader::repeated_key(std::size_t at, std::string_view key) {
    // The key as the error shows it: at most 64 bytes, cut before a partial character, without control
    // characters.
    constexpr std::size_t shown = 64;
    std::size_t end = std::min(key.size(), shown);
    if (end < key.size())
        while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80) --end;
    std::string name;
    name.reserve(end + 3);
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        name += c < 0x20 || c == 0x7F ? '?' : key[i];
    }
    if (end < key.size()) name += "...";
    return fail_at(at, "duplicate field `" + name + "`");
}

namespace {

Result<Value> parse_document(std::string_view text, RepeatedKeys repeated) {
    Reader r(text, repeated);
    auto v = r.read_value();
    if (!v) return v;
    if (auto s = r.finish(); !s) return fail(std::move(s.error()));
    return v;
}

}  // namespace

Result<Value> parse(std::string_view text) { return parse_document(text, RepeatedKeys::keep_last); }

Result<Value> parse_unique_keys(std::string_view text) { return parse_document(text, RepeatedKeys::refuse); }

}  // namespace corvane::json
