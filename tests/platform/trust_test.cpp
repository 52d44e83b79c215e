// Authenticode verdicts and version resources on the simulated desk belong to a file's content: the same
// bytes under another name keep them, one changed byte loses both; a version resource may be sized apart
// from its block. Every call is recorded and a verification state left open shows. Also the read-only
// sharing of an open file and the name lookup of a desk without a resolver.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "json/reader.h"
#include "platform/desk_support.h"
#include "platform/file_share.h"
#include "platform/fs.h"
#include "platform/net_routes.h"
#include "platform/sim/trust_desk.h"
#include "platform/sim/world.h"
#include "platform/utf16.h"
#include "platform/version_info.h"
#include "platform/wintrust.h"
#include "store/http.h"

namespace corvane::test {
namespace {

namespace sim = platform::sim;

const std::string kBytes = "MZ installer of 1.15.0";
const std::string kFolder = "C:\\Users\\user\\Downloads";

// Creates the folder on each call so a freshly reset desk has it, then replaces any earlier
// content at path.
void put(const std::string& path, std::string_view bytes) {
    ASSERT_TRUE(platform::create_folder_all(kFolder));
    auto f = platform::open_file(path, platform::OpenMode::write_truncate);
    ASSERT_TRUE(f) << f.error().text();
    ASSERT_TRUE(platform::write_file(*f, bytes));
}

std::string signer_of(const platform::TrustVerdict& v) {
    auto name = platform::signer_display_name(v.state, 512);
    if (!name) return "<none>";
    if (name->returned < 2) return "<no name>";
    return platform::utf8_from_utf16(std::u16string_view(name->buffer).substr(0, name->returned - 1));
}

// Counts the verification states the world still holds open, the number that must fall to 0 when a
// verdict's owner goes away.
std::int64_t open_states() {
    return sim::with_world([](sim::World& w) { return static_cast<std::int64_t>(w.trust.open.size()); });
}

class TrustDesk : public ::testing::Test {
protected:
    // The desk finds signatures and version blocks by the SHA-256 of the content, which is why a
    // rename keeps them and any changed byte loses them.
    const std::string digest = sim::sha256_hex(kBytes);
    void SetUp() override {
        // Doubled braces are literal braces for fmt, and {0} puts the digest under both signatures
        // and versionBlocks. Translation 1033/1200 is 0x0409/0x04B0, which gives the string table
        // key 040904b0.
        reset_desk(fmt::format(R"({{"authenticode": {{
            "signatures": {{"{0}": {{"result": 0, "signer": "OSKAMERE"}}}},
            "versionBlocks": {{"{0}": {{"translations": [[1033, 1200]],
                                       "strings": {{"040904b0": {{"ProductVersion": "1, 15, 0, 0"}}}},
                                       "fixed": [1, 15, 0, 0]}}}}}}}})",
                          digest));
    }
};

TEST_F(TrustDesk, AVerdictFollowsTheContentNotTheName) {
    struct Case {
        const char* name;
        std::string path;
        std::string bytes;
        std::uint32_t result;
        std::string signer;
        bool has_block;
    };
    const Case cases[] = {
        {"the signed bytes", kFolder + "\\setup.exe", kBytes, 0, "OSKAMERE", true},
        {"the same bytes renamed", kFolder + "\\other name.exe", kBytes, 0, "OSKAMERE", true},
        {"one byte changed", kFolder + "\\setup2.exe", "MZ installer of 1.15.1", platform::trust_result::no_signature,
         "<none>", false},
        {"one byte more", kFolder + "\\setup3.exe", kBytes + " ", platform::trust_result::no_signature, "<none>", false},
    };
    // Each case writes its own file. The inner block ends the verdict's life so the closed state
    // can be counted right after it.
    for (const auto& c : cases) {
        put(c.path, c.bytes);
        {
            platform::TrustVerdict v = platform::verify_file_trust(c.path);
            EXPECT_EQ(v.result, c.result) << c.name;
            EXPECT_EQ(signer_of(v), c.signer) << c.name;
            EXPECT_EQ(open_states(), 1) << c.name;
        }
        EXPECT_EQ(open_states(), 0) << c.name << ": the state closes with its owner";
        auto size = platform::get_file_version_info_size(c.path);
        EXPECT_EQ(size.has_value(), c.has_block) << c.name;
        if (!c.has_block) EXPECT_EQ(size.error().code, platform::kResourceTypeNotFound) << c.name;
    }
    // The first case's calls come first in the record: the verification of setup.exe, then the
    // signer read by signer_of, then the close when the verdict left its block.
    const json::Value part = *sim::world_to_json().find("authenticode");
    const auto& calls = part.find("calls")->as_array();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].find("op")->as_string(), "verify");
    EXPECT_EQ(calls[0].find("path")->as_string(), kFolder + "\\setup.exe");
    EXPECT_EQ(calls[1].find("op")->as_string(), "signer");
    EXPECT_EQ(calls[2].find("op")->as_string(), "close");
}

