// Unicode properties on Windows from the system's ICU (icu.dll, Windows 10 1903 and later), loaded from
// the system folder at first use through our own declarations of the few C functions used
// (u_hasBinaryProperty, u_charType, u_strToLower). Without it (older systems) the national-language calls
// stand in: a fixed White_Space table, GetStringTypeW for letters and digits, LCMapStringEx for the
// lower case of the invariant locale, with what full lower-casing adds to it (see unicode_lower).
#include "platform/unicode.h"

#include "platform/win32/win.h"

#include <cstdint>
#include <string>
#include <utility>

#include "platform/utf16.h"

namespace corvane::platform {
namespace {

// The ICU C interface as icu.dll exports it: UChar32 is int32_t, UChar char16_t, UBool int8_t,
// UErrorCode int (0 success, positive failure).
using HasBinaryPropertyFn = std::int8_t(__cdecl*)(std::int32_t c, int which);
using CharTypeFn = std::int8_t(__cdecl*)(std::int32_t c);
using StrToLowerFn = std::int32_t(__cdecl*)(char16_t* dest, std::int32_t capacity, const char16_t* src,
                                            std::int32_t length, const char* locale, int* error);
constexpr int kAlphabetic = 0;    // UCHAR_ALPHABETIC
constexpr int kWhiteSpace = 31;   // UCHAR_WHITE_SPACE
constexpr std::int8_t kDecimalDigit = 9, kLetterNumber = 10, kOtherNumber = 11;  // U_*_NUMBER
constexpr int kBufferOverflow = 15;  // U_BUFFER_OVERFLOW_ERROR

struct Icu {
    HasBinaryPropertyFn has_binary_property = nullptr;
    CharTypeFn char_type = nullptr;
    StrToLowerFn str_to_lower = nullptr;
    bool usable() const { return has_binary_property && char_type && str_to_lower; }
};

const Icu& icu() {
    static const Icu loaded = [] {
        Icu i;
        HMODULE dll = ::LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!dll) return i;
        auto find = [dll](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(dll, name)); };
        i.has_binary_property = reinterpret_cast<HasBinaryPropertyFn>(find("u_hasBinaryProperty"));
        i.char_type = reinterpret_cast<CharTypeFn>(find("u_charType"));
        i.str_to_lower = reinterpret_cast<StrToLowerFn>(find("u_strToLower"));
        return i;
    }();
    return loaded;
}

