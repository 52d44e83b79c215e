// The rules of an installer's verification that need no file: the Authenticode result texts, the signer
// check, the product version's normalisation and comparison, and the download's file name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace corvane::updates {

// "Signature check failed: {reason} (0x{code:08X})" for a non-zero WinVerifyTrust result.
std::string signature_failure_text(std::uint32_t code);

// The signer's whole display name must be the expected signer (ASCII case ignored): a name that merely
// contains it, as any publisher's name could, is refused with
// "Signature check failed: signed by \"{name}\", not {expected}" (name cut to 120 characters).
[[nodiscard]] Status check_signer(std::string_view name);

// A ProductVersion text as version resources write it ("1, 15, 0, 0", "v1.15.0.7", "1.15.0-rc.1") made
// into a version text of three numbers and an optional pre-release, or
// "The installer has no valid version (\"{text}\")" with the text cut to 40 characters.
[[nodiscard]] Result<std::string> normalise_product_version(std::string_view text);

// The installer's version against the manifest's and the running one.
[[nodiscard]] Status check_installer_version(std::string_view installer_text, std::string_view manifest_version,
                                             std::string_view running_version);

// "Tessaly-{version}-setup-x64.exe": the version trimmed, cut to 64 characters, every character but
// ASCII letters, digits, "-" and "." made "_".
std::string installer_file_name(std::string_view version);

}  // namespace corvane::updates
