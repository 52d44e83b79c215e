/*
 * Decides every answer of the phone remote's HTTP server from a filled RouteRequest. route_request
 * refuses non-private peers, a bad Host and OPTIONS, then strips the query string. It sends GET or
 * HEAD of other paths to static_route and /api/ paths to api_route. api_route checks method,
 * Origin, Sec-Fetch-Site, content type and size before handing /api/pair to pairing and the other
 * three API paths to token authorisation. The reply builders and reply_headers shape each answer,
 * and dictionary files are turned into page scripts on request.
 */
#include "remote/remote15_http.h"

#include <fmt/format.h>

#include <array>
#include <map>

#include "json/reader.h"
#include "json/writer.h"
#include "remote/remote15_pairing.h"
#include "text/unicode.h"

namespace corvane::remote {

namespace {

// Only these codes are served under /i18n/, so the file name looked up is always built from one of
// these twelve fixed strings.
constexpr std::array<std::string_view, 12> kLanguages = {"en", "ko", "ja", "zh-CN", "zh-TW", "es",
                                                         "fr", "de", "pt-BR", "ru", "it", "vi"};

// A DNS label is 1 to 63 ASCII letters, digits or hyphens, and does not start or end with a
// hyphen.
bool valid_label(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
        if (!is_ascii_letter(static_cast<unsigned char>(c)) && !is_ascii_digit(static_cast<unsigned char>(c)) && c != '-')
            return false;
    return true;
}

// None when the unit has no stored_page source.
std::optional<std::string> page_text(RemoteUnit& unit, std::string_view path) {
    if (!unit.stored_page) return std::nullopt;
    return unit.stored_page(path);
}

// Paths must match exactly. "/" and "/index.html" both give the index with the page policy, while
// the stylesheet and script come without it; a listed file the unit cannot supply is 404.
RouteReply static_route(RemoteUnit* unit, std::string_view path) {
    struct Page {
        std::string_view path, file, type;
        bool csp;
    };
    static constexpr std::array<Page, 4> pages = {{{"/", "remote/index.html", kHtmlType, true},
                                                   {"/index.html", "remote/index.html", kHtmlType, true},
                                                   {"/remote.css", "remote/remote.css", kCssType, false},
                                                   {"/remote.js", "remote/remote.js", kScriptType, false}}};
    for (const Page& p : pages) {
        if (p.path != path) continue;
        if (unit)
            if (auto text = page_text(*unit, p.file)) return static_response(p.type, *text, p.csp);
        return json_error_response(404, "notFound");
    }
    // For "/i18n/ko.js" (11 characters) the code is substr(6, 2) = "ko"; "/i18n/.js" gives an
    // empty code, which no language matches.
    if (path.size() >= 9 && path.starts_with("/i18n/") && path.ends_with(".js")) {
        const std::string_view code = path.substr(6, path.size() - 9);
        if (unit && remote_language(code))
            if (auto script = remote_language_script(*unit, code))
                return static_response(kScriptType, *script, false);
    }
    return json_error_response(404, "notFound");
}

// Reached only after route_request has checked the peer, so *r.peer is present here.
RouteReply api_route(const RouteRequest& r, std::string_view path, std::string_view trimmed_host,
                     platform::MonoTime now) {
    if (r.method != "POST") return json_error_response(405, "methodNotAllowed");
    if (r.origin) {
        const std::string expected = "http://" + std::string(trimmed_host);
        if (!equals_ignore_ascii_case(*r.origin, expected)) return json_error_response(403, "forbidden");
    }
    // Only "cross-site" is refused; same-origin, same-site, none or an absent header all pass.
    if (r.secFetchSite && is_cross_site(*r.secFetchSite)) return json_error_response(403, "forbidden");
    if (!r.contentType || !is_json_content_type(*r.contentType)) return json_error_response(415, "badContentType");
    // A body over 4096 bytes, or one the connection layer flagged as too large, is refused.
    if (r.body.size() > kMaxBody || r.bodyTooLarge) return json_error_response(413, "tooLarge");
    if (!r.unit) return json_error_response(503, "unavailable");
    RemoteUnit& unit = *r.unit;
    // Pairing needs no token and does its own rate limiting.
    if (path == "/api/pair") return pair_device(unit, r.body, *r.peer, now);
    // An unknown /api/ path gets 404 before authorisation, so it adds nothing to the auth limiter.
    if (path != "/api/state" && path != "/api/action" && path != "/api/unpair")
        return json_error_response(404, "notFound");
    {
        // A short check that the core exists; authorize_device takes the mutex again and checks
        // once more.
        std::lock_guard lock(unit.remote_slot.mutex);
        if (!unit.remote_slot.core) return json_error_response(503, "unavailable");
    }
    auto authorized = authorize_device(unit, r.token, *r.peer, now);
    if (auto* refusal = std::get_if<RouteReply>(&authorized)) return std::move(*refusal);
    const Device& caller = std::get<Device>(authorized);
    if (path == "/api/unpair") return unpair_device(unit, caller);
    if (path == "/api/state")
        return unit.state_api ? unit.state_api(caller) : json_error_response(503, "unavailable");
    return unit.action_api ? unit.action_api(caller, r.body) : json_error_response(503, "unavailable");
}

}  // namespace

RouteReply json_response(std::uint16_t status, const json::Value& value) {
    RouteReply reply;
    reply.status = status;
    reply.contentType = kJsonType;
    reply.body = json::to_compact(value);
    return reply;
}

RouteReply json_error_response(std::uint16_t status, std::string_view code) {
    return json_response(status, json::Object{{"error", json::Value(code)}});
}

RouteReply static_response(std::string_view content_type, std::string_view body, bool csp) {
    RouteReply reply;
    reply.status = 200;
    reply.contentType = content_type;
    reply.body = std::string(body);
    reply.csp = csp;
    return reply;
}

// Every reply carries the same nine headers in this order. The page policy is added only to
// replies flagged csp, and retry-after only when it is set, as rate_limited_response does.
std::vector<std::pair<std::string_view, std::string>> reply_headers(const RouteReply& reply) {
    std::vector<std::pair<std::string_view, std::string>> h = {
        {"content-type", std::string(reply.contentType)},
        {"cache-control", "no-store"},
        {"x-content-type-options", "nosniff"},
        {"referrer-policy", "no-referrer"},
        {"x-frame-options", "DENY"},
        {"cross-origin-resource-policy", "same-origin"},
        {"cross-origin-opener-policy", "same-origin"},
        {"permissions-policy", "camera=(), microphone=(), geolocation=()"},
        {"connection", "close"},
    };
    if (reply.csp) h.emplace_back("content-security-policy", std::string(kPagePolicy));
    if (reply.retryAfter) h.emplace_back("retry-after", fmt::format("{}", *reply.retryAfter));
    return h;
}

// At most five digits keep the value under 100000, so it cannot overflow. Leading zeros pass, e.g.
// "00080" is 80, while "0" and "65536" fail.
bool parse_nonzero_port(std::string_view text) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// One trailing dot is dropped and the name is lowercased. Something must come before ".local", and
// every dot-separated part must be a valid label: "Printer.Local." passes, while ".local" and
// "a..local" fail, the latter on its empty label.
bool is_local_dns_name(std::string_view text) {
    if (text.ends_with('.')) text.remove_suffix(1);
    const std::string name = to_ascii_lower(text);
    constexpr std::string_view suffix = ".local";
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) return false;
    std::string_view rest(name.data(), name.size() - suffix.size());
    while (true) {
        const std::size_t dot = rest.find('.');
        if (!valid_label(rest.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        rest.remove_prefix(dot + 1);
    }
}

// The host must be at most 255 bytes and all ASCII. A bracketed host must hold a private IPv6
// address with an optional nonzero port. Otherwise the text after the last colon must be a valid
// port, and what remains must be a private IPv4 address or a .local name.
bool host_allowed(std::string_view host) {
    if (host.empty() || host.size() > 255) return false;
    for (unsigned char c : host)
        if (c >= 0x80) return false;
    if (host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        auto address = parse_ipv6(host.substr(1, close - 1));
        if (!address) return false;
        const std::string_view after = host.substr(close + 1);
        if (!after.empty() && (after.front() != ':' || !parse_nonzero_port(after.substr(1)))) return false;
        return is_private_address(*address);
    }
    std::string_view name = host;
    if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        if (!parse_nonzero_port(host.substr(colon + 1))) return false;
        name = host.substr(0, colon);
    }
    if (auto v4 = parse_ipv4(name)) return is_private_ipv4(*v4);
    return is_local_dns_name(name);
}

std::optional<std::string_view> remote_language(std::string_view code) {
    for (std::string_view l : kLanguages)
        if (l == code) return l;
    return std::nullopt;
}

std::string language_script_from(std::string_view dictionary, std::string_view code) {
    constexpr std::string_view prefix = "\"v15.m.";
    std::map<std::string, std::string> entries;
    std::size_t pos = 0;
    // Using <= lets a last line without a newline be read; at pos == size an empty line is read
    // and skipped.
    while (pos <= dictionary.size()) {
        std::size_t end = dictionary.find('\n', pos);
        if (end == std::string_view::npos) end = dictionary.size();
        std::string_view line = dictionary.substr(pos, end - pos);
        pos = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_white_space(line);
        while (line.ends_with(',')) line.remove_suffix(1);
        if (line.size() < 7 || !line.starts_with(prefix)) continue;
        const std::size_t close = line.find("\":", prefix.size());
        if (close == std::string_view::npos) continue;
        const std::string_view key = line.substr(prefix.size(), close - prefix.size());
        bool key_ok = true;
        for (char c : key)
            key_ok = key_ok && (is_ascii_letter(static_cast<unsigned char>(c)) ||
                                is_ascii_digit(static_cast<unsigned char>(c)) || c == '.');
        if (!key_ok) continue;
        auto value = json::parse(trim_white_space(line.substr(close + 2)));
        if (!value || !value->is_string()) continue;
        entries["v15.m." + std::string(key)] = value->as_string();
    }
    json::Object object;
    for (auto& [k, v] : entries)
        object.emplace_back(k, json::Value(std::move(v)));
    std::string out = "(window.TSM_I18N = window.TSM_I18N || {})[";
    json::write_string(out, code);
    out += "] = ";
    out += json::to_compact(json::Value(std::move(object)));
    out += ";\n";
    return out;
}

std::optional<std::string> remote_language_script(RemoteUnit& unit, std::string_view code) {
    // The file name comes from a code already matched against kLanguages; text that is not valid
    // UTF-8 gives none, and the route answers 404.
    auto text = page_text(unit, "i18n/" + std::string(code) + ".js");
    if (!text || !valid_utf8(*text)) return std::nullopt;
    return language_script_from(*text, code);
}

bool is_cross_site(std::string_view text) {
    return equals_ignore_ascii_case(text, "cross-site");
}

// Parameters after the type are ignored, so "application/json; charset=utf-8" passes.
bool is_json_content_type(std::string_view text) {
    return to_ascii_lower(trim_white_space(text)).starts_with("application/json");
}

// One monotonic reading serves every limiter and offer check of this request.
RouteReply route_request(const RouteRequest& r) {
    const platform::MonoTime now = platform::mono_now();
    if (!r.peer || !is_private_address(*r.peer)) return json_error_response(403, "forbidden");
    if (!r.host) return json_error_response(421, "badHost");
    const std::string_view host = trim_white_space(*r.host);
    if (!host_allowed(host)) return json_error_response(421, "badHost");
    // OPTIONS is refused outright, so no preflight is ever answered.
    if (r.method == "OPTIONS") return json_error_response(405, "methodNotAllowed");
    std::string_view path = r.target;
    // The query is dropped, so "/remote.js?v=2" serves the same file as "/remote.js".
    if (const std::size_t q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
    if (!path.starts_with("/api/")) {
        if (r.method != "GET" && r.method != "HEAD") return json_error_response(405, "methodNotAllowed");
        return static_route(r.unit, path);
    }
    return api_route(r, path, host, now);
}

}  // namespace corvane::remote
