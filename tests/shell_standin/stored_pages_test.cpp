/*
 * Checks the pages compiled into the shell against the pages directory of the source tree, the
 * decoding of stored entries, and the cache that keeps decoded bytes. It also checks how a request
 * path maps to a stored file, with the main page as fallback, the content type chosen from an
 * extension, and the helpers for window keys and percent coding. Every table test walks
 * stored_files() or picks single entries with find_stored_file, and stored_file_bytes accepts only
 * entries taken from that table.
 */
#include "shell/stored_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "shell/command_key.h"
#include "support/support.h"

namespace corvane::shell {
namespace {

namespace fs = std::filesystem;

// Root on disk that the stored table must mirror; each stored path is a path relative to this root
// with a leading slash.
const fs::path site_root = fs::path(corvane::test::source_dir()) / "pages";

// Reads the whole file in binary mode, so bytes are compared without newline translation.
std::string file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StoredPages, HoldEveryFileOfTheSiteRootByteForByte) {
    std::set<std::string> on_disk;
    // Builds the expected set in the stored form: a slash plus the generic, forward-slash relative
    // path, e.g. pages/remote/index.html becomes /remote/index.html.
    for (const auto& e : fs::recursive_directory_iterator(site_root))
        if (e.is_regular_file()) on_disk.insert("/" + fs::relative(e.path(), site_root).generic_string());
    std::set<std::string> stored;
    for (const auto& f : stored_files()) {
        stored.insert(std::string(f.path));
        auto bytes = decode_stored_file(f);
        ASSERT_TRUE(bytes) << bytes.error();
        // substr(1) drops the leading slash; joining an absolute path with operator/ would replace
        // site_root instead of extending it.
        EXPECT_EQ(*bytes, file_bytes(site_root / std::string(f.path).substr(1))) << f.path;
    }
    // Set equality catches both files missing from the table and stored entries with no file on
    // disk.
    EXPECT_EQ(stored, on_disk);
    EXPECT_TRUE(stored.contains("/index.html"));
}

TEST(StoredPages, ADamagedStreamIsAnErrorNotAPage) {
    const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x01};
    StoredFile f{"/junk.js", junk, sizeof junk};
    EXPECT_FALSE(decode_stored_file(f));
    const StoredFile* index = find_stored_file("/index.html");
    ASSERT_NE(index, nullptr);
    // Dropping the last byte of a real entry shows that truncation is reported as an error rather
    // than yielding a shorter page.
    StoredFile cut{index->path, index->content, index->size - 1};
    EXPECT_FALSE(decode_stored_file(cut));
}

TEST(StoredPages, KeptBytesAreTheDecodedFileAndStayPut) {
    for (const auto& f : stored_files()) {
        auto kept = stored_file_bytes(f);
        ASSERT_TRUE(kept) << kept.error();
        EXPECT_EQ(*kept, *decode_stored_file(f)) << f.path;
        auto again = stored_file_bytes(f);
        ASSERT_TRUE(again);
        // Equal data pointers show that the second call hands back the same kept buffer instead of
        // decoding again.
        EXPECT_EQ(again->data(), kept->data()) << f.path;
    }
    // Only files of the table are kept; a copy of an entry, even an intact one, is not one of them.
    const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x01};
    EXPECT_FALSE(stored_file_bytes(StoredFile{"/junk.js", junk, sizeof junk}));
    // The copy has the same path, content pointer and size as the table entry, so its rejection
    // means the kept bytes are tied to the entry object itself.
    const StoredFile copy = *find_stored_file("/index.html");
    EXPECT_FALSE(stored_file_bytes(copy));
}

TEST(StoredPages, RequestsFallBackToTheMainPage) {
    struct Row {
        const char* request;
        const char* served;
    };
    // Unmatched requests fall back to /index.html. A missing .html or a trailing slash finds the
    // file or the directory's index.html, a trailing slash after a file is dropped, and percent
    // escapes are decoded before lookup.
    const Row rows[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/index", "/index.html"},
        {"/backup", "/index.html"},
        {"/missing.css", "/index.html"},
        {"/APP.JS", "/index.html"},  // matched case-sensitively
        {"/app.js", "/app.js"},
        {"/app.js/", "/app.js"},
        {"/%61pp.js", "/app.js"},
        {"/remote/", "/remote/index.html"},
        {"/remote", "/remote/index.html"},
        {"/remote/index", "/remote/index.html"},
        {"/assets/logo.png", "/assets/logo.png"},
        {"/assets/../app.js", "/index.html"},  // no path arithmetic: looked up as written
        {"//app.js", "/index.html"},
    };
    for (const auto& row : rows) {
        PageAnswer a = resolve_page(row.request);
        ASSERT_NE(a.file, nullptr) << row.request;
        EXPECT_EQ(a.file->path, row.served) << row.request;
        // is_html follows the served path, so a fallback to the main page also reports HTML.
        EXPECT_EQ(a.is_html, std::string_view(row.served).ends_with(".html")) << row.request;
    }
}

TEST(StoredPages, ContentTypesFollowTheExtension) {
    struct Row {
        const char* path;
        const char* type;
    };
    // Only an extension after a dot counts: /html has none and gets the generic binary type.
    const Row rows[] = {{"/index.html", "text/html"},         {"/styles.css", "text/css"},
                        {"/i18n/en.js", "text/javascript"},   {"/x.json", "application/json"},
                        {"/assets/logo.png", "image/png"},    {"/x.bin", "application/octet-stream"},
                        {"/html", "application/octet-stream"}};
    for (const auto& row : rows)
        EXPECT_EQ(content_type_for(row.path), row.type) << row.path;
}

TEST(WindowKeys, AreZ85OfSixteenRandomBytes) {
    const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    // Z85 turns each 4 bytes into 5 characters, so these 8 bytes give 10, and a 16-byte key gives
    // the 20 checked below.
    EXPECT_EQ(z85_encode(hello), "HelloWorld");
    const std::string alphabet =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::set<std::string> seen;
    // Twenty distinct keys is the randomness check; a single repeat would leave seen below 20.
    for (int i = 0; i < 20; ++i) {
        auto key = make_window_key();
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(key->size(), 20u);
        EXPECT_EQ(key->find_first_not_of(alphabet), std::string::npos);
        seen.insert(*key);
    }
    EXPECT_EQ(seen.size(), 20u);
    // Two empty keys do not match, so an unset key cannot pass the comparison.
    EXPECT_FALSE(same_key("", ""));
    EXPECT_FALSE(same_key("abc", "abd"));
    EXPECT_TRUE(same_key("abc", "abc"));
}

TEST(PercentCoding, RoundTripsAKey) {
    // The key mixes characters that carry meaning in a URL; after encoding, none of /?#& may
    // remain.
    std::string key = "a/b?c#d%e&f.g-h";
    std::string encoded = percent_encode(key);
    EXPECT_EQ(encoded.find_first_of("/?#&"), std::string::npos);
    EXPECT_EQ(percent_decode(encoded), key);
    // Malformed escapes, a non-hex pair and a truncated one, pass through unchanged.
    EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
}

}  // namespace
}  // namespace corvane::shell
