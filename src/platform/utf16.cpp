/*
 * Converts text between UTF-8 and UTF-16, putting U+FFFD in place of unpaired surrogates and
 * invalid byte sequences, and finds the end of NUL-ended UTF-16 buffers. Runs of ASCII take fast
 * paths: sixteen units at a time with SSE2 where it is built in, else eight bytes tested as one
 * 64-bit word. Both whole-text conversions size their output for the worst case up front, convert
 * straight into it and then shrink it to the length written. utf16_from_utf8 does its work through
 * the bounded utf16_from_utf8_into.
 */
#include "platform/utf16.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::platform {

namespace {

// Names, paths and titles are mostly ASCII: sixteen or eight bytes at a time while they are.
constexpr std::uint64_t kHighBits = 0x8080808080808080;

std::uint64_t load_u64(const char* p) {
    std::uint64_t w;
    // memcpy reads eight bytes from any alignment without breaking aliasing rules.
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Writes one code point of at most 0x10FFFF as one to four bytes and gives the position after
// them, e.g. U+00E9 becomes C3 A9.
char* put_utf8(char* p, char32_t c) {
    if (c < 0x80) {
        *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (c >> 18));
        *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return p;
}

// Writes the UTF-8 of `text` at `out`, which has room for three bytes per unit (a pair's four bytes stand
// for two units); gives the bytes written.
std::size_t convert_to_utf8(std::u16string_view text, char* out) {
    char* p = out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // A high surrogate followed by a low one makes one code point: D83D DE00 gives
                // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        p = put_utf8(p, c);
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace

std::size_t first_nul(const char16_t* units, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Eight units at a time: the names of display paths fill a fraction of their buffers.
    const __m128i zero = _mm_setzero_si128();
    // The test is written as n - i so that it cannot overflow, since i never exceeds n.
    for (; n - i >= 8; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        // Each matching unit sets two adjacent mask bits, so half the lowest set bit's index is
        // the unit: a NUL at unit 3 sets bits 6 and 7, giving 6 / 2 = 3.
        if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)); mask != 0)
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask))) / 2;
    }
#endif
    while (i < n && units[i] != u'\0')
        ++i;
    return i;
}

std::string utf8_from_utf16(std::u16string_view text) {
    std::string out;
    // Three bytes per unit is the worst case, since a surrogate pair writes four bytes for two
    // units.
    out.resize_and_overwrite(text.size() * 3, [&](char* p, std::size_t) { return convert_to_utf8(text, p); });
    return out;
}

std::size_t utf16_from_utf8_into(std::string_view text, char16_t* out, std::size_t room) {
    const char* data = text.data();
    std::size_t i = 0;
    std::size_t n = 0;
    while (i < text.size() && n < room) {
#if defined(__SSE2__)
        while (text.size() - i >= 16 && room - n >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            // A set mask bit means some byte has its high bit set, so these sixteen bytes go to
            // the byte-by-byte path.
            if (_mm_movemask_epi8(v) != 0) break;
            const __m128i zero = _mm_setzero_si128();
            // Interleaving with zero widens each ASCII byte to a 16-bit unit.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + 8), _mm_unpackhi_epi8(v, zero));
            i += 16;
            n += 16;
        }
#endif
        while (text.size() - i >= 8 && room - n >= 8 && (load_u64(data + i) & kHighBits) == 0) {
            for (std::size_t k = 0; k < 8; ++k)
                out[n + k] = static_cast<char16_t>(data[i + k]);
            i += 8;
            n += 8;
        }
        if (i == text.size() || n == room) break;
        auto b = static_cast<std::uint8_t>(data[i]);
        if (b < 0x80) {
            out[n++] = b;
            ++i;
            continue;
        }
        // The lead byte gives the count of continuation bytes: 110xxxxx one, 1110xxxx two,
        // 11110xxx three; a stray continuation byte or F8 to FF gives -1.
        int extra = (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
        if (extra < 0) {
            out[n++] = u'\uFFFD';
            ++i;
            continue;
        }
        char32_t c = extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // The whole sequence must lie inside the text, else the lead byte alone becomes U+FFFD.
        bool ok = i + static_cast<std::size_t>(extra) < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            auto cb = static_cast<std::uint8_t>(data[i + static_cast<std::size_t>(k)]);
            if ((cb & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (cb & 0x3F);
        }
        static constexpr char32_t min_of[] = {0, 0x80, 0x800, 0x10000};
        // Overlong forms, values above 0x10FFFF and encoded surrogates are refused; only the lead
        // byte is consumed, so the bytes after it are read again on their own: C0 AF gives 0x2F,
        // below 0x80, and then AF alone, two U+FFFD in all.
        if (!ok || c < min_of[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out[n++] = u'\uFFFD';
            ++i;
            continue;
        }
        if (c < 0x10000) {
            out[n++] = static_cast<char16_t>(c);
        } else {
            c -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 | (c >> 10));
            // Without room for both halves the text ends after the first, as a cut of the whole text would.
            if (n < room) out[n++] = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return n;
}

std::u16string utf16_from_utf8(std::string_view text) {
    // Every byte gives at most one unit: a four-byte sequence gives two.
    std::u16string out;
    // The text's byte count bounds the units, so room never cuts the text short here.
    out.resize_and_overwrite(text.size(), [&](char16_t* p, std::size_t) { return utf16_from_utf8_into(text, p, text.size()); });
    return out;
}

}  // namespace corvane::platform
