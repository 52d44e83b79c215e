// Registry values on Windows: RegGetValueW, RegSetKeyValueW and RegDeleteKeyValueW under
// HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE.
#include "platform/registry.h"

#include "platform/win32/win.h"

#include <vector>

#include "platform/utf16.h"

namespace corvane::platform {
namespace {

// Any root other than current_user means HKEY_LOCAL_MACHINE.
HKEY root_key(RegRoot root) {
    return root == RegRoot::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// Forward slashes become backslashes, so Software/A/B names Software\A\B.
std::wstring key_text(std::string_view key) {
    std::wstring w = win32::wide(key);
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    return w;
}

// Whether UTF-16 units hold what UTF-8 text cannot show: a zero unit or an unpaired surrogate.
bool needs_raw(std::u16string_view units) {
    // A high surrogate followed by a low one is a valid pair and skipped, as with D83D DE00; a
    // lone DC00, a high one at the end, or a zero unit anywhere gives true.
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        if (c == 0) return true;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                ++i;
                continue;
            }
            return true;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) return true;
    }
    return false;
}

}  // namespace

// size_bytes goes in as the caller's limit, clamped to the buffer's bytes, and comes back as the
// size the system reported; the raw status is returned so the caller can tell ERROR_MORE_DATA from
// other codes.
std::int32_t reg_get_string_value(RegRoot root, std::string_view key, std::string_view name, std::uint32_t flags,
                                  std::span<char16_t> buffer, std::uint32_t& size_bytes) {
    DWORD size = static_cast<DWORD>(std::min<std::size_t>(size_bytes, buffer.size() * sizeof(char16_t)));
    const LSTATUS status = ::RegGetValueW(root_key(root), key_text(key).c_str(), win32::wide(name).c_str(),
                                          flags, nullptr, buffer.data(), &size);
    size_bytes = size;
    return status;
}

OsResult<RegValue> reg_get_value(RegRoot root, std::string_view key, std::string_view name) {
    const std::wstring k = key_text(key);
    const std::wstring n = win32::wide(name);
    std::vector<std::uint8_t> data(256);
    DWORD type = 0;
    for (;;) {
        DWORD size = static_cast<DWORD>(data.size());
        // RRF_NOEXPAND keeps a REG_EXPAND_SZ value as stored. On ERROR_MORE_DATA size holds the
        // needed bytes, and the buffer grows to that plus two before asking again.
        const LSTATUS status = ::RegGetValueW(root_key(root), k.c_str(), n.c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                                              &type, data.data(), &size);
        if (status == ERROR_MORE_DATA) {
            data.resize(size + 2);
            continue;
        }
        if (status != ERROR_SUCCESS) return os_fail(static_cast<std::uint32_t>(status));
        data.resize(size);
        break;
    }
    RegValue v;
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            v.type = type == REG_SZ ? RegType::sz : RegType::expand_sz;
            // An odd last byte is dropped. Trailing zero units are removed before conversion;
            // inner zeros or unpaired surrogates would not come back from the text, so the raw
            // bytes are kept as well.
            std::u16string units(data.size() / 2, u'\0');
            std::memcpy(units.data(), data.data(), units.size() * 2);
            while (!units.empty() && units.back() == u'\0')
                units.pop_back();
            v.text = utf8_from_utf16(units);
            if (needs_raw(units)) v.bytes = data;
            break;
        }
        case REG_DWORD:
            v.type = RegType::dword;
            // Little-endian; the top byte is widened first so shifting it by 24 cannot overflow
            // int. Fewer than four bytes leave number as it was.
            if (data.size() >= 4) v.number = data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint64_t{data[3]} << 24);
            break;
        case REG_QWORD:
            v.type = RegType::qword;
            for (std::size_t i = 0; i < 8 && i < data.size(); ++i)
                v.number |= std::uint64_t{data[i]} << (8 * i);
            break;
        default:
            // Any other type, such as REG_MULTI_SZ, is kept as bytes; written back by
            // reg_set_value it becomes REG_BINARY.
            v.type = RegType::binary;
            v.bytes = data;
            break;
    }
    return v;
}

OsStatus reg_set_value(RegRoot root, std::string_view key, std::string_view name, const RegValue& value) {
    std::vector<std::uint8_t> data;
    DWORD type = REG_BINARY;
    switch (value.type) {
        case RegType::sz:
        case RegType::expand_sz: {
            type = value.type == RegType::sz ? REG_SZ : REG_EXPAND_SZ;
            // Raw bytes, when present, win over text, so a string read with needs_raw true is
            // written back byte for byte; otherwise the text is stored with a terminating zero
            // unit.
            if (!value.bytes.empty()) {
                data = value.bytes;
            } else {
                std::u16string units = utf16_from_utf8(value.text);
                units.push_back(u'\0');
                data.resize(units.size() * 2);
                std::memcpy(data.data(), units.data(), data.size());
            }
            break;
        }
        case RegType::dword:
            type = REG_DWORD;
            // The low four bytes of number, least significant first.
            data.resize(4);
            for (int i = 0; i < 4; ++i)
                data[i] = static_cast<std::uint8_t>(value.number >> (8 * i));
            break;
        case RegType::qword:
            type = REG_QWORD;
            data.resize(8);
            for (int i = 0; i < 8; ++i)
                data[i] = static_cast<std::uint8_t>(value.number >> (8 * i));
            break;
        case RegType::binary:
            data = value.bytes;
            break;
    }
    // RegSetKeyValueW creates the key when it does not exist.
    const LSTATUS status = ::RegSetKeyValueW(root_key(root), key_text(key).c_str(), win32::wide(name).c_str(), type,
                                             data.data(), static_cast<DWORD>(data.size()));
    if (status != ERROR_SUCCESS) return os_fail(static_cast<std::uint32_t>(status));
    return {};
}

OsStatus reg_delete_value(RegRoot root, std::string_view key, std::string_view name) {
    // A value or key that does not exist comes back as a failure with the system's code.
    const LSTATUS status =
        ::RegDeleteKeyValueW(root_key(root), key_text(key).c_str(), win32::wide(name).c_str());
    if (status != ERROR_SUCCESS) return os_fail(static_cast<std::uint32_t>(status));
    return {};
}

}  // namespace corvane::platform
