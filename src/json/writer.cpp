#include "json/writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::json {

using detail::copy_key_text;
using detail::copy_text;

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

bool needs_escape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

std::uint64_t load_u64(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

std::uint32_t load_u32(const unsigned char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The top bit of each byte of `w` that needs an escape, and no other bit. Each test is exact per byte
// (no carry crosses into the next byte), so any set bit, not only the lowest, is a real escape.
std::uint64_t escape_bytes(std::uint64_t w) {
    static_assert(std::endian::native == std::endian::little);
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t low7 = 0x7F * ones;
    // Top bit set where the byte is at least 0x20 (its low seven bits reach 0x20, or its top bit is set).
    const std::uint64_t not_control = ((w & low7) + (0x80 - 0x20) * ones) | w;
    // Top bit set where the byte differs from the quote, from the backslash.
    const std::uint64_t q = w ^ ('"' * ones);
    const std::uint64_t not_quote = ((q & low7) + low7) | q;
    const std::uint64_t b = w ^ ('\\' * ones);
    const std::uint64_t not_backslash = ((b & low7) + low7) | b;
    return ~(not_control & not_quote & not_backslash) & (0x80 * ones);
}

// The position of the first byte from `i` on that needs an escape, or the size when none does; sixteen
// bytes at a time where the processor allows.
std::size_t find_escape(std::string_view s, std::size_t i) {
    const auto* data = reinterpret_cast<const unsigned char*>(s.data());
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control_max = _mm_set1_epi8(0x1F);
    while (s.size() - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // Unsigned v <= 0x1F exactly when max(v, 0x1F) is 0x1F.
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, control_max), control_max);
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        i += 16;
    }
    // The rest of a text of sixteen bytes or more: its last sixteen, the bytes looked at already masked off.
    if (i < s.size() && s.size() >= 16) {
        const std::size_t at = s.size() - 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, control_max), control_max);
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)) >> (i - at) << (i - at);
        return mask != 0 ? at + static_cast<std::size_t>(std::countr_zero(mask)) : s.size();
    }
#endif
    // Eight bytes at a time: short names (most keys and names are) and the rest of a text without SSE2.
    // Words read no byte outside the text: the last word overlaps the one before, and a text of 4-7 bytes
    // is read as two 4-byte halves. Bytes read twice were clean the first time, so a hit is always new.
    if (s.size() - i >= 8) {
        for (; s.size() - i > 8; i += 8) {
            const std::uint64_t hit = escape_bytes(load_u64(data + i));
            if (hit != 0) return i + static_cast<std::size_t>(std::countr_zero(hit) / 8);
        }
        const std::size_t at = s.size() - 8;
        const std::uint64_t hit = escape_bytes(load_u64(data + at));
        return hit != 0 ? at + static_cast<std::size_t>(std::countr_zero(hit) / 8) : s.size();
    }
    if (s.size() - i >= 4) {
        const std::size_t at = s.size() - 4;
        const std::uint64_t hit = escape_bytes(load_u32(data + i) | std::uint64_t{load_u32(data + at)} << 32);
        if (hit == 0) return s.size();
        const auto k = static_cast<std::size_t>(std::countr_zero(hit) / 8);
        return k < 4 ? i + k : at + (k - 4);
    }
    while (i < s.size() && !needs_escape(data[i]))
        ++i;
    return i;
}

// The position of the first quote or backslash from `i` on, or the size when there is none.
std::size_t find_quote_or_backslash(std::string_view s, std::size_t i) {
    const auto* data = reinterpret_cast<const unsigned char*>(s.data());
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (i < s.size() && s.size() - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        i += 16;
    }
#endif
    while (i < s.size() && data[i] != '"' && data[i] != '\\')
        ++i;
    return i;
}

// Writes `"s"` at `p` for a text without anything to escape; gives the end.
char* put_plain_string(char* p, std::string_view s) {
    *p = '"';
    copy_key_text(p + 1, s.data(), s.size());
    p[s.size() + 1] = '"';
    return p + s.size() + 2;
}

}  // namespace

