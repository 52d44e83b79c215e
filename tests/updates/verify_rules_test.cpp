// The verification rules without a file: trust result texts, the signer, the product version and the
// download's file name.
#include "updates/verify_rules.h"

#include <gtest/gtest.h>

namespace corvane::updates {
namespace {

// Each known code gets its own reason, and two codes share the revocation text. Any other code,
// such as 1, falls back to the invalid-signature text. Every text ends with the code as eight hex
// digits in brackets.
TEST(TrustResult, EachCodeHasItsReason) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x800B0100, "Signature check failed: the file is not signed (0x800B0100)"},
        {0x80096010, "Signature check failed: the file was modified after it was signed (0x80096010)"},
        {0x800B010C, "Signature check failed: the signing certificate was revoked (0x800B010C)"},
        {0x800B010E, "Signature check failed: the certificate revocation status could not be checked (offline?) (0x800B010E)"},
        {0x80092013, "Signature check failed: the certificate revocation status could not be checked (offline?) (0x80092013)"},
        {0x800B0109, "Signature check failed: the certificate chain ends in an untrusted root (0x800B0109)"},
        {0x800B0101, "Signature check failed: the signing certificate has expired (0x800B0101)"},
        {0x800B0004, "Signature check failed: the signature is not trusted (0x800B0004)"},
        {0x800B0111, "Signature check failed: the publisher is explicitly distrusted (0x800B0111)"},
        {0x00000001, "Signature check failed: the signature is invalid (0x00000001)"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(signature_failure_text(code), text);
}

// The signer must equal the maker's name as a whole, with ASCII case ignored. A name that only
// contains it, or an empty name, is refused with an error that quotes the name.
TEST(Signer, TheWholeNameMustBeTheMakersIgnoringAsciiCase) {
    EXPECT_TRUE(check_signer("OSKAMERE"));
    EXPECT_TRUE(check_signer("Oskamere"));
    for (const char* other : {"Oskamere Fan Club", "Not OSKAMERE Ltd", "Evil", ""}) {
        auto r = check_signer(other);
        ASSERT_FALSE(r) << other;
        EXPECT_EQ(r.error(), std::string("Signature check failed: signed by \"") + other + "\", not OSKAMERE");
    }
    // A long signer name is cut in the error text: of 200 characters only the first 120 appear,
    // directly followed by the closing quote.
    auto long_name = check_signer(std::string(200, 'x'));
    ASSERT_FALSE(long_name);
    EXPECT_NE(long_name.error().find(std::string(120, 'x') + "\""), std::string::npos);
    EXPECT_EQ(long_name.error().find(std::string(121, 'x')), std::string::npos);
}

TEST(ProductVersion, NormalisedAsVersionResourcesWriteIt) {
    const std::pair<const char*, const char*> good[] = {
        {"1, 15, 0, 0", "1.15.0"}, {"v1.15.0.7", "1.15.0"}, {" 1,15,0 ", "1.15.0"},
        {"1.15.0-rc.1", "1.15.0-rc.1"}, {"vv1.15.0+build", "1.15.0"}, {"1.15.0.0-beta", "1.15.0-beta"},
    };
    for (const auto& [text, want] : good) {
        auto r = normalise_product_version(text);
        ASSERT_TRUE(r) << text << ": " << r.error();
        EXPECT_EQ(*r, want) << text;
    }
    // Refused: a fourth part that is not a number, fewer than three or more than four parts, empty
    // text and a leading zero. The error quotes the text as given.
    for (const char* bad : {"1.15.0.rc1", "1.15", "", "1.15.0.0.0", "01.2.3"}) {
        auto r = normalise_product_version(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), std::string("The installer has no valid version (\"") + bad + "\")");
    }
}

// check_installer_version takes the installer's raw version, the published version and the running
// version. The installer's version must normalise to the published one and be newer than the
// running one. An unparseable published or running version gets its own error.
TEST(ProductVersion, MustBeThePublishedOneAndNewerThanTheRunningOne) {
    EXPECT_TRUE(check_installer_version("1, 15, 0, 0", "1.15.0", "1.14.0"));
    auto other = check_installer_version("1.15.0", "1.15.1", "1.14.0");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), "The installer is version 1.15.0, but 1.15.1 was published");
    auto old = check_installer_version("1.14.0", "1.14.0", "1.14.0");
    ASSERT_FALSE(old);
    EXPECT_EQ(old.error(), "The installer (1.14.0) is not newer than the running version 1.14.0");
    EXPECT_EQ(check_installer_version("1.15.0", "1.15", "1.14.0").error(), "latest.json has an invalid version");
    EXPECT_EQ(check_installer_version("1.15.0", "1.15.0", "x").error(), "Invalid running version");
    // Identifiers compare as texts here: 01 is not 1.
    EXPECT_FALSE(check_installer_version("1.15.0-01", "1.15.0-1", "1.14.0"));
}

// Characters outside the kept set, such as a space or a slash, become underscores, and the
// two-byte é becomes a single underscore. Surrounding spaces are trimmed first, and the version
// part is cut to 64 characters, as the 70-digit case shows.
TEST(InstallerFileName, KeepsOnlySafeCharacters) {
    EXPECT_EQ(installer_file_name("1.2.3 beta/x"), "Tessaly-1.2.3_beta_x-setup-x64.exe");
    EXPECT_EQ(installer_file_name(" 1.15.0 "), "Tessaly-1.15.0-setup-x64.exe");
    EXPECT_EQ(installer_file_name("1.0.0-\xC3\xA9"), "Tessaly-1.0.0-_-setup-x64.exe");
    EXPECT_EQ(installer_file_name(std::string(70, '1')), "Tessaly-" + std::string(64, '1') + "-setup-x64.exe");
}

}  // namespace
}  // namespace corvane::updates
