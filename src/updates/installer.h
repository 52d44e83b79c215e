// An installer's verification (SHA-256, Authenticode of the maker, version resource) and its start: the
// file is verified right after the download and again just before it runs, and held open in between so
// that nobody can change it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "result.h"
#include "updates/download.h"

namespace corvane::updates {

inline constexpr std::uint32_t kMaxVersionBlock = 4'194'304;

// The bytes of one value of a version block (VerQueryValueW with bounds checks): it must start inside the
// block; a text under "\StringFileInfo" reports UTF-16 units, doubled to bytes; the length is cut at the
// block's end. None when the block has no such value.
std::optional<std::span<const std::uint8_t>> query_version_value(std::span<const std::uint8_t> block,
                                                                 std::string_view sub_block);

// The ProductVersion text of a version block: the block's own translations, then (0409, 04B0),
// (0409, 04E4) and (0000, 04B0), else the fixed file information's product version; "The file has no
// product version".
[[nodiscard]] Result<std::string> product_version_text(std::span<const std::uint8_t> block);

// Opens the file with read-only sharing and checks its SHA-256, its signature (the maker's, whole name)
// and its version resource (the published version, newer than the running one). Gives the file still
// open; every failure closes it.
[[nodiscard]] Result<platform::File> verify_installer(std::string_view path, std::string_view checksum,
                                                      std::string_view manifest_version,
                                                      std::string_view running_version);

inline constexpr std::string_view kInstallerArgs[] = {"/P", "/R", "/UPDATE"};

struct InstallContext {
    std::string running_version;
    std::function<void()> backup;    // an automatic settings backup with the reason "save"
    std::function<void()> exit_app;  // the exit sequence on a thread of its own, then code 0
    std::function<void(std::string_view stage, std::uint64_t received, std::optional<std::uint64_t> total)> progress;
};

// Verifies the download again and starts the installer with "/P /R /UPDATE"; records the install in the
// update state and starts the exit. A failure removes the download folder.
[[nodiscard]] Status start_update_install(const InstallContext& context, DownloadedInstaller download, bool automatic);

}  // namespace corvane::updates
