// The installer address rule, the checksum reader and the manifest reader.
#include "text/release_manifest_text.h"

#include <gtest/gtest.h>

#include "json/reader.h"
#include "updates/versions.h"

namespace corvane {
namespace {

// Every case marked "host" expects this exact refusal text.
const std::string kRefused = "Download host is not allowed (only https://download.oskamere.com/)";

TEST(DownloadUrl, OnlyHttpsOnTheDownloadHostWithoutPortOrUserToAnExe) {
    struct Case {
        const char* url;
        const char* answer;  // "" : accepted
    };
    // Accepted: host in any case, port 443 or an empty port, surrounding spaces, a query and a
    // fragment; refused as host: another scheme or port, any user part, look-alike hosts, a path
    // not ending in .exe or ending in a slash; unparseable port or empty input is invalid.
    const Case cases[] = {
        {"https://download.oskamere.com/t/Tessaly-setup.exe", ""},
        {"https://DOWNLOAD.Oskamere.com/x.EXE", ""},
        {"https://download.oskamere.com:443/x.exe", ""},
        {"https://download.oskamere.com:/x.exe", ""},
        {"  https://download.oskamere.com/x.exe?sig=1#frag ", ""},
        {"http://download.oskamere.com/x.exe", "host"},
        {"https://download.oskamere.com:8443/x.exe", "host"},
        {"https://user@download.oskamere.com/x.exe", "host"},
        {"https://:pw@download.oskamere.com/x.exe", "host"},
        {"https://download.oskamere.com.evil.example/x.exe", "host"},
        {"https://evil.example/download.oskamere.com/x.exe", "host"},
        {"https://download.oskamere.com@evil.example/x.exe", "host"},
        {"https://download.oskamere.com/x.msi", "host"},
        {"https://download.oskamere.com/x.exe/", "host"},
        {"ftp://download.oskamere.com/x.exe", "host"},
        {"not a url", "invalid"},
        {"https://download.oskamere.com:99999/x.exe", "invalid"},
        {"https:///x.exe", "host"},  // read as the host x.exe, as a browser reads it
        {"https://", "invalid"},
        {"", "invalid"},
    };
    for (const auto& c : cases) {
        auto r = check_download_url(c.url);
        const std::string want = c.answer;
        if (want.empty()) {
            EXPECT_TRUE(r.has_value()) << c.url << ": " << (r ? "" : r.error());
        } else {
            ASSERT_FALSE(r.has_value()) << c.url;
            EXPECT_EQ(r.error(), want == "host" ? kRefused : "Invalid download URL") << c.url;
        }
    }
    // The address sent is the one parsed: the written default port and the fragment go.
    EXPECT_EQ(check_download_url("https://Download.oskamere.com:443/a/b.exe?x=1#f").value(),
              "https://download.oskamere.com/a/b.exe?x=1");
}

TEST(Sha256Field, TrimmedLowerCasedAndExactlySixtyFourHexDigits) {
    const std::string hex(64, 'A');
    // "nothex" has the right length of 64 with one non-hex digit, and "num" is not a string, so
    // each fails on a different rule.
    auto doc = json::parse(R"({"ok": "  )" + hex + R"( ", "short": ")" + std::string(63, 'a') +
                           R"(", "long": ")" + std::string(65, 'a') + R"(", "nothex": ")" +
                           std::string(63, 'a') + R"(g", "num": 5})");
    ASSERT_TRUE(doc);
    EXPECT_EQ(read_sha256_field(*doc, "ok"), std::string(64, 'a'));
    for (const char* key : {"short", "long", "nothex", "num", "missing"})
        EXPECT_FALSE(read_sha256_field(*doc, key)) << key;
    // A document that is not an object yields no checksum.
    EXPECT_FALSE(read_sha256_field(json::Value("x"), "ok"));
}

Result<Release> read(std::string_view body) {
    // parse_version serves as the validity test, which is why "1.15" counts as an invalid version.
    return parse_release_manifest(body, [](std::string_view v) { return parse_version(v).has_value(); });
}

TEST(ReleaseManifest, ChecksInOrderAndAnswersTheFirstFailure) {
    const std::string setup = R"("setup": "https://download.oskamere.com/x.exe")";
    struct Case {
        std::string body;
        const char* error;
    };
    // Each body passes every earlier check and fails the next: a lowercase or null product counts
    // as another product, while a missing product passes, as shown below.
    const Case cases[] = {
        {"{", "latest.json is not valid JSON"},
        {"[]", "latest.json is not an object"},
        {R"({"product": "tessaly", "version": "1.0.0", )" + setup + "}", "latest.json is for another product"},
        {R"({"product": null, "version": "1.0.0", )" + setup + "}", "latest.json is for another product"},
        {R"({"version": 1, )" + setup + "}", "latest.json has no version"},
        {R"({"version": "1.15"})", "latest.json has an invalid version"},
        {R"({"version": "1.15.0"})", "latest.json has no installer URL"},
        {R"({"version": "1.15.0", "setup": "https://elsewhere.example/x.exe"})",
         "Download host is not allowed (only https://download.oskamere.com/)"},
    };
    for (const auto& c : cases) {
        auto r = read(c.body);
        ASSERT_FALSE(r) << c.body;
        EXPECT_EQ(r.error(), c.error) << c.body;
    }
}

TEST(ReleaseManifest, KeepsWhatPassesItsFilters) {
    const std::string note3000(3000, 'n');
    // The version is trimmed and its leading "v" dropped; an off-host portable address and a
    // malformed portable checksum are dropped rather than refused; the tab leaves the date, which
    // is cut to 40 characters; notes lose the "xx", blank and non-string entries, CRLF becomes LF
    // and the 3000-character note is cut to 2000.
    const std::string body = R"({"product": "Tessaly", "version": " v1.15.0 ",
        "setup": "https://download.oskamere.com/x.exe",
        "portable": "https://elsewhere.example/p.exe",
        "setup_sha256": "  )" + std::string(64, 'F') + R"(  ",
        "portable_sha256": "abc",
        "date": "2026-01-01\tT00:00:00Z and a tail that goes on beyond forty",
        "notes": {"en": "a\r\nb", "xx": "dropped", "de": "   ", "fr": ")" + note3000 + R"(", "it": 5}})";
    auto r = read(body);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->version, "1.15.0");
    EXPECT_EQ(r->setup, "https://download.oskamere.com/x.exe");
    EXPECT_EQ(r->portable, "");
    EXPECT_EQ(r->setupSha256, std::string(64, 'f'));
    EXPECT_FALSE(r->portableSha256);
    EXPECT_EQ(r->date, "2026-01-01T00:00:00Z and a tail that goe");
    EXPECT_EQ(r->notes.size(), 2u);
    EXPECT_EQ(r->notes.at("en"), "a\nb");
    EXPECT_EQ(r->notes.at("fr").size(), 2000u);
    // Without a product or a setup checksum the manifest is still accepted, with no checksum
    // recorded.
    auto no_product = read(R"({"version": "1.0.0", "setup": "https://download.oskamere.com/x.exe"})");
    ASSERT_TRUE(no_product);
    EXPECT_FALSE(no_product->setupSha256);
}

}  // namespace
}  // namespace corvane