Out::Out(std::string& text) : text_(text) {
    const std::size_t at = text.size();
    // The string is sized up to its capacity without being filled, written through the pointer, and cut
    // to what was written when the Out ends: no byte is copied a second time.
    text.resize_and_overwrite(text.capacity(), [](char*, std::size_t count) { return count; });
    base_ = text.data();
    next_ = base_ + at;
    end_ = base_ + text.size();
}

Out::Out(Drain drain, void* context, std::size_t piece) : text_(own_), drain_(drain), context_(context) {
    own_.resize_and_overwrite(std::max<std::size_t>(piece, 64), [](char*, std::size_t count) { return count; });
    base_ = own_.data();
    next_ = base_;
    end_ = base_ + own_.size();
}

Out::~Out() {
    if (!drain_) text_.resize(static_cast<std::size_t>(next_ - base_));
}

void Out::make_room(std::size_t n) {
    const auto written = static_cast<std::size_t>(next_ - base_);
    if (drain_) {
        // What is written goes on; a piece larger than the buffer makes it larger.
        if (written != 0) drain_(context_, std::string_view(base_, written));
        next_ = base_;
        if (n <= own_.size()) return;
        own_.resize_and_overwrite(n, [](char*, std::size_t count) { return count; });
    } else {
        // First the capacity the string already has, then twice as much; only the written part is kept
        // when the storage moves.
        std::size_t want = std::max(written + n, text_.capacity());
        if (want == text_.size()) want = std::max(written + n, 2 * text_.capacity());
        text_.resize(written);
        text_.resize_and_overwrite(want, [](char*, std::size_t count) { return count; });
    }
    base_ = text_.data();
    next_ = base_ + (drain_ ? 0 : written);
    end_ = base_ + text_.size();
}

void Out::finish() {
    if (!drain_) return;
    if (next_ != base_) drain_(context_, std::string_view(base_, static_cast<std::size_t>(next_ - base_)));
    next_ = base_;
}

void put_long_new_line(Out& out, std::size_t depth, bool comma) {
    if (comma) out.put(',');
    out.put('\n');
    for (std::size_t n = depth * 2; n > 0; --n)
        out.put(' ');
}

void put_string(Out& out, std::string_view s) {
    const std::size_t first = find_escape(s, 0);
    if (first == s.size()) {
        out.commit(put_plain_string(out.room(s.size() + 2), s));
        return;
    }
    out.put('"');
    std::size_t run = 0;
    for (std::size_t i = first; i < s.size(); i = find_escape(s, i + 1)) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        out.put(s.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"':
                out.put("\\\"");
                break;
            case '\\':
                out.put("\\\\");
                break;
            case '\b':
                out.put("\\b");
                break;
            case '\t':
                out.put("\\t");
                break;
            case '\n':
                out.put("\\n");
                break;
            case '\f':
                out.put("\\f");
                break;
            case '\r':
                out.put("\\r");
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', hex_digits[c >> 4], hex_digits[c & 0xF]};
                out.put(std::string_view(escape, sizeof escape));
            }
        }
    }
    out.put(s.substr(run));
    out.put('"');
}