std::int64_t open_states_shown() {
    const json::Value world = sim::world_to_json();
    return world.find("authenticode")->find("openStates")->as_i64();
}

TEST_F(TrustDesk, AStateLeftOpenShowsUntilTheClosingCall) {
    const std::string path = kFolder + "\\setup.exe";
    put(path, kBytes);
    platform::TrustVerdict v = platform::verify_file_trust(path);
    EXPECT_EQ(open_states_shown(), 1);
    // Closing by hand returns 0 and clears the handle to 0, and the moved-to copy destroyed below
    // then adds no call to the record.
    EXPECT_EQ(platform::close_trust_state(v.state), 0u);
    EXPECT_EQ(v.state.handle, 0u);
    EXPECT_EQ(open_states_shown(), 0);
    // Once closed, the state's owner makes no second closing call.
    const auto calls = sim::with_world([](sim::World& w) { return w.trust.calls.size(); });
    { platform::TrustVerdict gone = std::move(v); }
    EXPECT_EQ(sim::with_world([](sim::World& w) { return w.trust.calls.size(); }), calls);
}

TEST_F(TrustDesk, SignaturesAndFaultsAsTheWorldGivesThem) {
    struct Case {
        const char* name;
        std::string entry;  // the content's signature
        std::string faults;
        std::uint32_t result;
        std::string signer;
    };
    const Case cases[] = {
        {"revoked, as hexadecimal text", R"({"result": "0x800B010C"})", "[]", platform::trust_result::revoked, "<none>"},
        {"another publisher", R"({"result": 0, "signer": "Someone Else Ltd"})", "[]", 0, "Someone Else Ltd"},
        {"a certificate without a name", R"({"result": 0, "signer": null})", "[]", 0, "<no name>"},
        {"an empty chain", R"({"result": 0, "chain": false})", "[]", 0, "<none>"},
        {"the verification fails once", R"({"result": 0})", R"([{"op": "verify", "code": "0x80092013", "times": 1}])",
         platform::trust_result::revocation_offline, "<none>"},
        {"no provider data", R"({"result": 0})", R"([{"op": "providerData"}])", 0, "<none>"},
        {"the name cannot be read", R"({"result": 0})", R"([{"op": "certName"}])", 0, "<no name>"},
    };
    // Each case is a fresh desk: in a patch, null would remove the member instead of setting it.
    const std::string path = kFolder + "\\setup.exe";
    for (const auto& c : cases) {
        // Each case does a full reset rather than a patch, so an entry such as signer null or
        // chain false is set and not dropped. faults is a list of calls to fail, here given a code
        // and a count of 1, or neither.
        reset_desk(fmt::format(R"({{"authenticode": {{"signatures": {{"{}": {}}}, "faults": {}}}}})", digest, c.entry, c.faults));
        put(path, kBytes);
        platform::TrustVerdict v = platform::verify_file_trust(path);
        EXPECT_EQ(v.result, c.result) << c.name;
        // Only a verdict of 0 is asked for its signer. The world's entry and faults decide the
        // result; for example, a verify fault on one call turns it into revocation_offline.
        if (v.result == 0) EXPECT_EQ(signer_of(v), c.signer) << c.name;
    }
    // A long name is cut to the buffer, with its NUL.
    reset_desk(fmt::format(R"({{"authenticode": {{"signatures": {{"{}": {{"result": 0, "signer": "{}"}}}}}}}})", digest,
                      std::string(600, 'A')));
    put(path, kBytes);
    platform::TrustVerdict v = platform::verify_file_trust(path);
    // The 600-unit name is cut so that returned reaches the 512-unit buffer with a NUL as its last
    // unit, which leaves 511 letters.
    auto name = platform::signer_display_name(v.state, 512);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->returned, 512u);
    EXPECT_EQ(name->buffer[511], u'\0');
}

// Reads a string value as UTF-16 little-endian units from the block at offset, stopping after
// length units or at the first NUL, and converts it to UTF-8.
std::string value_text(std::span<const std::uint8_t> block, const platform::VersionValue& v) {
    std::u16string out;
    for (std::uint32_t i = 0; i < v.length; ++i) {
        const std::size_t at = static_cast<std::size_t>(v.offset) + 2 * i;
        const char16_t c = static_cast<char16_t>(block[at] | block[at + 1] << 8);
        if (c == u'\0') break;
        out.push_back(c);
    }
    return platform::utf8_from_utf16(out);
}

