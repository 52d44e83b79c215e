// The gate's rules that need no remote unit: addresses, host names, content types and the JSON answers.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "remote/http_gate.h"
#include "remote/ip_address.h"

namespace corvane::remote {
namespace {

TEST(RemoteAddresses, ParseFormatAndPrivateRanges) {
    struct Row {
        std::string_view text;
        bool parses;
        std::string_view canonical_text;  // of canonical_address
        bool is_private;
    };
    // Canonical IPv6 text is lowercase and compresses the longest zero run, the first on a tie:
    // 2001:db8:0:0:1:0:0:1 has two runs of two and compresses the first, while 1:0:0:2:0:0:0:3
    // compresses its run of three. Leading zeros, a trailing dot, a zone index and a second :: are
    // refused.
    const Row rows[] = {
        {"192.168.1.20", true, "192.168.1.20", true},
        {"10.0.0.1", true, "10.0.0.1", true},
        {"172.16.0.1", true, "172.16.0.1", true},
        {"172.31.255.255", true, "172.31.255.255", true},
        {"172.32.0.1", true, "172.32.0.1", false},
        {"169.254.3.4", true, "169.254.3.4", true},
        {"127.0.0.1", true, "127.0.0.1", false},
        {"203.0.113.7", true, "203.0.113.7", false},
        {"0.0.0.0", true, "0.0.0.0", false},
        {"::1", true, "::1", false},
        {"::", true, "::", false},
        {"::ffff:192.168.1.20", true, "192.168.1.20", true},
        {"::FFFF:c0a8:0114", true, "192.168.1.20", true},
        {"fe80::9", true, "fe80::9", true},
        {"FE80:0:0:0:0:0:0:9", true, "fe80::9", true},
        {"fd12:3456::1", true, "fd12:3456::1", true},
        {"fec0::1", true, "fec0::1", false},
        {"ff02::1", true, "ff02::1", false},
        {"2001:db8:0:0:1:0:0:1", true, "2001:db8::1:0:0:1", false},
        {"1:0:0:2:0:0:0:3", true, "1:0:0:2::3", false},
        {"01.2.3.4", false, "", false},
        {"1.2.3", false, "", false},
        {"256.1.1.1", false, "", false},
        {"1.2.3.4.", false, "", false},
        {"fe80::1%3", false, "", false},
        {"1::2::3", false, "", false},
        {"12345::", false, "", false},
        {"1:2:3:4:5:6:7:8:9", false, "", false},
        {":::", false, "", false},
    };
    for (const Row& r : rows) {
        auto a = parse_ip(r.text);
        ASSERT_EQ(a.has_value(), r.parses) << r.text;
        if (!a) continue;
        EXPECT_EQ(ip_text(canonical_address(*a)), r.canonical_text) << r.text;
        EXPECT_EQ(is_private_address(*a), r.is_private) << r.text;
    }
}

TEST(RemoteAnswers, JsonErrorBuilder) {
    RouteReply e = json_error_response(404, "notFound");
    EXPECT_EQ(e.body, R"({"error":"notFound"})");
    EXPECT_EQ(e.contentType, "application/json; charset=utf-8");
}

// Allowed hosts are private IP addresses, bracketed for IPv6, or names ending in .local in any
// case with an optional trailing dot. Each may carry a decimal port from 1 to 65535. Loopback,
// public addresses, single labels, other suffixes, empty labels, labels starting or ending with a
// hyphen, zone indexes and non-ASCII bytes are refused.
TEST(RemoteHost, Grammar) {
    for (std::string_view good : {"192.168.1.5:47823", "192.168.1.5", "MyPC.Local", "mypc.local.", "[fe80::1]:47823",
                                  "[::ffff:192.168.1.5]", "a-b.c1.local:1", "10.1.2.3:65535"})
        EXPECT_TRUE(host_allowed(good)) << good;
    for (const char* bad :
         {"localhost", "mypc", "pc.lan", "203.0.113.7", ".local", "a..local", "-pc.local", "pc.local:0",
          "pc.local:65536", "pc.local:+80", "pc.local:", "[fe80::1%3]", "[fe80::1", "[fe80::1]x", "127.0.0.1",
          "[::1]", "", "pc-.local", "01.168.1.5", "p\xc3\xa9.local"})
        EXPECT_FALSE(host_allowed(bad)) << bad;
    // A 250-character label makes the name 256 characters long, and it is refused.
    EXPECT_FALSE(host_allowed(std::string(250, 'a') + ".local"));
}

// Leading spaces and tabs are skipped, then the text must begin with application/json in any ASCII
// case, so application/jsonx passes while application/jso, text/json and a prefixed word do not.
TEST(RemoteContentType, JsonIsRecognisedByItsHeadInAnyCase) {
    struct Row {
        std::string_view text;
        bool json;
    };
    const Row rows[] = {
        {"application/json", true},
        {"application/json; charset=utf-8", true},
        {"Application/JSON;charset=UTF-8", true},
        {" \tapplication/json ", true},
        {"application/jsonx", true},
        {"APPLICATION/JSON", true},
        {"application/jso", false},
        {"application/js on", false},
        {"text/json", false},
        {"x application/json", false},
        {"", false},
        {"   ", false},
        {"application/\xc4\xb5son", false},
    };
    for (const Row& r : rows) EXPECT_EQ(is_json_content_type(r.text), r.json) << r.text;
}

}  // namespace
}  // namespace corvane::remote
