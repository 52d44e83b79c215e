// The proxy and bypass lists as Windows keeps them and a configuration script answers, read into the
// proxy curl is given for one address.
#include "platform/http_proxy.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::platform {
namespace {

ProxyTarget target_of(const std::string& url) {
    auto t = proxy_target(url);
    EXPECT_TRUE(t.has_value()) << url;
    return t.value_or(ProxyTarget{});
}

TEST(HttpProxy, AddressesTheRulesLookAt) {
    struct Row {
        const char* url;
        const char* scheme;
        const char* host;
        const char* port;
    };
    const Row rows[] = {
        {"https://Update.Example/latest.json", "https", "update.example", "443"},
        {"HTTP://localhost:11434/api/tags", "http", "localhost", "11434"},
        {"https://user:secret@host.example:8443?q=1", "https", "host.example", "8443"},
        {"https://[2001:DB8::1]/x", "https", "[2001:db8::1]", "443"},
        {"http://intranet#top", "http", "intranet", "80"},
    };
    for (const Row& r : rows) {
        const ProxyTarget t = target_of(r.url);
        EXPECT_EQ(t.scheme, r.scheme) << r.url;
        EXPECT_EQ(t.host, r.host) << r.url;
        EXPECT_EQ(t.port, r.port) << r.url;
    }
    for (const char* bad : {"", "update.example/latest.json", "ftp://host/", "https://", "https://host:0/",
                            "https://host:99999/", "https://host:/", "https://[::1/"})
        EXPECT_FALSE(proxy_target(bad).has_value()) << bad;
}

TEST(HttpProxy, ProxyListsAsWindowsKeepsThemAndScriptsAnswer) {
    struct Row {
        const char* list;
        const char* scheme;
        const char* proxy;  // "" direct
    };
    const Row rows[] = {
        // The manual setting: one proxy for every scheme, or one per scheme.
        {"host:8080", "https", "http://host:8080"},
        {"Proxy.Corp", "https", "http://proxy.corp:80"},  // Windows' port when none is named
        {"http://proxy.corp:3128/", "https", "http://proxy.corp:3128"},
        {"10.0.0.1:3128", "https", "http://10.0.0.1:3128"},
        {"[fd00::1]:3128", "https", "http://[fd00::1]:3128"},
        {"https=a:1;http=b:2", "https", "http://a:1"},
        {"https=a:1;http=b:2", "http", "http://b:2"},
        {"HTTPS=a:1", "https", "http://a:1"},
        {"http=b:2;ftp=c:3;socks=d:4", "https", ""},  // nothing for this scheme: direct, as on Windows
        {"a:1;https=b:2", "https", "http://b:2"},     // the scheme's own entry before the general one
        {"https=;http=b:2", "https", ""},
        // A configuration script's answer, and what WinHTTP makes of it.
        {"PROXY a:1; DIRECT", "https", "http://a:1"},
        {"proxy a:1;proxy b:2", "https", "http://a:1"},
        {"HTTP a:1", "https", "http://a:1"},
        {"DIRECT", "https", ""},
        {"DIRECT; PROXY a:1", "https", ""},
        {"SOCKS s:1; PROXY a:1", "https", "http://a:1"},  // a kind this client has no use for is passed over
        {"HTTPS secure:443; DIRECT", "https", ""},
        {"a:1;b:2", "https", "http://a:1"},
        {"a:1 b:2", "https", "http://a:1"},
        {"", "https", ""},
        {" ; ", "https", ""},
    };
    for (const Row& r : rows) {
        auto proxy = proxy_from_list(r.list, r.scheme);
        ASSERT_TRUE(proxy.has_value()) << r.list << ": " << proxy.error();
        EXPECT_EQ(*proxy, r.proxy) << r.list << " for " << r.scheme;
    }
}

TEST(HttpProxy, ListsThatCannotBeUsedAreRefusedRatherThanGoneAround) {
    const char* unreadable[] = {
        "PROXY",      "PROXY a:1 b:2",  "PROXY a:1:2",  "host:",      "host:0",
        "host:65536", "host:80x",       "PROXY DIRECT", "=a:1",       "https=PROXY a:1",
        "a/b:1",      "-a:1",           "https://a:1",  "[::1",       "PROXY a:1, DIRECT",
        "a:1\x01",    "\xE2\x80\xA6:1", "*:1",          "DIRECT a:1",
    };
    for (const char* list : unreadable) {
        auto proxy = proxy_from_list(list, "https");
        ASSERT_FALSE(proxy.has_value()) << list << " gave " << *proxy;
        EXPECT_TRUE(proxy.error().starts_with("The proxy setting \"")) << proxy.error();
        EXPECT_TRUE(proxy.error().ends_with("\" cannot be read.")) << proxy.error();
    }
    // Only kinds this client cannot speak, and nothing that says direct: no way that Windows would take.
    for (const char* list : {"SOCKS s:1", "SOCKS5 s:1; HTTPS t:443"}) {
        auto proxy = proxy_from_list(list, "https");
        ASSERT_FALSE(proxy.has_value()) << list;
        EXPECT_EQ(proxy.error(), "The proxy setting \"" + std::string(list) +
                                     "\" names no proxy of a kind this program can use.");
    }
    // The text shown is cut and cleaned.
    auto long_one = proxy_from_list(std::string(200, 'x') + ":bad\r\n", "https");
    ASSERT_FALSE(long_one.has_value());
    EXPECT_EQ(long_one.error(),
              "The proxy setting \"" + std::string(80, 'x') + "\xE2\x80\xA6\" cannot be read.");
}

TEST(HttpProxy, BypassLists) {
    struct Row {
        const char* bypass;
        const char* url;
        bool bypassed;
    };
    const Row rows[] = {
        {"<local>;*.corp", "https://intranet/x", true},
        {"<local>;*.corp", "https://wiki.corp/x", true},
        {"<local>;*.corp", "https://WIKI.Corp/x", true},
        {"<local>;*.corp", "https://corp/x", true},  // no dot: local
        {"<local>;*.corp", "https://update.example/latest.json", false},
        {"<local>", "https://10.1.2.3/", false},
        {"<local>", "https://[::1]/", false},
        {"*.corp", "https://corp.example/", false},
        {"10.*;192.168.*", "https://10.1.2.3/", true},
        {"10.*;192.168.*", "https://110.1.2.3/", false},
        {"update.example", "https://update.example/latest.json", true},
        {"update.example", "https://www.update.example/", false},
        {"*update*", "https://my-update.example/", true},
        {"*", "https://anything.example/", true},
        {"update.example:443", "https://update.example/", true},
        {"update.example:8443", "https://update.example/", false},
        {"https://update.example", "https://update.example/", true},
        {"http://update.example", "https://update.example/", false},
        {"https://*.example:443", "https://a.example/", true},
        {"[2001:db8::1]", "https://[2001:DB8::1]/", true},
        {"[2001:db8::1]:443", "https://[2001:db8::1]/", true},
        {"a.example b.example", "https://b.example/", true},   // white space separates too
        {"a.example,b.example", "https://b.example/", false},  // a comma does not
        {"", "https://update.example/", false},
        {"<-loopback>;<foo>", "https://localhost/", false},  // unknown entries match nothing
    };
    for (const Row& r : rows)
        EXPECT_EQ(bypasses_proxy(r.bypass, target_of(r.url)), r.bypassed) << r.bypass << " / " << r.url;
}

TEST(HttpProxy, ManualSettingsForOneAddress) {
    struct Row {
        const char* list;
        const char* bypass;
        const char* url;
        HttpProxy expected;
    };
    const Row rows[] = {
        {"host:8080", "<local>;*.corp", "https://update.example/latest.json", {"http://host:8080", ""}},
        {"host:8080", "<local>;*.corp", "https://wiki.corp/", {}},
        {"https=a:1;http=b:2", "", "https://update.example/", {"http://a:1", ""}},
        {"http=b:2", "", "https://update.example/", {}},
        {"", "*", "https://update.example/", {}},
    };
    for (const Row& r : rows) {
        auto chosen = manual_proxy(r.list, r.bypass, target_of(r.url));
        ASSERT_TRUE(chosen.has_value()) << r.list << ": " << chosen.error();
        EXPECT_EQ(*chosen, r.expected) << r.list << " / " << r.bypass << " / " << r.url;
    }
    EXPECT_FALSE(manual_proxy("PROXY", "", target_of("https://update.example/")).has_value());
}

}  // namespace
}  // namespace corvane::platform
