// Registry values (RegGetValue, RegSetKeyValue, RegDeleteKeyValue). Key paths and value names are
// compared without regard to letter case; "" names a key's default value.
#pragma once

#include <cstdint>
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
    std::vector<std::uint8_t> bytes;  // binary

    bool operator==(const RegValue&) const = default;
};

// Fails with file_not_found when the key or the value is missing.
[[nodiscard]] OsResult<RegValue> reg_get_value(RegRoot root, std::string_view key, std::string_view name);
// Creates the key when missing.
[[nodiscard]] OsStatus reg_set_value(RegRoot root, std::string_view key, std::string_view name,
                                     const RegValue& value);
// Fails with file_not_found when the value is missing.
[[nodiscard]] OsStatus reg_delete_value(RegRoot root, std::string_view key, std::string_view name);

}  // namespace corvane::platform
