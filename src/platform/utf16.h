// UTF-16 texts as the Windows calls hand them over: fixed buffers ended by the first NUL, possibly with
// unpaired surrogates.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::platform {

// The position of the first NUL of `n` units, or `n` when there is none.
std::size_t first_nul(const char16_t* units, std::size_t n);

// The text of a fixed buffer up to its first NUL, or the whole buffer when it has none.
template <std::size_t N>
std::u16string_view until_nul(const std::array<char16_t, N>& buffer) {
    return std::u16string_view(buffer.data(), first_nul(buffer.data(), N));
}

// UTF-8 of a UTF-16 text; unpaired surrogates become U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);
// UTF-16 of a UTF-8 text; invalid sequences become U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);
// The first `room` units at most of utf16_from_utf8(text), written at `out`; gives how many were written.
std::size_t utf16_from_utf8_into(std::string_view text, char16_t* out, std::size_t room);

// Copies a text into a fixed buffer: cut to N - 1 code units and ended by NUL.
template <std::size_t N>
void copy_to_buffer(std::array<char16_t, N>& buffer, std::u16string_view text) {
    buffer.fill(u'\0');
    std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] = text[i];
}

// The same for a UTF-8 text, converted straight into the buffer.
template <std::size_t N>
void copy_utf8_to_buffer(std::array<char16_t, N>& buffer, std::string_view text) {
    const std::size_t n = utf16_from_utf8_into(text, buffer.data(), N - 1);
    for (std::size_t i = n; i < N; ++i)
        buffer[i] = u'\0';
}

}  // namespace corvane::platform
