// The published release manifest ("/latest.json" on the download host) read strictly into a Release,
// with the rule for installer addresses and the reader of published checksums.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "result.h"
#include "text/update_state_text.h"

namespace corvane {

// The manifest body is read up to this many bytes.
inline constexpr std::size_t kManifestBodyCap = 65536;

// An installer address: absolute https on the download host, no port (443 written counts as none), no
// user name or password, a path ending in ".exe" (ASCII case ignored). The text, or
// "Invalid download URL" / "Download host is not allowed (only https://{host}/)".
[[nodiscard]] Result<std::string> check_download_url(std::string_view text);
std::optional<std::string> valid_download_url(const std::optional<std::string>& text);

// The value under `key` when it is a string that, trimmed and ASCII-lower-cased, is 64 digits 0-9a-f.
std::optional<std::string> read_sha256_field(const json::Value& object, std::string_view key);

// Whether a version text follows the program's version grammar (parse_version, which lives above this
// layer, is what the updater passes).
using VersionCheck = std::function<bool(std::string_view)>;

// A manifest body (status 200, already within the cap) into a Release, or the first failure's text.
[[nodiscard]] Result<Release> parse_release_manifest(std::string_view body, const VersionCheck& version_ok);

// "No checksum was published for this version; download it from the website".
std::string missing_checksum_error();

}  // namespace corvane
