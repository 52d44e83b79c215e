/*
 * Downloads an update installer into a fresh temporary folder with a random name, and parks the
 * verified result in a mutex-guarded slot until it is installed or discarded. download_update
 * checks the manifest and streams the HTTP body to disk through two callbacks that share failure,
 * size and progress state. It then hands the file to verify_installer and keeps the open handle
 * that comes back. A FolderGuard removes the folder on every early return. The slot functions swap
 * downloads under the lock and do the closing and removal after it is released.
 */
#include "updates/download.h"

#include <fmt/format.h>

#include <array>

#include "platform/random.h"
#include "store/http.h"
#include "store/logging.h"
#include "store/settings_file.h"
#include "text/redaction.h"
#include "text/unicode.h"
#include "updates/install_kind.h"
#include "updates/installer.h"
#include "updates/updater.h"
#include "updates/verify_rules.h"
#include "updates/versions.h"
#include "text/release_manifest_text.h"

namespace corvane::updates {

namespace {

constexpr std::string_view kDownloadLog = "corvane_lib::updater";
constexpr auto kDownloadTimeout = std::chrono::seconds(600);

// Removes the folder unless the download got past its failures; the file is closed first.
struct FolderGuard {
    std::string folder;
    std::optional<platform::File>* file = nullptr;
    bool keep = false;
    ~FolderGuard() {
        if (keep) return;
        if (file && *file) platform::close_file(**file);
        (void)remove_folder_tree(folder);
    }
};

}  // namespace

// Closes and empties the file first, so a second call finds nothing to close; an empty folder
// string skips removal.
void discard_download(DownloadedInstaller& download) {
    if (download.file) platform::close_file(*download.file);
    download.file.reset();
    if (!download.folder.empty()) (void)remove_folder_tree(download.folder);
}

std::optional<DownloadedInstaller> pending_update(DownloadSlot& slot, std::string_view version) {
    std::lock_guard lock(slot.mutex);
    // A slot that is empty, or that holds another version, returns nothing and keeps its contents.
    // versions_equal decides the match, not plain string equality.
    if (!slot.held || !versions_equal(slot.held->release.version, version)) return std::nullopt;
    std::optional<DownloadedInstaller> out = std::move(slot.held);
    slot.held.reset();
    return out;
}

void put_pending_download(DownloadSlot& slot, DownloadedInstaller download) {
    std::optional<DownloadedInstaller> old;
    {
        std::lock_guard lock(slot.mutex);
        old = std::move(slot.held);
        slot.held = std::move(download);
    }
    // The replaced download is closed and its folder removed after the lock is released, so
    // file-system work never holds up the other slot functions.
    if (old) discard_download(*old);
}

void discard_pending_download(DownloadSlot& slot) {
    std::optional<DownloadedInstaller> old;
    {
        std::lock_guard lock(slot.mutex);
        old = std::move(slot.held);
        slot.held.reset();
    }
    if (old) discard_download(*old);
}

std::optional<std::string> pending_version(DownloadSlot& slot) {
    std::lock_guard lock(slot.mutex);
    if (!slot.held) return std::nullopt;
    return slot.held->release.version;
}

Result<std::string> create_update_folder() {
    // Eight random bytes become 16 lower-case hex digits, for example bytes 0a ff give "0aff".
    // That is the shape is_download_folder_name accepts, so remove_update_leftovers can find the
    // folder later.
    std::array<std::uint8_t, 8> bytes{};
    if (auto r = platform::secure_random_bytes(bytes); !r)
        return fail(fmt::format("Cannot create a temporary folder: {}", r.error().text()));
    auto temp = platform::temp_folder_path();
    if (!temp) return fail(fmt::format("Cannot create a temporary folder: {}", temp.error().text()));
    std::string name(kDownloadFolderPrefix);
    for (std::uint8_t b : bytes)
        name += fmt::format("{:02x}", b);
    const std::string folder = store::join_path(*temp, name);
    if (auto r = platform::create_folder(folder); !r)
        return fail(fmt::format("Cannot create a temporary folder: {}", r.error().text()));
    return folder;
}

Result<DownloadedInstaller> download_update(const DownloadContext& context, std::string_view version) {
    if (context.portable) return fail("This is the portable version: download the new version from the website");
    auto progress = [&](std::string_view stage, std::uint64_t received, std::optional<std::uint64_t> total) {
        if (context.progress) context.progress(stage, received, total);
    };
    progress("check", 0, std::nullopt);
    auto manifest = fetch_update_manifest();
    if (!manifest) return fail(manifest.error());
    const Release& release = *manifest;
    // The trimmed request must equal the manifest's version exactly. A mismatch means the manifest
    // changed since the caller last read it.
    if (trim_white_space(version) != release.version)
        return fail("A different version was published in the meantime; check for updates again");
    if (!version_is_newer(release.version, context.running_version))
        return fail("This version is not newer than the installed one");
    // Without a published SHA-256 the file could not be verified, so the download is refused
    // before any folder is made.
    if (!release.setupSha256) return fail("No checksum was published for this version; download it from the website");
    auto url = check_download_url(release.setup);
    if (!url) return fail(url.error());
    auto folder = create_update_folder();
    if (!folder) return fail(folder.error());

    DownloadedInstaller download;
    download.release = release;
    download.folder = *folder;
    download.path = store::join_path(*folder, installer_file_name(release.version));
    download.checksum = *release.setupSha256;
    // From here every return removes the folder, unless keep is set just before the successful
    // return.
    FolderGuard guard{*folder, &download.file};

    auto client = http::build_http_client(kDownloadTimeout);
    if (!client) return fail(client.error());

    // The body goes to the file piece by piece; the first failure is kept and stops the transfer.
    std::optional<std::string> failure;
    std::optional<platform::File> out;
    std::optional<std::uint64_t> total;
    std::uint64_t received = 0;
    std::uint64_t reported = 0;
    http::RequestBuilder request = http::request("GET", *url);
    // Runs once when the status and headers arrive. Returning false aborts the transfer, and the
    // reason waits in failure until send returns.
    request.on_head = [&](long status, const std::vector<http::Header>& headers) {
        if (status != 200) {
            failure = fmt::format("The download server answered {}", status);
            return false;
        }
        for (const auto& [name, value] : headers) {
            if (!equals_ignore_ascii_case(name, "Content-Length")) continue;
            std::uint64_t n = 0;
            const std::string_view text = trim_white_space(value);
            // At most 19 digits keeps the value below 10^19, which fits in 64 bits. For example, "
            // 1048576 " gives 1048576, while "12a" or an empty value leaves total unknown. A later
            // valid Content-Length overrides an earlier one.
            bool digits = !text.empty() && text.size() <= 19;
            for (char c : text) {
                if (c < '0' || c > '9') digits = false;
                else n = n * 10 + static_cast<std::uint64_t>(c - '0');
            }
            if (digits) total = n;
        }
        // An announced size above the limit is refused before any file exists. An unknown size is
        // only checked as the bytes arrive.
        if (total && *total > context.limit) {
            failure = "The download is larger than allowed";
            return false;
        }
        auto file = platform::open_file(download.path, platform::OpenMode::create_new);
        if (!file) {
            failure = fmt::format("Cannot create the download file: {}", file.error().text());
            return false;
        }
        out = std::move(*file);
        return true;
    };
    // out is open here, because on_head returns true only after opening it.
    request.on_piece = [&](std::string_view piece) {
        received += piece.size();
        // Counts before writing, so a body that runs past the limit, with or without
        // Content-Length, stops before the excess piece reaches the disk.
        if (received > context.limit) {
            failure = "The download is larger than allowed";
            return false;
        }
        if (auto w = platform::write_file(*out, piece); !w) {
            failure = fmt::format("Cannot write the download file: {}", w.error().text());
            return false;
        }
        // With 100,000-byte pieces, events fire at 300,000, then at 600,000, since each one needs
        // 262,144 new bytes since the last.
        if (received - reported >= kProgressStep) {
            reported = received;
            progress("download", received, total);
        }
        return true;
    };
    auto response = http::send(*client, request);
    if (failure) return fail(*failure);
    // A connection closed before the announced length is a short body, not a network fault.
    if (!response && response.error().kind == http::TransportErrorKind::other && total && received < *total)
        return fail("The download was incomplete");
    if (!response) return fail(http::network_error_text(response.error()));
    if (!out) {
        // A body-less answer the head callback let through cannot happen; a file that never came is one.
        auto file = platform::open_file(download.path, platform::OpenMode::create_new);
        if (!file) return fail(fmt::format("Cannot create the download file: {}", file.error().text()));
        out = std::move(*file);
    }
    if (auto f = platform::flush_file(*out); !f) return fail(fmt::format("Cannot write the download file: {}", f.error().text()));
    // Catches a body either shorter or longer than announced. Without Content-Length, only the
    // limit applied.
    if (total && received != *total) return fail("The download was incomplete");
    progress("download", received, total);
    // The writing handle is closed so that verification reads a finished file through its own
    // handle.
    platform::close_file(*out);

    progress("verify", 0, std::nullopt);
    Result<platform::File> held = fail("");
    // An exception from verification becomes an ordinary failure, so the guard still removes the
    // folder.
    try {
        held = verify_installer(download.path, download.checksum, release.version, context.running_version);
    } catch (const std::exception& e) {
        held = fail(fmt::format("Internal error: {}", e.what()));
    }
    if (!held) {
        // The log gets the redacted text; the caller gets the full message.
        CV_WARN(kDownloadLog, "update {} rejected: {}", release.version, redact_error_text(held.error()));
        return fail(held.error());
    }
    download.file = std::move(*held);
    // The verified handle moves into the record and stays open while the download waits to be
    // installed.
    guard.keep = true;
    return download;
}

}  // namespace corvane::updates