// The characters with the White_Space property (a closed set since Unicode 6.3).
bool table_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::u16string units_of(char32_t c) {
    if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
    c -= 0x10000;
    return {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

// The character at `at` and the number of units it takes.
std::pair<char32_t, std::size_t> scalar_at(const std::u16string& s, std::size_t at) {
    const char16_t u = s[at];
    if (u >= 0xD800 && u < 0xDC00 && at + 1 < s.size() && s[at + 1] >= 0xDC00 && s[at + 1] < 0xE000)
        return {0x10000 + ((char32_t{u} - 0xD800) << 10) + (s[at + 1] - 0xDC00), 2};
    return {u, 1};
}

// The character that ends before `end` (> 0) and the number of units it takes.
std::pair<char32_t, std::size_t> scalar_before(const std::u16string& s, std::size_t end) {
    const char16_t u = s[end - 1];
    if (u >= 0xDC00 && u < 0xE000 && end >= 2 && s[end - 2] >= 0xD800 && s[end - 2] < 0xDC00)
        return {0x10000 + ((char32_t{s[end - 2]} - 0xD800) << 10) + (u - 0xDC00), 2};
    return {u, 1};
}

WORD string_type(char32_t c, DWORD kind) {
    const std::u16string units = units_of(c);
    WORD types[2] = {};
    if (!::GetStringTypeW(kind, reinterpret_cast<const wchar_t*>(units.data()), static_cast<int>(units.size()), types))
        return 0;
    return types[0];
}

// Unicode's Cased and Case_Ignorable properties as the national-language calls give them: a letter of
// upper or lower case; a mark or a modifier, or a stop or apostrophe that may stand inside a word (the
// word breaks MidLetter, MidNumLet and Single_Quote), or the soft hyphen.
bool cased(char32_t c) { return (string_type(c, CT_CTYPE1) & (C1_UPPER | C1_LOWER)) != 0; }

bool case_ignorable(char32_t c) {
    switch (c) {
    case 0x27: case 0x2E: case 0x3A: case 0xAD: case 0xB7: case 0x387: case 0x55F: case 0x5F4: case 0x2018:
    case 0x2019: case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55: case 0xFF07: case 0xFF0E:
    case 0xFF1A:
        return true;
    default:
        return (string_type(c, CT_CTYPE3) & (C3_NONSPACING | C3_DIACRITIC)) != 0;
    }
}

// Unicode's Final_Sigma condition for the capital sigma at `at`: a cased letter before it and none after
// it, case-ignorable characters between left aside.
bool final_sigma(const std::u16string& s, std::size_t at) {
    bool after_cased = false;
    for (std::size_t end = at; end > 0;) {
        const auto [c, n] = scalar_before(s, end);
        end -= n;
        if (case_ignorable(c)) continue;
        after_cased = cased(c);
        break;
    }
    if (!after_cased) return false;
    for (std::size_t next = at + 1; next < s.size();) {
        const auto [c, n] = scalar_at(s, next);
        next += n;
        if (case_ignorable(c)) continue;
        return !cased(c);
    }
    return true;
}

}  // namespace

bool unicode_white_space(char32_t c) {
    const Icu& i = icu();
    if (i.usable()) return i.has_binary_property(static_cast<std::int32_t>(c), kWhiteSpace) != 0;
    return table_white_space(c);
}

bool unicode_alphanumeric(char32_t c) {
    const Icu& i = icu();
    if (i.usable()) {
        const auto u = static_cast<std::int32_t>(c);
        if (i.has_binary_property(u, kAlphabetic)) return true;
        const std::int8_t type = i.char_type(u);
        return type == kDecimalDigit || type == kLetterNumber || type == kOtherNumber;
    }
    const std::u16string units = units_of(c);
    WORD type1[2] = {}, type3[2] = {};
    if (!::GetStringTypeW(CT_CTYPE1, reinterpret_cast<const wchar_t*>(units.data()), static_cast<int>(units.size()),
                          type1) ||
        !::GetStringTypeW(CT_CTYPE3, reinterpret_cast<const wchar_t*>(units.data()), static_cast<int>(units.size()),
                          type3))
        return false;
    return (type1[0] & (C1_ALPHA | C1_DIGIT)) || (type3[0] & C3_ALPHA);
}

std::string unicode_lower(std::string_view text) {
    const std::u16string src = utf16_from_utf8(text);
    if (src.empty()) return {};
    const Icu& i = icu();
    if (i.usable()) {
        std::u16string out(src.size() + 8, u'\0');
        for (int round = 0; round < 2; ++round) {
            int error = 0;
            const std::int32_t n = i.str_to_lower(out.data(), static_cast<std::int32_t>(out.size()), src.data(),
                                                  static_cast<std::int32_t>(src.size()), "", &error);
            if (error == kBufferOverflow) {
                out.assign(static_cast<std::size_t>(n) + 1, u'\0');
                continue;
            }
            if (error > 0) break;
            out.resize(static_cast<std::size_t>(n));
            return utf8_from_utf16(out);
        }
    }
    const auto* in = reinterpret_cast<const wchar_t*>(src.data());
    const int need = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, in, static_cast<int>(src.size()), nullptr,
                                     0, nullptr, nullptr, 0);
    if (need <= 0) return std::string(text);
    std::u16string simple(static_cast<std::size_t>(need), u'\0');
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, in, static_cast<int>(src.size()),
                    reinterpret_cast<wchar_t*>(simple.data()), need, nullptr, nullptr, 0);
    if (simple.size() != src.size()) return utf8_from_utf16(simple);
    // The system's table maps one character to one. Full lower-casing differs from that in the root
    // locale in two places only: the capital dotted I becomes i and a combining dot above, and a capital
    // sigma that ends a word becomes the final sigma.
    std::u16string out;
    out.reserve(src.size() + 8);
    for (std::size_t i = 0; i < src.size(); ++i) {
        if (src[i] == u'\u0130')
            out += u"i\u0307";
        else if (src[i] == u'\u03A3' && final_sigma(src, i))
            out += u'\u03C2';
        else
            out += simple[i];
    }
    return utf8_from_utf16(out);
}

}  // namespace corvane::platform