namespace {

constexpr char two_digits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Lays out a finite non-zero double at `p` (room for 40 bytes) and gives the end.
char* format_f64(char* p, double x) {
    if (std::signbit(x)) {
        *p++ = '-';
        x = -x;
    }
    // The shortest digits that read back to `x` (the nearest such when several are as short), without
    // trailing zeros: what std::to_chars gives, from fmt's Dragonbox at a third of the cost.
    const auto decimal = fmt::detail::dragonbox::to_decimal(x);
    char buffer[20];
    char* const digits_end = buffer + sizeof buffer;
    char* digits = digits_end;
    std::uint64_t s = decimal.significand;
    while (s >= 100) {
        digits -= 2;
        std::memcpy(digits, two_digits + (s % 100) * 2, 2);
        s /= 100;
    }
    if (s >= 10) {
        digits -= 2;
        std::memcpy(digits, two_digits + s * 2, 2);
    } else {
        *--digits = static_cast<char>('0' + s);
    }
    const int n = static_cast<int>(digits_end - digits);
    const int exponent = decimal.exponent + n - 1;
    if (exponent >= -5 && exponent < 16) {
        if (exponent >= 0) {
            const int int_digits = exponent + 1;
            for (int i = 0; i < int_digits; ++i)
                *p++ = i < n ? digits[i] : '0';
            *p++ = '.';
            if (n > int_digits) {
                std::memcpy(p, digits + int_digits, static_cast<std::size_t>(n - int_digits));
                p += n - int_digits;
            } else {
                *p++ = '0';
            }
        } else {
            *p++ = '0';
            *p++ = '.';
            for (int i = 0; i < -exponent - 1; ++i)
                *p++ = '0';
            std::memcpy(p, digits, static_cast<std::size_t>(n));
            p += n;
        }
        return p;
    }
    *p++ = digits[0];
    if (n > 1) {
        *p++ = '.';
        std::memcpy(p, digits + 1, static_cast<std::size_t>(n - 1));
        p += n - 1;
    }
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    return std::to_chars(p, p + 8, std::abs(exponent)).ptr;
}

}  // namespace

void put_f64(Out& out, double x) {
    if (!std::isfinite(x)) {
        out.put("null");
        return;
    }
    if (x == 0.0) {
        out.put(std::signbit(x) ? "-0.0" : "0.0");
        return;
    }
    out.commit(format_f64(out.room(40), x));
}

void put_i64(Out& out, std::int64_t v) {
    char* p = out.room(24);
    out.commit(std::to_chars(p, p + 24, v).ptr);
}

void put_u64(Out& out, std::uint64_t v) {
    char* p = out.room(24);
    out.commit(std::to_chars(p, p + 24, v).ptr);
}

