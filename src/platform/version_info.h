// A file's version resource: GetFileVersionInfoSizeW, GetFileVersionInfoW and VerQueryValueW over the
// block they give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/os_error.h"

namespace corvane::platform {

// ERROR_RESOURCE_TYPE_NOT_FOUND: the file has no version resource.
inline constexpr std::uint32_t kResourceTypeNotFound = 1813;

// GetFileVersionInfoSizeW: the size in bytes of the file's version block; fails (the call's 0) with the
// system's error when there is none or the file cannot be read. A 0 that comes without an error (an
// empty version resource) is given as 0.
[[nodiscard]] OsResult<std::uint32_t> get_file_version_info_size(std::string_view path);
// GetFileVersionInfoW: copies the version block into `block` (at most its size).
[[nodiscard]] OsStatus get_file_version_info(std::string_view path, std::span<std::uint8_t> block);

// Where VerQueryValueW found a value: its offset from the block's start (as the system's pointer gives it,
// which need not lie inside the block) and the length the system reports: UTF-16 units for a text under
// "\StringFileInfo", bytes otherwise.
struct VersionValue {
    std::int64_t offset = 0;
    std::uint32_t length = 0;
};
// VerQueryValueW on a block GetFileVersionInfoW filled: "\" (the fixed file information),
// "\VarFileInfo\Translation", "\StringFileInfo\{lang}{codepage}\{name}" (names compared without regard
// to case). None when the block holds no such value.
[[nodiscard]] std::optional<VersionValue> ver_query_value(std::span<const std::uint8_t> block,
                                                          std::string_view sub_block);

}  // namespace corvane::platform
