// Text and path conversions of the Windows side (MultiByteToWideChar, WideCharToMultiByte).

#include "platform/utf16.h"

#include "platform/win32/win.h"

namespace corvane::platform::win32 {

std::wstring wide(std::string_view text) {
    std::u16string u = utf16_from_utf8(text);
    return std::wstring(u.begin(), u.end());
}

std::string narrow(std::wstring_view text) {
    std::u16string_view u(reinterpret_cast<const char16_t*>(text.data()), text.size());
    return utf8_from_utf16(u);
}

std::wstring wide_path(std::string_view path) {
    std::wstring w = wide(path);
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    // Below MAX_PATH less room for a file name in a folder the plain form works; longer drive and UNC
    // paths take the form without the limit, which is passed to the file system as it is.
    if (w.size() < 248 || w.starts_with(L"\\\\?\\")) return w;
    if (w.size() > 2 && w[1] == L':' && w[2] == L'\\') return L"\\\\?\\" + w;
    if (w.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + w.substr(2);
    return w;
}

std::uint32_t hresult_code(HRESULT hr) {
    const auto u = static_cast<std::uint32_t>(hr);
    if ((u & 0xFFFF0000u) == 0x80070000u) return u & 0xFFFFu;
    return u;
}

}  // namespace corvane::platform::win32
