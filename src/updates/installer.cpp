/*
 * Verifies an update installer through three checks on one open file and starts it. The checks are
 * the SHA-256 of its bytes, the signer of its signature, and the product version in its version
 * resource. verify_installer runs the checks in that order while holding the file open with
 * read-only sharing. start_update_install closes the handle kept from the download, verifies
 * again, launches the installer and records the install in the update state. It then asks the
 * application to exit.
 */
#include "updates/installer.h"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "platform/file_share.h"
#include "platform/hash.h"
#include "platform/process.h"
#include "platform/utf16.h"
#include "platform/version_info.h"
#include "platform/wintrust.h"
#include "store/logging.h"
#include "text/maker_endpoints.h"
#include "text/redaction.h"
#include "text/unicode.h"
#include "updates/install_kind.h"
#include "updates/update_state.h"
#include "updates/verify_rules.h"

namespace corvane::updates {

namespace {

constexpr std::string_view kInstallerLog = "corvane_lib::updater";
constexpr std::size_t kHashPiece = 65536;
constexpr std::size_t kSignerBufferUnits = 512;
constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;

// Two lower-case digits per byte, so a 32-byte digest gives 64 characters, comparable with the
// lowered expected text.
std::string hex_of(const platform::Sha256Digest& digest) {
    std::string out;
    for (std::uint8_t b : digest)
        out += fmt::format("{:02x}", b);
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Little-endian: bytes 01 00 02 00 give 0x00020001. The caller must ensure four bytes exist at the
// offset.
std::uint32_t read32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A UTF-16 value up to its first NUL, invalid units replaced.
std::string text_of(std::span<const std::uint8_t> bytes) {
    std::u16string wide;
    // Pairs bytes little-endian; an odd trailing byte is ignored.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (c == u'\0') break;
        wide.push_back(c);
    }
    return platform::utf8_from_utf16(wide);
}

Status check_checksum(platform::File& file, std::string_view expected) {
    auto hash = platform::create_sha256_hash();
    if (!hash) return fail(fmt::format("Cannot read the download: {}", hash.error().text()));
    std::vector<char> buffer(kHashPiece);
    for (;;) {
        // Reads 64 KiB pieces from the file's current position, which is its start on a freshly
        // opened file, until a read returns zero.
        auto n = platform::read_file(file, buffer);
        if (!n) return fail(fmt::format("Cannot read the download: {}", n.error().text()));
        if (*n == 0) break;
        if (auto h = platform::hash_data(*hash, std::string_view(buffer.data(), *n)); !h)
            return fail(fmt::format("Cannot read the download: {}", h.error().text()));
    }
    auto digest = platform::finish_hash(*hash);
    if (!digest) return fail(fmt::format("Cannot read the download: {}", digest.error().text()));
    if (hex_of(*digest) != ascii_lower(expected)) return fail("The download does not match the published SHA-256 checksum");
    return {};
}

Status check_signature(std::string_view path) {
    platform::TrustVerdict verdict = platform::verify_file_trust(path);
    if (verdict.result != 0) return fail(signature_failure_text(verdict.result));
    // The signer is read while the state is open; the state closes when the verdict goes.
    auto name = platform::signer_display_name(verdict.state, kSignerBufferUnits);
    // Fewer than two returned units counts as no readable signer name; the text is then cut at its
    // first NUL.
    if (!name || name->returned < 2) return fail("Signature check failed: cannot read the signer certificate");
    std::u16string_view units(name->buffer);
    units = units.substr(0, units.find(u'\0'));
    const std::string signer = platform::utf8_from_utf16(units);
    if (auto s = check_signer(signer); !s) return s;
    CV_INFO(kInstallerLog, "installer signature OK: {}", signer);
    return {};
}

Result<std::string> installer_product_version(std::string_view path) {
    auto size = platform::get_file_version_info_size(path);
    // A size of zero or above 4 MiB is refused before any buffer is allocated.
    if (!size || *size == 0 || *size > kMaxVersionBlock) return fail("The file has no version information");
    std::vector<std::uint8_t> block(*size);
    if (auto r = platform::get_file_version_info(path, block); !r)
        return fail(fmt::format("Cannot read the version information: {}", r.error().text()));
    return product_version_text(block);
}

}  // namespace

std::optional<std::span<const std::uint8_t>> query_version_value(std::span<const std::uint8_t> block,
                                                                 std::string_view sub_block) {
    auto value = platform::ver_query_value(block, sub_block);
    // An offset that is negative or not inside the block gives none, so the subspan below always
    // starts in range.
    if (!value || value->offset < 0 || static_cast<std::uint64_t>(value->offset) >= block.size()) return std::nullopt;
    std::uint64_t length = value->length;
    // For example, in a 100-byte block, offset 90 with length 8 units doubles to 16 bytes, then is
    // clipped to the 10 bytes left.
    if (sub_block.starts_with("\\StringFileInfo")) length *= 2;
    const std::uint64_t room = block.size() - static_cast<std::uint64_t>(value->offset);
    return block.subspan(static_cast<std::size_t>(value->offset), static_cast<std::size_t>(std::min(length, room)));
}

Result<std::string> product_version_text(std::span<const std::uint8_t> block) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;
    if (auto list = query_version_value(block, "\\VarFileInfo\\Translation")) {
        // Each translation is four bytes: a little-endian language word, then a code-page word. A
        // trailing partial entry is skipped.
        for (std::size_t i = 0; i + 4 <= list->size(); i += 4)
            translations.emplace_back(static_cast<std::uint16_t>((*list)[i] | (*list)[i + 1] << 8),
                                      static_cast<std::uint16_t>((*list)[i + 2] | (*list)[i + 3] << 8));
    }
    // The fixed pairs are tried after the block's own, even if they repeat one of them.
    translations.insert(translations.end(), {{0x0409, 0x04B0}, {0x0409, 0x04E4}, {0x0000, 0x04B0}});
    for (const auto& [lang, cp] : translations) {
        // Each word becomes four lower-case hex digits, so language 0x0407 with code page 0x04b0
        // asks for "040704b0".
        auto value = query_version_value(block, fmt::format("\\StringFileInfo\\{:04x}{:04x}\\ProductVersion", lang, cp));
        if (!value) continue;
        const std::string text(trim_white_space(text_of(*value)));
        if (!text.empty()) return text;
    }
    if (auto fixed = query_version_value(block, "\\"); fixed && fixed->size() >= 52 && read32(*fixed, 0) == kFixedSignature) {
        const std::uint32_t ms = read32(*fixed, 16);
        const std::uint32_t ls = read32(*fixed, 20);
        return fmt::format("{}.{}.{}.{}", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
    }
    return fail("The file has no product version");
}

Result<platform::File> verify_installer(std::string_view path, std::string_view checksum,
                                        std::string_view manifest_version, std::string_view running_version) {
    auto file = platform::open_file_share_read(path);
    if (!file) return fail(fmt::format("Cannot open the download: {}", file.error().text()));
    // Returning early drops `file`, which closes it.
    if (auto s = check_checksum(*file, checksum); !s) return fail(s.error());
    // The signature and version resource are read by path while the checksummed handle stays open
    // with read-only sharing.
    if (auto s = check_signature(path); !s) return fail(s.error());
    auto product = installer_product_version(path);
    if (!product) return fail(product.error());
    if (auto s = check_installer_version(*product, manifest_version, running_version); !s) return fail(s.error());
    return std::move(*file);
}

Status start_update_install(const InstallContext& context, DownloadedInstaller download, bool automatic) {
    const std::string& version = download.release.version;
    if (context.backup) context.backup();
    // The handle kept since the download is closed first, and verify_installer opens a new one for
    // the second check.
    if (download.file) platform::close_file(*download.file);
    download.file.reset();

    Status started = fail("");
    try {
        auto held = verify_installer(download.path, download.checksum, version, context.running_version);
        if (!held) {
            started = fail(held.error());
        } else {
            platform::ProcessStart start;
            start.program = download.path;
            start.args.assign(std::begin(kInstallerArgs), std::end(kInstallerArgs));
            auto pid = platform::create_process(start);
            // The verified handle stays open until the process has been started.
            platform::close_file(*held);
            started = pid ? Status{} : fail(fmt::format("Cannot start the installer: {}", pid.error().text()));
        }
    } catch (const std::exception& e) {
        started = fail(fmt::format("Internal error: {}", e.what()));
    }
    // Any failure removes the download folder. The file was already closed above, so nothing here
    // keeps it open.
    if (!started) {
        CV_WARN(kInstallerLog, "update {} rejected: {}", version, redact_error_text(started.error()));
        (void)remove_folder_tree(download.folder);
        return started;
    }
    CV_INFO(kInstallerLog, "update {} verified (SHA-256, Authenticode {}, version resource); installer started{}, exiting",
            version, kExpectedSigner, automatic ? " (automatic)" : "");
    {
        // The state is read, changed and written under the shared lock, so a concurrent writer
        // cannot lose this record.
        std::lock_guard lock(update_state_lock());
        UpdateState state = read_update_state();
        state.autoRecord.installing = std::string(trim_white_space(version));
        state.autoRecord.installingAutomatic = automatic;
        write_update_state(state);
    }
    if (context.progress) context.progress("install", 0, std::nullopt);
    // Runs only after the state is written, so the record exists before the exit begins.
    if (context.exit_app) context.exit_app();
    return {};
}

}  // namespace corvane::updates
