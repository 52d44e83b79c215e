// The scripts' hashes in the pages' policy. The hashes are made on the host at build time (OpenSSL), so
// these cases have no Windows form; the stored pages themselves are checked in stored_pages_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/script_hash.h"
#include "shell/stored_pages.h"

namespace corvane::shell {
namespace {

TEST(ScriptHashes, IgnoreTheKindOfLineEnd) {
    EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(script_hash("a\r\nb\r\n"), script_hash("a\nb\n"));
    EXPECT_EQ(script_hash("a\rb\r"), script_hash("a\nb\n"));
    EXPECT_EQ(script_hash("a\r\r\nb"), script_hash("a\n\nb"));
    EXPECT_NE(script_hash("a\nb"), script_hash("a\n\nb"));
    EXPECT_EQ(normalize_line_ends("x\r\n\r\ry\n"), "x\n\n\ny\n");
    EXPECT_EQ(script_hash("anything").size(), 53u);
}

TEST(ScriptHashes, OneForEveryStoredScriptInThePolicy) {
    std::vector<std::string> expected;
    for (const auto& f : stored_files()) {
        if (!f.path.ends_with(".js")) continue;
        expected.push_back(script_hash(*decode_stored_file(f)));
    }
    std::vector<std::string> hashes(stored_script_hashes().begin(), stored_script_hashes().end());
    EXPECT_EQ(hashes, expected);
    ASSERT_FALSE(hashes.empty());

    std::string policy = page_security_policy("http://127.0.0.1:4321");
    std::string scripts = "script-src 'self'";
    for (const auto& h : hashes)
        scripts += " " + h;
    EXPECT_EQ(policy,
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; " + scripts +
                  "; connect-src ipc: http://127.0.0.1:4321; font-src 'self' data:; object-src 'none'; "
                  "base-uri 'self'; frame-src 'none'");
}

}  // namespace
}  // namespace corvane::shell
