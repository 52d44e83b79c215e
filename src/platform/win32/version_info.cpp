// Version resources of files: GetFileVersionInfoSizeW, GetFileVersionInfoW and VerQueryValueW.
#include "platform/version_info.h"

#include "platform/win32/win.h"

#include <winver.h>

namespace corvane::platform {

// A size of 0 is either a failure or a file without a version resource. Clearing the last error
// first means a 0 with no error set is returned as a size instead of a failure.
OsResult<std::uint32_t> get_file_version_info_size(std::string_view path) {
    DWORD ignored = 0;
    ::SetLastError(0);
    const DWORD size = ::GetFileVersionInfoSizeW(win32::wide_path(path).c_str(), &ignored);
    if (size == 0 && ::GetLastError() != 0) return win32::last_failure();
    return static_cast<std::uint32_t>(size);
}

OsStatus get_file_version_info(std::string_view path, std::span<std::uint8_t> block) {
    // block is expected to be at least as large as get_file_version_info_size reported, and the 0
    // is the handle argument the call ignores.
    if (!::GetFileVersionInfoW(win32::wide_path(path).c_str(), 0, static_cast<DWORD>(block.size()), block.data()))
        return win32::last_failure();
    return {};
}

std::optional<VersionValue> ver_query_value(std::span<const std::uint8_t> block, std::string_view sub_block) {
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), win32::wide(sub_block).c_str(), &value, &length) || !value) return std::nullopt;
    const auto* at = static_cast<const std::uint8_t*>(value);
    // VerQueryValueW returns a pointer into block. This check keeps the returned offset within
    // block, so the value can be read back from block by offset and length.
    if (at < block.data() || at > block.data() + block.size()) return std::nullopt;
    return VersionValue{at - block.data(), length};
}

}  // namespace corvane::platform
