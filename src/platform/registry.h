// Registry values (RegGetValue, RegSetKeyValue, RegDeleteKeyValue). Key paths and value names are
// compared without regard to letter case; "" names a key's default value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_error.h"

namespace corvane::platform {

enum class RegRoot { current_user, local_machine };
enum class RegType { sz, expand_sz, dword, qword, binary };

struct RegValue {
    RegType type = RegType::sz;
    std::string text;                 // sz and expand_sz, as UTF-8
    std::uint64_t number = 0;         // dword and qword
    // binary; for sz and expand_sz, when not empty, the stored UTF-16LE data itself (it may hold a zero
    // unit or an unpaired surrogate that the text cannot show)
    std::vector<std::uint8_t> bytes;

    bool operator==(const RegValue&) const = default;
};

// Fails with file_not_found when the key or the value is missing.
[[nodiscard]] OsResult<RegValue> reg_get_value(RegRoot root, std::string_view key, std::string_view name);
// RegGetValueW flags: the types accepted.
inline constexpr std::uint32_t rrf_rt_reg_sz = 0x2;
inline constexpr std::uint32_t rrf_rt_reg_expand_sz = 0x4;

namespace reg_error {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t file_not_found = 2;
inline constexpr std::int32_t more_data = 234;
inline constexpr std::int32_t unsupported_type = 1630;
}  // namespace reg_error

// RegGetValueW for the string types of `flags` into `buffer`: `size_bytes` comes in as the buffer's size
// in bytes and goes out as the size of the data with its terminating zero unit. An expandable string
// is given expanded (as a plain string) unless only rrf_rt_reg_expand_sz is asked. Gives
// reg_error::more_data when the data and its zero do not fit (the buffer's content is then undefined),
// unsupported_type for another type, file_not_found for a missing key or value.
[[nodiscard]] std::int32_t reg_get_string_value(RegRoot root, std::string_view key, std::string_view name,
                                                std::uint32_t flags, std::span<char16_t> buffer,
                                                std::uint32_t& size_bytes);
// Creates the key when missing.
[[nodiscard]] OsStatus reg_set_value(RegRoot root, std::string_view key, std::string_view name,
                                     const RegValue& value);
// Fails with file_not_found when the value is missing.
[[nodiscard]] OsStatus reg_delete_value(RegRoot root, std::string_view key, std::string_view name);

}  // namespace corvane::platform