TEST_F(TrustDesk, VersionBlocksAnswerQueriesAsWindowsLaysThemOut) {
    const std::string path = kFolder + "\\setup.exe";
    put(path, kBytes);
    // Uses the usual two calls: the size query first, then a read into a buffer of exactly that
    // size.
    auto size = platform::get_file_version_info_size(path);
    ASSERT_TRUE(size) << size.error().text();
    std::vector<std::uint8_t> block(*size);
    ASSERT_TRUE(platform::get_file_version_info(path, block));

    auto text = platform::ver_query_value(block, "\\StringFileInfo\\040904b0\\ProductVersion");
    ASSERT_TRUE(text);
    // 1, 15, 0, 0 is 11 characters, plus the NUL makes 12.
    EXPECT_EQ(text->length, 12u) << "UTF-16 units with the NUL";
    EXPECT_EQ(value_text(block, *text), "1, 15, 0, 0");
    auto upper = platform::ver_query_value(block, "\\STRINGFILEINFO\\040904B0\\productversion");
    ASSERT_TRUE(upper) << "names are compared without regard to case";
    EXPECT_EQ(upper->offset, text->offset);

    // The translation value is one pair of 16-bit little-endian words, language then code page:
    // the desk's 1033 and 1200, which are 0x0409 and 0x04B0.
    auto translation = platform::ver_query_value(block, "\\VarFileInfo\\Translation");
    ASSERT_TRUE(translation);
    EXPECT_EQ(translation->length, 4u) << "bytes";
    const auto at = static_cast<std::size_t>(translation->offset);
    EXPECT_EQ(block[at] | block[at + 1] << 8, 0x0409);
    EXPECT_EQ(block[at + 2] | block[at + 3] << 8, 0x04B0);

    // The root path answers the fixed file information, a 52-byte structure whose first
    // little-endian 32-bit word is 0xFEEF04BD.
    auto fixed = platform::ver_query_value(block, "\\");
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->length, 52u);
    const auto f = static_cast<std::size_t>(fixed->offset);
    EXPECT_EQ(block[f] | block[f + 1] << 8 | block[f + 2] << 16 | static_cast<std::uint32_t>(block[f + 3]) << 24,
              0xFEEF04BDu);

    // A language the block lacks, a name its table lacks and an unknown top key all fail.
    for (const char* missing : {"\\StringFileInfo\\040704b0\\ProductVersion", "\\StringFileInfo\\040904b0\\FileVersion",
                                "\\Nothing"})
        EXPECT_FALSE(platform::ver_query_value(block, missing)) << missing;

    // A fault on versionInfo with code 5 and times 1 fails the next read with that code and is
    // then used up.
    patch_desk(R"({"authenticode": {"faults": [{"op": "versionInfo", "code": 5, "times": 1}]}})");
    auto failed = platform::get_file_version_info(path, block);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, 5u);
    EXPECT_TRUE(platform::get_file_version_info(path, block)) << "the fault was for one call";
}

// A version resource sized apart from its block: the size query answers that size (0 as a success), and
// the read gives the block cut to it or followed by zero bytes, never more than the size.
TEST_F(TrustDesk, AVersionResourceSizedApartFromItsBlock) {
    const std::string path = kFolder + "\\setup.exe";
    put(path, kBytes);
    auto own = platform::get_file_version_info_size(path);
    ASSERT_TRUE(own);
    std::vector<std::uint8_t> block(*own);
    ASSERT_TRUE(platform::get_file_version_info(path, block));
    // Patches only resourceSize of this content's version block. The size is passed as JSON text,
    // so the bad forms below reach the world's own range check.
    auto set_size = [&](const std::string& size) {
        return sim::patch_world(*json::Reader(fmt::format(
            R"({{"authenticode": {{"versionBlocks": {{"{}": {{"resourceSize": {}}}}}}}}})", digest, size)).read_value());
    };
    for (const std::uint32_t size : {0u, 1u, *own - 1, *own + 100, 4'194'305u}) {
        ASSERT_TRUE(set_size(std::to_string(size)));
        auto answered = platform::get_file_version_info_size(path);
        ASSERT_TRUE(answered) << size;
        EXPECT_EQ(*answered, size);
        std::vector<std::uint8_t> resource(std::size_t{size} + 8, 0xAA);
        ASSERT_TRUE(platform::get_file_version_info(path, resource)) << size;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < resource.size(); ++i) {
            // Within the size, the buffer holds the block and then zeros past the block's end;
            // from the size on, the 0xAA fill must be untouched. With size own+100, bytes 0..own-1
            // are the block, own..own+99 are 0, and the 8 extra bytes stay 0xAA.
            const std::uint8_t expected = i >= size ? 0xAA : i < block.size() ? block[i] : 0;
            if (resource[i] != expected) ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << size;
    }
    // A negative number, 2^32 (one past the 32-bit range), a string and a fraction are each
    // refused with the same message.
    for (const char* bad : {"-1", "4294967296", "\"12\"", "1.5"}) {
        auto refused = set_size(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error(), "World part `authenticode`: `resourceSize` is out of range.") << bad;
    }
    // null in a patch removes the member, so the size comes from the block again.
    ASSERT_TRUE(set_size("null"));
    EXPECT_EQ(platform::get_file_version_info_size(path).value_or(0), *own) << "the block's own size again";
}

