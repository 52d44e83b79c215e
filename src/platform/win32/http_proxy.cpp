// The proxy on Windows: HTTPS_PROXY (or ALL_PROXY) when the user set one in the environment, as the
// curl-based tools on Windows take it; otherwise the user's Internet settings through WinHTTP: a
// configuration script or automatic detection asked for each address, falling back to the manual proxy
// and its bypass list when no script can be found or run, then to a direct connection.
#include "platform/http_proxy.h"

#include "platform/win32/win.h"

#include <winhttp.h>

namespace corvane::platform {

namespace {

// A text WinHTTP hands over, freed with GlobalFree.
class GlobalText {
public:
    explicit GlobalText(LPWSTR text) : text_(text) {}
    GlobalText(const GlobalText&) = delete;
    GlobalText& operator=(const GlobalText&) = delete;
    ~GlobalText() {
        if (text_) ::GlobalFree(text_);
    }
    std::string utf8() const { return text_ ? win32::narrow(text_) : std::string(); }

private:
    LPWSTR text_;
};

class Session {
public:
    explicit Session(HINTERNET h) : h_(h) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        if (h_) ::WinHttpCloseHandle(h_);
    }
    HINTERNET get() const { return h_; }

private:
    HINTERNET h_;
};

struct UserSettings {
    bool auto_detect = false;
    std::string auto_config_url;
    std::string proxy;
    std::string bypass;
};

std::optional<UserSettings> user_settings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    const BOOL ok = ::WinHttpGetIEProxyConfigForCurrentUser(&config);
    const GlobalText url(config.lpszAutoConfigUrl), proxy(config.lpszProxy), bypass(config.lpszProxyBypass);
    if (!ok) return std::nullopt;
    return UserSettings{config.fAutoDetect != FALSE, url.utf8(), proxy.utf8(), bypass.utf8()};
}

struct ScriptAnswer {
    bool direct = true;
    std::string proxy;
    std::string bypass;
};

// What the configuration script (named, or found by automatic detection) answers for an address; none
// when no script could be found, fetched or run.
std::optional<ScriptAnswer> script_answer(const ProxyTarget& target, const UserSettings& settings) {
    const std::wstring agent = win32::wide("Tessaly/" TESSALY_VERSION);
    const Session session(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.get()) return std::nullopt;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    const std::wstring config_url = win32::wide(settings.auto_config_url);
    if (settings.auto_detect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!settings.auto_config_url.empty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = config_url.c_str();
    }
    // The script sees the scheme, host and port only: a path or query may carry what is nobody else's
    // business, and a script found on the network may send what it sees anywhere.
    const bool default_port = target.port == (target.scheme == "https" ? "443" : "80");
    const std::wstring address =
        win32::wide(target.scheme + "://" + target.host + (default_port ? "" : ":" + target.port) + "/");
    WINHTTP_PROXY_INFO info{};
    BOOL ok = ::WinHttpGetProxyForUrl(session.get(), address.c_str(), &options, &info);
    if (!ok && ::GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
        // The script's server asks who is there: asked again with the user's logon, as Windows advises.
        options.fAutoLogonIfChallenged = TRUE;
        info = WINHTTP_PROXY_INFO{};
        ok = ::WinHttpGetProxyForUrl(session.get(), address.c_str(), &options, &info);
    }
    const GlobalText proxy(info.lpszProxy), bypass(info.lpszProxyBypass);
    if (!ok) return std::nullopt;
    return ScriptAnswer{info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.utf8(), bypass.utf8()};
}

}  // namespace

Result<HttpProxy> proxy_for_url(std::string_view url) {
    if (HttpProxy env = environment_proxy(); !env.proxy.empty()) return env;
    const auto target = proxy_target(url);
    if (!target) return HttpProxy{};  // no address a proxy is asked about; the request itself fails
    const auto settings = user_settings();
    if (!settings) return HttpProxy{};
    if (settings->auto_detect || !settings->auto_config_url.empty()) {
        if (auto answer = script_answer(*target, *settings)) {
            if (answer->direct) return HttpProxy{};
            return manual_proxy(answer->proxy, answer->bypass, *target);
        }
    }
    if (!settings->proxy.empty()) return manual_proxy(settings->proxy, settings->bypass, *target);
    return HttpProxy{};
}

}  // namespace corvane::platform