namespace {

void put_value(Out& out, const Value& v) {
    switch (v.kind()) {
        case Kind::null:
            out.put("null");
            break;
        case Kind::boolean:
            out.put(v.as_bool() ? "true" : "false");
            break;
        case Kind::integer:
            put_i64(out, v.as_i64());
            break;
        case Kind::unsigned_integer:
            put_u64(out, v.as_u64());
            break;
        case Kind::floating:
            put_f64(out, v.as_double());
            break;
        case Kind::string:
            put_string(out, v.as_string());
            break;
        case Kind::array: {
            out.put('[');
            bool first = true;
            for (const Value& item : v.as_array()) {
                if (!first) out.put(',');
                first = false;
                put_value(out, item);
            }
            out.put(']');
            break;
        }
        case Kind::object: {
            out.put('{');
            bool first = true;
            for (const auto& [key, item] : v.as_object()) {
                if (!first) out.put(',');
                first = false;
                put_string(out, key);
                out.put(':');
                put_value(out, item);
            }
            out.put('}');
            break;
        }
    }
}

// A line break followed by the indent of `depth` levels.
constexpr std::string_view kIndent =
    "\n                                                                "
    "                                                                ";

// Copies the first `Width` bytes of the indent to `p` with one move of a fixed size; the caller keeps as
// many as it needs. A copy of a varying length this short costs several times more.
template <std::size_t Width>
void copy_indent(char* p) {
    static_assert(Width <= kIndent.size());
    std::memcpy(p, kIndent.data(), Width);
}

void new_line(Out& out, std::size_t depth) {
    std::size_t n = depth * 2 + 1;
    if (n <= 32) {
        char* p = out.room(32);
        copy_indent<32>(p);
        out.commit(p + n);
        return;
    }
    out.put(kIndent.substr(0, std::min(n, kIndent.size())));
    for (n -= std::min(n, kIndent.size()); n > 0; --n)
        out.put(' ');
}

// The line break, indent, quoted key and ": " that start a member of an object at `depth`, in one write
// where the indent and key are short and the key has nothing to escape.
void put_key_line(Out& out, std::size_t depth, std::string_view key) {
    const std::size_t n = depth * 2 + 1;
    if (n <= 32 && key.size() <= 64 && find_escape(key, 0) == key.size()) {
        char* p = out.room(32 + key.size() + 4);
        copy_indent<32>(p);
        p = put_plain_string(p + n, key);
        p[0] = ':';
        p[1] = ' ';
        out.commit(p + 2);
        return;
    }
    new_line(out, depth);
    put_string(out, key);
    out.put(": ");
}

void put_pretty(Out& out, const Value& v, std::size_t depth) {
    if (v.is_array() && !v.as_array().empty()) {
        out.put('[');
        bool first = true;
        for (const Value& item : v.as_array()) {
            if (!first) out.put(',');
            first = false;
            new_line(out, depth + 1);
            put_pretty(out, item, depth + 1);
        }
        new_line(out, depth);
        out.put(']');
    } else if (v.is_object() && !v.as_object().empty()) {
        out.put('{');
        bool first = true;
        for (const auto& [key, item] : v.as_object()) {
            if (!first) out.put(',');
            first = false;
            put_key_line(out, depth + 1, key);
            put_pretty(out, item, depth + 1);
        }
        new_line(out, depth);
        out.put('}');
    } else {
        put_value(out, v);
    }
}

// An upper-bound guess of the compact text's size, so that large documents are written into one allocation
// instead of a chain of doubling copies.
std::size_t estimated_size(const Value& v) {
    switch (v.kind()) {
        case Kind::string:
            return v.as_string().size() + v.as_string().size() / 8 + 2;
        case Kind::array: {
            std::size_t n = 2 + v.as_array().size();
            for (const Value& item : v.as_array())
                n += estimated_size(item);
            return n;
        }
        case Kind::object: {
            std::size_t n = 2 + v.as_object().size() * 4;
            for (const auto& [key, item] : v.as_object())
                n += key.size() + estimated_size(item);
            return n;
        }
        default:
            return 24;
    }
}

// The same with the line breaks, indents and spaces of the pretty form.
std::size_t estimated_pretty_size(const Value& v, std::size_t depth) {
    switch (v.kind()) {
        case Kind::array: {
            std::size_t n = 2 + (v.as_array().size() + 1) * (2 + 2 * depth) + v.as_array().size() * 2;
            for (const Value& item : v.as_array())
                n += estimated_pretty_size(item, depth + 1);
            return n;
        }
        case Kind::object: {
            std::size_t n = 2 + (v.as_object().size() + 1) * (2 + 2 * depth) + v.as_object().size() * 6;
            for (const auto& [key, item] : v.as_object())
                n += key.size() + key.size() / 8 + estimated_pretty_size(item, depth + 1);
            return n;
        }
        default:
            return estimated_size(v);
    }
}

}  // namespace

// The writers below append to the string directly: the typed writers call them once per value, where a
// sink's set-up and its final resize would cost more than the value's own bytes.
void write_string(std::string& out, std::string_view s) {
    // Most names are short: sixteen bytes or fewer are looked at as two words, without the scan's call.
    const auto* data = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    bool plain;
    if (n >= 8 && n <= 16)
        plain = (escape_bytes(load_u64(data)) | escape_bytes(load_u64(data + n - 8))) == 0;
    else if (n >= 4 && n < 8)
        plain = escape_bytes(load_u32(data) | std::uint64_t{load_u32(data + n - 4)} << 32) == 0;
    else
        plain = find_escape(s, 0) == n;
    if (plain) {
        const std::size_t at = out.size();
        const std::size_t end = at + s.size() + 2;
        // The size given to the callback is not used: this library's version can pass a larger one when
        // the string grows.
        out.resize_and_overwrite(end, [&](char* p, std::size_t) {
            p[at] = '"';
            copy_key_text(p + at + 1, s.data(), s.size());
            p[end - 1] = '"';
            return end;
        });
        return;
    }
    Out sink(out);
    put_string(sink, s);
}

void write_f64(std::string& out, double x) {
    if (!std::isfinite(x)) {
        out += "null";
    } else if (x == 0.0) {
        out += std::signbit(x) ? "-0.0" : "0.0";
    } else {
        char buf[40];
        out.append(buf, format_f64(buf, x));
    }
}

