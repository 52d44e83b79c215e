// The proxy an outgoing HTTP request goes through, as the platform decides it for the request's address:
// on Windows the user's proxy settings (a configuration script, automatic detection, a proxy per scheme
// and the addresses that bypass it); the simulated desk reads the environment, as curl-based tools do.
// Beside it, the rules that read the Windows forms of a proxy list and a bypass list, which hold no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace corvane::platform {

// Where a request goes: through `proxy` (a URL as curl takes it, "http://host:port"), or direct when it
// is empty; hosts named in `no_proxy` (curl's NO_PROXY form) go direct all the same.
struct HttpProxy {
    std::string proxy;
    std::string no_proxy;
    bool operator==(const HttpProxy&) const = default;
};

// The proxy for a request to `url`, read afresh for each request. Fails when the user's setting names no
// proxy that can be used for it: such a request must not go direct instead.
[[nodiscard]] Result<HttpProxy> proxy_for_url(std::string_view url);

// The environment's proxy: HTTPS_PROXY (else ALL_PROXY) and NO_PROXY; both empty when none is set.
HttpProxy environment_proxy();

// The parts of an address that the proxy rules look at: the scheme and host in lower case, and the port
// (the scheme's own when the address names none).
struct ProxyTarget {
    std::string scheme;
    std::string host;  // an IPv6 literal keeps its brackets
    std::string port;
};
// None when the text is no absolute http or https address.
std::optional<ProxyTarget> proxy_target(std::string_view url);

// The proxy URL for a request of `scheme` from a proxy list in the forms Windows uses: the manual setting
// ("host:port" for every scheme, or "https=host:port;http=host:port") and a configuration script's answer
// ("PROXY host:port; DIRECT", or the "host:port;host:port" WinHTTP makes of it). The first entry that
// applies wins; an empty text means direct ("", as the answer does). A list with anything in it that is
// not one of these forms is refused, as is an answer that names only proxies of kinds this client cannot
// use (SOCKS, HTTPS).
[[nodiscard]] Result<std::string> proxy_from_list(std::string_view list, std::string_view scheme);

// Whether a bypass list ("<local>;*.corp;10.*;https://intranet:8443") sends the target direct: an entry
// matches the host with "*" standing for any run of characters, case ignored, and where it names a scheme
// or a port those must match too; "<local>" matches every host name without a dot. Entries that are none
// of these match nothing.
bool bypasses_proxy(std::string_view bypass, const ProxyTarget& target);

// The manual settings applied to a target: direct when the bypass list names it, else the list's proxy.
[[nodiscard]] Result<HttpProxy> manual_proxy(std::string_view list, std::string_view bypass,
                                             const ProxyTarget& target);

}  // namespace corvane::platform
