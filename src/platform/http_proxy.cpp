// The rules of proxy and bypass lists, and the environment's proxy; the same on every platform.
#include "platform/http_proxy.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <vector>

#include "platform/env.h"

namespace corvane::platform {

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), lower);
    return out;
}

bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

bool starts_with_text(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && same_text(text.substr(0, prefix.size()), prefix);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A port number 1..65535 written in decimal.
bool is_port(std::string_view text) {
    if (text.empty() || text.size() > 5 || !std::ranges::all_of(text, is_digit)) return false;
    const int value = std::stoi(std::string(text));
    return value >= 1 && value <= 65535;
}

// A host name or IPv4 address: letters, digits, '-', '_' and '.', with something before the first dot.
bool is_host_name(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.front() == '-') return false;
    return std::ranges::all_of(
        text, [](char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '_' || c == '.'; });
}

// "[...]" holding an IPv6 address's characters.
bool is_bracketed_v6(std::string_view text) {
    if (text.size() < 4 || text.front() != '[' || text.back() != ']') return false;
    const std::string_view inner = text.substr(1, text.size() - 2);
    return inner.find(':') != std::string_view::npos && std::ranges::all_of(inner, [](char c) {
               return is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.';
           });
}

// Splits "host[:port]" (an IPv6 host in brackets); none when the text is neither.
std::optional<std::pair<std::string_view, std::string_view>> split_host_port(std::string_view text) {
    std::string_view host = text;
    std::string_view port;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(0, close + 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
            if (port.empty()) return std::nullopt;
        }
    } else if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty()) return std::nullopt;
    }
    return std::pair{host, port};
}

// A proxy server as the lists name it ("host", "host:port", "http://host:port/") as the URL curl takes;
// none for anything else. A proxy without a port is on port 80, as Windows takes it.
std::optional<std::string> proxy_server_url(std::string_view text) {
    if (starts_with_text(text, "http://")) {
        text.remove_prefix(7);
        if (text.ends_with('/')) text.remove_suffix(1);
    }
    auto parts = split_host_port(text);
    if (!parts) return std::nullopt;
    auto [host, port] = *parts;
    if (!is_host_name(host) && !is_bracketed_v6(host)) return std::nullopt;
    if (!port.empty() && !is_port(port)) return std::nullopt;
    return fmt::format("http://{}:{}", lowered(host), port.empty() ? "80" : port);
}

// The setting as an error text may show it: control characters left out, cut to 80 bytes on a character
// boundary.
std::string shown(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7f) out += c;
    }
    if (out.size() > 80) {
        std::size_t cut = 80;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
        out += "\xE2\x80\xA6";
    }
    return out;
}

// Pieces of a list between ';', each split at white space, empty ones left out.
std::vector<std::vector<std::string_view>> list_pieces(std::string_view list) {
    std::vector<std::vector<std::string_view>> pieces;
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto end = std::min(list.find(';', start), list.size());
        std::vector<std::string_view> words;
        std::size_t i = start;
        while (i < end) {
            while (i < end && is_space(list[i]))
                ++i;
            const std::size_t word = i;
            while (i < end && !is_space(list[i]))
                ++i;
            if (i > word) words.push_back(list.substr(word, i - word));
        }
        if (!words.empty()) pieces.push_back(std::move(words));
        start = end + 1;
    }
    return pieces;
}

struct ListEntry {
    enum class Kind { direct, http, unusable } kind = Kind::direct;
    std::string scheme;  // "https=...": only for that scheme; empty: for every scheme
    std::string proxy;
};

constexpr std::array<std::string_view, 2> kHttpWords = {"PROXY", "HTTP"};
constexpr std::array<std::string_view, 4> kOtherWords = {"HTTPS", "SOCKS", "SOCKS4", "SOCKS5"};

bool is_one_of(std::string_view word, std::span<const std::string_view> words) {
    return std::ranges::any_of(words, [&](std::string_view w) { return same_text(word, w); });
}

// The words of a script's answer are never taken for host names, so that a broken answer is refused
// rather than read as a proxy of that name.
bool is_keyword(std::string_view word) {
    return same_text(word, "DIRECT") || is_one_of(word, kHttpWords) || is_one_of(word, kOtherWords);
}

// One word of a list that is no keyword: "host:port" or "scheme=host:port"; an empty value after "="
// gives no entry.
Result<std::optional<ListEntry>> server_entry(std::string_view word) {
    ListEntry entry{ListEntry::Kind::http, {}, {}};
    if (const auto eq = word.find('='); eq != std::string_view::npos) {
        const std::string_view scheme = word.substr(0, eq);
        if (scheme.empty() || !std::ranges::all_of(scheme, is_alpha)) return fail("");
        entry.scheme = lowered(scheme);
        word = word.substr(eq + 1);
        if (word.empty()) return std::optional<ListEntry>{};
    }
    auto url = is_keyword(word) ? std::nullopt : proxy_server_url(word);
    if (!url) return fail("");
    entry.proxy = std::move(*url);
    return std::optional<ListEntry>{std::move(entry)};
}