TEST(ReadOnlySharing, AHeldFileRefusesWritesRenamesAndDeletes) {
    reset_desk("");
    const std::string path = kFolder + "\\held.exe";
    const std::string other = kFolder + "\\other.exe";
    put(path, "bytes");
    put(other, "other");
    // open_file_share_read keeps the file open while allowing only other readers, and each case
    // below fails with a sharing violation while the file is held.
    auto held = platform::open_file_share_read(path);
    ASSERT_TRUE(held) << held.error().text();
    struct Case {
        const char* name;
        std::function<platform::OsStatus()> act;
    };
    const Case refused[] = {
        {"open for writing", [&]() -> platform::OsStatus {
             auto f = platform::open_file(path, platform::OpenMode::write_truncate);
             if (!f) return std::unexpected(f.error());
             return {};
         }},
        {"open for appending", [&]() -> platform::OsStatus {
             auto f = platform::open_file(path, platform::OpenMode::append);
             if (!f) return std::unexpected(f.error());
             return {};
         }},
        {"delete", [&] { return platform::remove_file(path); }},
        {"rename away", [&] { return platform::rename_replace(path, kFolder + "\\moved.exe"); }},
        {"rename over it", [&] { return platform::rename_replace(other, path); }},
    };
    for (const auto& c : refused) {
        auto r = c.act();
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().code, platform::win_error::sharing_violation) << c.name;
    }
    auto reader = platform::open_file(path, platform::OpenMode::read);
    ASSERT_TRUE(reader) << "reading stays allowed";
    char buffer[16];
    // Both the new reader and the holder read the 5 bytes of "bytes".
    EXPECT_EQ(*platform::read_file(*reader, buffer), 5u);
    EXPECT_EQ(*platform::read_file(*held, buffer), 5u);

    platform::close_file(*held);
    EXPECT_TRUE(platform::rename_replace(other, path)) << "after the close the file is free";
    EXPECT_TRUE(platform::remove_file(path));
}

TEST(ReadOnlySharing, AFileOpenForWritingCannotBeHeld) {
    reset_desk("");
    const std::string path = kFolder + "\\busy.exe";
    put(path, "bytes");
    // This is the reverse order: an open writer makes the read-only hold fail the same way, and
    // closing the writer lets the hold succeed.
    auto writer = platform::open_file(path, platform::OpenMode::append);
    ASSERT_TRUE(writer);
    auto held = platform::open_file_share_read(path);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().code, platform::win_error::sharing_violation);
    platform::close_file(*writer);
    EXPECT_TRUE(platform::open_file_share_read(path));
}

TEST(NameLookup, TheDeskResolvesOnlyWhatItRoutes) {
    // connectTo routes host names, and one key is given with a port; lookup uses the host alone.
    reset_desk(R"({"network": {"connectTo": {"download.oskamere.com": "127.0.0.1:44301", "api.example:8443": "127.0.0.1:44302"}}})");
    struct Case {
        const char* host;
        std::uint32_t result;
    };
    const Case cases[] = {
        {"download.oskamere.com", 0},   {"DOWNLOAD.oskamere.com.", 0}, {"api.example", 0},
        {"localhost", 0},               {"127.0.0.1", 0},              {"[::1]", 0},
        {"fe80::1%7", 0},               {"example.com", platform::kHostNotFound},
        {"oskamere.com", platform::kHostNotFound}, {"", platform::kHostNotFound},
    };
    // Routed names match without regard to case or a trailing dot, and a key with a port also
    // answers its bare host. Loopback names and literal addresses, bracketed or with a zone,
    // resolve without a route. A parent domain of a routed host and the empty name give
    // kHostNotFound.
    for (const auto& c : cases) EXPECT_EQ(platform::resolve_host_name(c.host), c.result) << c.host;

    // The shared client fails such a name before any connection, as a failed lookup does.
    auto client = http::build_http_client(std::chrono::seconds(5));
    ASSERT_TRUE(client);
    // The error keeps the transport's own description naming the host, while network_error_text
    // turns the connect kind into the text a user sees.
    auto r = http::send(*client, http::request("GET", "https://unrouted.example/x"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, http::TransportErrorKind::connect);
    EXPECT_EQ(r.error().description, "Could not resolve host: unrouted.example");
    EXPECT_EQ(http::network_error_text(r.error()), "Cannot connect to the server (check your connection)");
}

}  // namespace
}  // namespace corvane::test
