// The installer download: the verified download record with the one slot that parks it, the download
// folder, the "update-progress" event, and the download itself (size and completeness checked on the way,
// the file verified at the end).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "result.h"
#include "text/update_state_text.h"

namespace corvane::updates {

inline constexpr std::uint64_t kDownloadLimit = 104'857'600;  // 100 MiB
inline constexpr std::uint64_t kProgressStep = 262'144;       // bytes of body between progress events

// A verified download. `file` is held open by the verification (others may only read it) until the
// download is discarded or the installer start verifies it again.
struct DownloadedInstaller {
    std::optional<platform::File> file;
    Release release;
    std::string folder;
    std::string path;
    std::string checksum;
};

// Closes the held file and removes the folder with everything in it; removal errors are ignored.
void discard_download(DownloadedInstaller& download);

// The one slot for a verified download the automatic update keeps for later.
struct DownloadSlot {
    std::mutex mutex;
    std::optional<DownloadedInstaller> held;
};

// Takes the parked download out when its release version equals `version`; otherwise leaves the slot.
[[nodiscard]] std::optional<DownloadedInstaller> pending_update(DownloadSlot& slot, std::string_view version);
// Parks a download; one parked before is discarded.
void put_pending_download(DownloadSlot& slot, DownloadedInstaller download);
// Discards whatever the slot holds.
void discard_pending_download(DownloadSlot& slot);
// The version of the parked download, if any.
std::optional<std::string> pending_version(DownloadSlot& slot);

// "Tessaly-update-" and 16 lower-case hexadecimal digits from the secure random source, created in the
// temporary folder; "Cannot create a temporary folder: {error}".
[[nodiscard]] Result<std::string> create_update_folder();

// What a download needs from the rest of the program.
struct DownloadContext {
    std::string running_version;
    bool portable = false;
    // "update-progress" with {stage, received, total}; empty: no progress is reported.
    std::function<void(std::string_view stage, std::uint64_t received, std::optional<std::uint64_t> total)> progress;
    std::uint64_t limit = kDownloadLimit;  // largest body taken
};

// Reads the manifest afresh, checks the requested version, its checksum and address, downloads the
// installer into a new folder (status 200 only, at most 100 MiB, complete) and verifies it. Every
// failure after the folder was made removes it again.
[[nodiscard]] Result<DownloadedInstaller> download_update(const DownloadContext& context, std::string_view version);

}  // namespace corvane::updates