// The entries of a list in order, or a failure when anything in it has none of the forms.
Result<std::vector<ListEntry>> read_list(std::string_view list) {
    std::vector<ListEntry> entries;
    for (const auto& words : list_pieces(list)) {
        if (words.size() == 1 && same_text(words[0], "DIRECT")) {
            entries.push_back({ListEntry::Kind::direct, {}, {}});
        } else if (is_keyword(words[0])) {
            // A script's "KIND host:port".
            const bool http = is_one_of(words[0], kHttpWords);
            auto url =
                words.size() == 2 && (http || is_one_of(words[0], kOtherWords)) && !is_keyword(words[1])
                    ? proxy_server_url(words[1])
                    : std::nullopt;
            if (!url) return fail("");
            entries.push_back(
                {http ? ListEntry::Kind::http : ListEntry::Kind::unusable, {}, std::move(*url)});
        } else {
            for (std::string_view word : words) {
                auto entry = server_entry(word);
                if (!entry) return fail("");
                if (*entry) entries.push_back(std::move(**entry));
            }
        }
    }
    return entries;
}

// `text` against `pattern`, where '*' stands for any run of characters; case ignored.
bool wildcard_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool bypass_entry_matches(std::string_view entry, const ProxyTarget& target) {
    if (same_text(entry, "<local>"))
        return target.host.find('.') == std::string::npos && !target.host.starts_with('[');
    if (const auto sep = entry.find("://"); sep != std::string_view::npos) {
        if (!same_text(entry.substr(0, sep), target.scheme)) return false;
        entry.remove_prefix(sep + 3);
    }
    std::string_view host = entry;
    if (entry.starts_with('[')) {
        const auto close = entry.find(']');
        if (close == std::string_view::npos) return false;
        host = entry.substr(0, close + 1);
        const std::string_view rest = entry.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || rest.substr(1) != target.port)) return false;
    } else if (const auto colon = entry.rfind(':'); colon != std::string_view::npos) {
        host = entry.substr(0, colon);
        if (entry.substr(colon + 1) != target.port) return false;
    }
    return !host.empty() && wildcard_match(host, target.host);
}

}  // namespace

HttpProxy environment_proxy() {
    const auto first = [](std::initializer_list<std::string_view> names) {
        for (auto name : names) {
            if (auto v = get_env_var(name); v && !v->empty()) return *v;
        }
        return std::string();
    };
    return {first({"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}), first({"NO_PROXY", "no_proxy"})};
}

std::optional<ProxyTarget> proxy_target(std::string_view url) {
    const auto sep = url.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    ProxyTarget target;
    target.scheme = lowered(url.substr(0, sep));
    if (target.scheme != "http" && target.scheme != "https") return std::nullopt;
    std::string_view authority = url.substr(sep + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    auto parts = split_host_port(authority);
    if (!parts || parts->first.empty()) return std::nullopt;
    if (!parts->second.empty() && !is_port(parts->second)) return std::nullopt;
    target.host = lowered(parts->first);
    target.port =
        parts->second.empty() ? (target.scheme == "https" ? "443" : "80") : std::string(parts->second);
    return target;
}

Result<std::string> proxy_from_list(std::string_view list, std::string_view scheme) {
    auto entries = read_list(list);
    if (!entries) return fail(fmt::format("The proxy setting \"{}\" cannot be read.", shown(list)));
    const std::string wanted = lowered(scheme);
    for (const ListEntry& e : *entries)
        if (!e.scheme.empty() && e.scheme == wanted) return e.proxy;
    bool unusable = false;
    for (const ListEntry& e : *entries) {
        if (!e.scheme.empty()) continue;
        if (e.kind == ListEntry::Kind::direct) return std::string();
        if (e.kind == ListEntry::Kind::http) return e.proxy;
        unusable = true;
    }
    if (unusable)
        return fail(fmt::format("The proxy setting \"{}\" names no proxy of a kind this program can use.",
                                shown(list)));
    // Proxies for other schemes only (or none at all): this scheme goes direct.
    return std::string();
}

bool bypasses_proxy(std::string_view bypass, const ProxyTarget& target) {
    for (const auto& words : list_pieces(bypass))
        for (std::string_view word : words)
            if (bypass_entry_matches(word, target)) return true;
    return false;
}

Result<HttpProxy> manual_proxy(std::string_view list, std::string_view bypass, const ProxyTarget& target) {
    auto proxy = proxy_from_list(list, target.scheme);
    if (!proxy) return fail(proxy.error());
    if (proxy->empty() || bypasses_proxy(bypass, target)) return HttpProxy{};
    return HttpProxy{std::move(*proxy), {}};
}

}  // namespace corvane::platform