void write_i64(std::string& out, std::int64_t v) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void write_u64(std::string& out, std::uint64_t v) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void write_new_line(std::string& out, std::size_t depth, bool comma) {
    const std::size_t n = depth * 2 + 1;
    if (n <= 32) {
        const std::size_t at = out.size();
        const std::size_t c = comma ? 1 : 0;
        // Written 32 bytes wide and cut to the indent's length.
        out.resize_and_overwrite(at + c + 32, [&](char* p, std::size_t) {
            p[at] = ',';
            copy_indent<32>(p + at + c);
            return at + c + n;
        });
        return;
    }
    if (comma) out += ',';
    Out sink(out);
    new_line(sink, depth);
}

void write_member_key(std::string& out, bool comma, const std::size_t* depth, std::string_view key) {
    const std::size_t n = depth ? *depth * 2 + 1 : 0;
    if (n > 32 || key.size() > 64) {
        if (depth) {
            write_new_line(out, *depth, comma);
        } else if (comma) {
            out += ',';
        }
        out += '"';
        out += key;
        out += depth ? "\": " : "\":";
        return;
    }
    const std::size_t at = out.size();
    const std::size_t c = comma ? 1 : 0;
    // The indent is written 32 bytes wide and the key over the rest of it.
    out.resize_and_overwrite(at + c + 32 + key.size() + 4, [&](char* const base, std::size_t) {
        char* p = base + at;
        *p = ',';
        p += c;
        if (depth) copy_indent<32>(p);
        p = put_plain_string(p + n, key);
        *p++ = ':';
        if (depth) *p++ = ' ';
        return static_cast<std::size_t>(p - base);
    });
}

void write_value(std::string& out, const Value& v) {
    Out sink(out);
    put_value(sink, v);
}

std::string to_compact(const Value& v) {
    std::string out;
    if (v.is_array() || v.is_object()) out.reserve(estimated_size(v));
    write_value(out, v);
    return out;
}

namespace {

void write_prettified(std::string& out, std::string_view text) {
    Out sink(out);
    std::size_t indent = 0;
    auto next_significant = [&](std::size_t i) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t'))
            ++i;
        return i;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
            case ' ':
            case '\n':
            case '\r':
            case '\t':
                break;
            case '"': {
                // Copied as it is, up to the quote that is not escaped.
                std::size_t start = i++;
                for (;;) {
                    i = find_quote_or_backslash(text, i);
                    if (i >= text.size()) {
                        i = text.size();
                        break;
                    }
                    if (text[i] == '"') break;
                    i += 2;
                }
                sink.put(text.substr(start, i - start + 1));
                break;
            }
            case '{':
            case '[': {
                std::size_t j = next_significant(i + 1);
                char close = c == '{' ? '}' : ']';
                sink.put(c);
                if (j < text.size() && text[j] == close) {
                    sink.put(close);
                    i = j;
                } else {
                    ++indent;
                    new_line(sink, indent);
                }
                break;
            }
            case '}':
            case ']':
                if (indent > 0) --indent;
                new_line(sink, indent);
                sink.put(c);
                break;
            case ',':
                sink.put(',');
                new_line(sink, indent);
                break;
            case ':':
                sink.put(": ");
                break;
            default: {
                // Numbers and literals: copy the whole run at once.
                std::size_t end = text.find_first_of(" \n\r\t,:]}", i);
                if (end == std::string_view::npos) end = text.size();
                sink.put(text.substr(i, end - i));
                i = end - 1;
            }
        }
    }
}

}  // namespace

std::string prettify(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    write_prettified(out, text);
    return out;
}

// Written straight from the tree: no compact text to read back.
std::string to_pretty(const Value& v) {
    std::string out;
    if (v.is_array() || v.is_object()) out.reserve(estimated_pretty_size(v, 0));
    write_pretty(out, v);
    return out;
}

void write_pretty(std::string& out, const Value& v) {
    Out sink(out);
    put_pretty(sink, v, 0);
}

}  // namespace corvane::json
