/*
 * Routes each request of the remote server and builds its answer. route() checks, in order, the
 * peer address, the Host header and the method, then sends non-API paths to static_route (pages
 * and language scripts kept in the unit) and "/api/" paths to api_route (origin, fetch site,
 * content type, body size, then pair, state, action or unpair). Each router runs in two modes:
 * waiting (route_request), which always gives an answer, or at once (route_request_at_once), which
 * gives none whenever the answer would need a lock, a file build or a change to the desk, so the
 * caller can route it again where waiting is allowed. The state answer is written straight into
 * JSON text, and actions run through run_remote_action, which keeps one-at-a-time kinds apart with
 * the core's actionBusy flag.
 */
#include "remote/http_gate.h"

#include <boost/beast/http/status.hpp>
#include <fmt/format.h>

#include <array>
#include <map>

#include <cmath>
#include <exception>

#include "display/display_change.h"
#include "display/display_state.h"
#include "display/monitors.h"
#include "json/reader.h"
#include "json/writer.h"
#include "monitor_control/brightness.h"
#include "monitor_control/brightness_panel.h"
#include "monitor_control/dimming.h"
#include "monitor_control/monitor_control_state.h"
#include "platform/windows.h"
#include "port_number.h"
#include "remote/pairing.h"
#include "store/logging.h"
#include "store/state.h"
#include "text/redaction.h"
#include "text/unicode.h"
#include "window_profiles/profile_engine.h"
#include "window_profiles/restore_requests.h"
#include "window_profiles/window_profiles_state.h"
#include "window_profiles/windows_ops.h"

namespace corvane::remote {

namespace {

// Position i here is the index into the unit's language arrays (built, once, script) and the value
// language_index returns.
constexpr std::array<std::string_view, kLanguageCount> kLanguages = {
    "en", "ko", "ja", "zh-CN", "zh-TW", "es", "fr", "de", "pt-BR", "ru", "it", "vi"};

// A DNS label: 1 to 63 ASCII letters, digits or hyphens, not starting or ending with a hyphen.
// "desk-pc" passes; "-pc" and the empty label that "a..local" yields do not.
bool valid_label(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
        if (!is_ascii_letter(static_cast<unsigned char>(c)) && !is_ascii_digit(static_cast<unsigned char>(c)) && c != '-')
            return false;
    return true;
}

// None when the unit has no stored_page reader set.
std::optional<std::string> page_text(RemoteUnit& unit, std::string_view path) {
    if (!unit.stored_page) return std::nullopt;
    return unit.stored_page(path);
}

// Exact, case-sensitive match, so "zh-cn" gives none while "zh-CN" gives 2.
std::optional<std::size_t> language_index(std::string_view code) {
    for (std::size_t i = 0; i < kLanguages.size(); ++i)
        if (kLanguages[i] == code) return i;
    return std::nullopt;
}

// The script of language `i`, built on its first request. With `wait` false null while it is not built:
// the build reads and scans a whole dictionary, which is not for the network threads.
const std::optional<std::string>* language_script(RemoteUnit& unit, std::size_t i, bool wait) {
    LanguageScripts& l = unit.languages;
    // The acquire load pairs with the release store below, so a reader that sees built true also
    // sees the finished script.
    if (!l.built[i].load(std::memory_order_acquire)) {
        if (!wait) return nullptr;
        // call_once builds it once even when several waiting callers arrive together. A file that
        // cannot be read or is not valid UTF-8 leaves the script empty but still marks it built,
        // so it is never retried and is answered with 404.
        std::call_once(l.once[i], [&] {
            auto text = page_text(unit, "i18n/" + std::string(kLanguages[i]) + ".js");
            if (text && valid_utf8(*text)) l.script[i] = language_script_from(*text, kLanguages[i]);
            l.built[i].store(true, std::memory_order_release);
        });
    }
    // The pointer is never null here; an empty optional inside means the language has no script.
    return &l.script[i];
}

// With `wait` false: none for a language script not built yet.
std::optional<RouteReply> static_route(RemoteUnit* unit, std::string_view path, bool wait) {
    // One servable page: request path, stored file, content type, whether the page policy header
    // goes with it, and its slot in the kept pages.
    struct Page {
        std::string_view path, file, type;
        bool csp;
        std::size_t kept;  // its place in the unit's kept pages
    };
    // "/" and "/index.html" share kept slot 0, so index.html is read once for both. Only the HTML
    // page carries the content security policy.
    static constexpr std::array<Page, 4> pages = {{{"/", "remote/index.html", kHtmlType, true, 0},
                                                   {"/index.html", "remote/index.html", kHtmlType, true, 0},
                                                   {"/remote.css", "remote/remote.css", kCssType, false, 1},
                                                   {"/remote.js", "remote/remote.js", kScriptType, false, 2}}};
    for (const Page& p : pages) {
        if (p.path != path) continue;
        // Without a unit every page is 404.
        if (unit) {
            KeptPages& kept = unit->pages;
            // The file is read once. A file that was missing then stays none and is answered with
            // 404 from then on.
            std::call_once(kept.once[p.kept], [&] { kept.text[p.kept] = page_text(*unit, p.file); });
            if (const auto& text = kept.text[p.kept]) return kept_response(p.type, *text, p.csp);
        }
        return json_error_response(404, "notFound");
    }
    // The 9 is "/i18n/" (6) plus ".js" (3). For "/i18n/pt-BR.js" (14 chars) substr(6, 5) is
    // "pt-BR". For "/i18n/.js" it is empty and no language matches, so the answer is 404.
    if (path.size() >= 9 && path.starts_with("/i18n/") && path.ends_with(".js") && unit)
        if (auto i = language_index(path.substr(6, path.size() - 9))) {
            const std::optional<std::string>* script = language_script(*unit, *i, wait);
            // Not built yet and not allowed to wait: none, so the request is routed again with
            // waiting.
            if (!script) return std::nullopt;
            if (*script) return kept_response(kScriptType, **script, false);
        }
    return json_error_response(404, "notFound");
}

// With `wait` false: none for an answer that might wait (see route_request_at_once).
std::optional<RouteReply> api_route(const RouteRequest& r, std::string_view path, std::string_view trimmed_host,
                                    platform::MonoTime now, bool wait) {
    // Checks run in this order, so a GET to a known API path is 405 before any other check
    // applies.
    if (r.method != "POST") return json_error_response(405, "methodNotAllowed");
    if (r.origin) {
        const std::string expected = "http://" + std::string(trimmed_host);
        if (!equals_ignore_ascii_case(*r.origin, expected)) return json_error_response(403, "forbidden");
    }
    if (r.secFetchSite && is_cross_site(*r.secFetchSite)) return json_error_response(403, "forbidden");
    if (!r.contentType || !is_json_content_type(*r.contentType)) return json_error_response(415, "badContentType");
    // bodyTooLarge covers a body that was cut off before it reached kMaxBody in this buffer.
    if (r.body.size() > kMaxBody || r.bodyTooLarge) return json_error_response(413, "tooLarge");
    if (!r.unit) return json_error_response(503, "unavailable");
    RemoteUnit& unit = *r.unit;
    // Unknown API paths get 404 only after every header check has passed.
    if (path != "/api/pair" && path != "/api/state" && path != "/api/action" && path != "/api/unpair")
        return json_error_response(404, "notFound");
    // Pairing, unpairing and actions write files or change the desk: only the state is answered at once.
    if (!wait && (path != "/api/state" || !unit.quick_state_api)) return std::nullopt;
    // Pairing runs before any authorization: the device has no token yet.
    if (path == "/api/pair") return pair_device(unit, r.body, *r.peer, now);
    std::variant<Device, RouteReply> authorized;
    if (wait) {
        {
            // The core is checked under its lock and the lock is dropped before authorize_device
            // runs, so authorization never runs with remote_slot.mutex held.
            std::lock_guard lock(unit.remote_slot.mutex);
            if (!unit.remote_slot.core) return json_error_response(503, "unavailable");
        }
        authorized = authorize_device(unit, r.token, *r.peer, now);
    } else {
        // None from the at-once check means it would have to wait, so the whole answer becomes
        // none.
        auto at_once = authorize_device_at_once(unit, r.token, *r.peer, now);
        if (!at_once) return std::nullopt;
        authorized = std::move(*at_once);
    }
    // A refusal from authorization is the answer as it stands.
    if (auto* refusal = std::get_if<RouteReply>(&authorized)) return std::move(*refusal);
    const Device& caller = std::get<Device>(authorized);
    if (path == "/api/unpair") return unpair_device(unit, caller);
    if (path == "/api/state") {
        // quick_state_api is known to be set here: the at-once check above let only "/api/state"
        // through with it present.
        if (!wait) return unit.quick_state_api(caller);
        return unit.state_api ? unit.state_api(caller) : json_error_response(503, "unavailable");
    }
    // The only path left is "/api/action".
    return unit.action_api ? unit.action_api(caller, r.body) : json_error_response(503, "unavailable");
}

std::optional<RouteReply> route(const RouteRequest& r, bool wait) {
    // Read once per request and handed to pairing and authorization.
    const platform::MonoTime now = platform::mono_now();
    // No peer, or a peer that is not a private address, is refused before the Host header is even
    // looked at.
    if (!r.peer || !is_private_address(*r.peer)) return json_error_response(403, "forbidden");
    if (!r.host) return json_error_response(421, "badHost");
    // The trimmed Host is also what the expected Origin is built from in api_route.
    const std::string_view host = trim_white_space(*r.host);
    if (!host_allowed(host)) return json_error_response(421, "badHost");
    // OPTIONS is refused, so no cross-origin preflight ever succeeds.
    if (r.method == "OPTIONS") return json_error_response(405, "methodNotAllowed");
    std::string_view path = r.target;
    // The query is dropped before matching: "/remote.js?v=2" is served as "/remote.js".
    if (const std::size_t q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
    // Pages and scripts take only GET and HEAD.
    if (!path.starts_with("/api/")) {
        if (r.method != "GET" && r.method != "HEAD") return json_error_response(405, "methodNotAllowed");
        return static_route(r.unit, path, wait);
    }
    return api_route(r, path, host, now, wait);
}

}  // namespace

RouteReply json_response(std::uint16_t status, const json::Value& value) {
    RouteReply reply;
    reply.status = status;
    reply.contentType = kJsonType;
    reply.body = json::to_compact(value);
    return reply;
}

// The body is {"error":code}, e.g. 404 gives {"error":"notFound"}.
RouteReply json_error_response(std::uint16_t status, std::string_view code) {
    return json_response(status, json::Object{{"error", json::Value(code)}});
}

// The text goes into the reply's kept field rather than body; static_response below is the one
// that owns its text.
RouteReply kept_response(std::string_view content_type, std::string_view body, bool csp) {
    RouteReply reply;
    reply.status = 200;
    reply.contentType = content_type;
    reply.kept = body;
    reply.csp = csp;
    return reply;
}

RouteReply static_response(std::string_view content_type, std::string body, bool csp) {
    RouteReply reply;
    reply.status = 200;
    reply.contentType = content_type;
    reply.body = std::move(body);
    reply.csp = csp;
    return reply;
}

// Writes the status line, content-type, the fixed headers, the page policy when reply.csp is set,
// retry-after when set, and a Content-Length of `length` as the caller passes it. Status 404
// starts "HTTP/1.1 404 Not Found" with the reason taken from Beast.
std::string answer_head(const RouteReply& reply, std::size_t length) {
    // The headers every answer carries, as one text: the answer is written with a few appends.
    static constexpr std::string_view fixed =
        "\r\ncache-control: no-store\r\nx-content-type-options: nosniff\r\nreferrer-policy: no-referrer\r\n"
        "x-frame-options: DENY\r\ncross-origin-resource-policy: same-origin\r\n"
        "cross-origin-opener-policy: same-origin\r\npermissions-policy: camera=(), microphone=(), geolocation=()\r\n"
        "connection: close\r\n";
    const auto status = static_cast<boost::beast::http::status>(reply.status);
    const auto reason = boost::beast::http::obsolete_reason(status);
    std::string out;
    // The extra 128 bytes cover the status digits, the header names, retry-after and the length.
    out.reserve(fixed.size() + kPagePolicy.size() + reason.size() + reply.contentType.size() + 128);
    // fmt::format_int formats on the stack, so numbers are appended without a temporary string.
    const auto append_number = [&](std::uint64_t n) {
        const fmt::format_int text(n);
        out.append(text.data(), text.size());
    };
    out += "HTTP/1.1 ";
    append_number(reply.status);
    out += ' ';
    out.append(reason.data(), reason.size());
    out += "\r\ncontent-type: ";
    out += reply.contentType;
    out += fixed;
    if (reply.csp) {
        out += "content-security-policy: ";
        out += kPagePolicy;
        out += "\r\n";
    }
    if (reply.retryAfter) {
        out += "retry-after: ";
        append_number(*reply.retryAfter);
        out += "\r\n";
    }
    out += "Content-Length: ";
    append_number(length);
    // The empty line ends the head; the body follows it.
    out += "\r\n\r\n";
    return out;
}

// A name under ".local" whose every label is valid. "Desk-PC.local." loses its final dot, is
// lower-cased to "desk-pc.local", and "desk-pc" passes. "local" and ".local" are too short and
// fail.
bool is_local_dns_name(std::string_view text) {
    if (text.ends_with('.')) text.remove_suffix(1);
    const std::string name = to_ascii_lower(text);
    constexpr std::string_view suffix = ".local";
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) return false;
    std::string_view rest(name.data(), name.size() - suffix.size());
    while (true) {
        // With no dot left, substr(0, npos) is the whole remainder, which is the last label to
        // check.
        const std::size_t dot = rest.find('.');
        if (!valid_label(rest.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        rest.remove_prefix(dot + 1);
    }
}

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
        // After ']' only nothing or ":port" may follow, so "[::1]x" fails.
        if (!after.empty() && (after.front() != ':' || !parse_port_number(after.substr(1)))) return false;
        return is_private_address(*address);
    }
    std::string_view name = host;
    // The last colon splits off the port. An unbracketed "fe80::1" splits into "fe80:" and port 1,
    // and "fe80:" is neither IPv4 nor .local, so it fails.
    if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        if (!parse_port_number(host.substr(colon + 1))) return false;
        name = host.substr(0, colon);
    }
    if (auto v4 = parse_ipv4(name)) return is_private_ipv4(*v4);
    return is_local_dns_name(name);
}

std::optional<std::string_view> remote_language(std::string_view code) {
    // The view returned is the table's own, so it stays valid whatever happens to `code`.
    if (auto i = language_index(code)) return kLanguages[*i];
    return std::nullopt;
}

// Turns a dictionary file into a script that stores its "v15.m." entries under
// window.TSM_I18N[code]. A line such as `  "v15.m.title": "Hello",` is trimmed, loses its trailing
// commas and yields the key "v15.m.title" with the value "Hello". Keys may hold only letters,
// digits and dots, and values must parse as JSON strings; any other line is skipped. The std::map
// drops earlier duplicates and sorts the keys, so the same file always gives the same script.
std::string language_script_from(std::string_view dictionary, std::string_view code) {
    constexpr std::string_view prefix = "\"v15.m.";
    std::map<std::string, std::string> entries;
    std::size_t pos = 0;
    // `<=` also reads a last line that has no newline. A file ending in '\n' yields one empty
    // final line, which is skipped.
    while (pos <= dictionary.size()) {
        std::size_t end = dictionary.find('\n', pos);
        if (end == std::string_view::npos) end = dictionary.size();
        std::string_view line = dictionary.substr(pos, end - pos);
        pos = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_white_space(line);
        while (line.ends_with(',')) line.remove_suffix(1);
        // 7 is the prefix's length: a shorter line cannot start with it.
        if (line.size() < 7 || !line.starts_with(prefix)) continue;
        // The key ends at the first `":` after the prefix.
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
    // The code is written as a JSON string, so it is quoted and escaped in the script.
    std::string out = "(window.TSM_I18N = window.TSM_I18N || {})[";
    json::write_string(out, code);
    out += "] = ";
    out += json::to_compact(json::Value(std::move(object)));
    out += ";\n";
    return out;
}

// Always waits: the first call for a language reads and scans its dictionary on the calling
// thread. Unknown codes give none, as do languages whose file was unusable.
std::optional<std::string> remote_language_script(RemoteUnit& unit, std::string_view code) {
    auto i = language_index(code);
    if (!i) return std::nullopt;
    return *language_script(unit, *i, true);
}

// Exact match ignoring case; "same-site", "same-origin" and "none" pass.
bool is_cross_site(std::string_view text) {
    return equals_ignore_ascii_case(text, "cross-site");
}

bool is_json_content_type(std::string_view text) {
    // Every API request asks this: its head is compared in place, with no lower-cased copy.
    constexpr std::string_view json = "application/json";
    const std::string_view trimmed = trim_white_space(text);
    // Only the start is compared, so "application/json; charset=utf-8" is accepted.
    return trimmed.size() >= json.size() && equals_ignore_ascii_case(trimmed.substr(0, json.size()), json);
}

RouteReply route_request(const RouteRequest& r) {
    // With wait true, route always gives an answer: every none in static_route and api_route needs
    // wait false.
    return *route(r, true);
}

std::optional<RouteReply> route_request_at_once(const RouteRequest& r) {
    // None means the answer might wait; the caller routes the request again with route_request.
    return route(r, false);
}

// ---- the state answer and the actions ---------------------------------------------------------------------

namespace {

// Longest failure message sent to the phone, in Unicode scalars.
constexpr std::size_t kMessageChars = 200;

display::MonitorNumbering numbering_of(store::AppState& state) { return display::monitor_numbering(state.published); }

// Raises a count for as long as it lives, however the scope is left.
struct CountRaised {
    // Raised for the whole of execute_remote_action, however it returns.
    std::atomic<std::uint32_t>& count;
    explicit CountRaised(std::atomic<std::uint32_t>& c) : count(c) { ++count; }
    ~CountRaised() { --count; }
    CountRaised(const CountRaised&) = delete;
    CountRaised& operator=(const CountRaised&) = delete;
};

// actionBusy set for as long as it lives: cleared however the action ends.
struct BusyHeld {
    RemoteUnit& unit;
    explicit BusyHeld(RemoteUnit& u) : unit(u) {}
    BusyHeld(const BusyHeld&) = delete;
    BusyHeld& operator=(const BusyHeld&) = delete;
    ~BusyHeld() {
        std::lock_guard lock(unit.remote_slot.mutex);
        if (unit.remote_slot.core) unit.remote_slot.core->actionBusy = false;
    }
};

// A one-member object, e.g. counted("count", 3) is {"count":3}.
json::Value counted(std::string_view key, std::uint64_t n) { return json::Object{{json::String(key), json::Value(n)}}; }

// Enumerates afresh on each call and matches the monitor's index, the "n" the state answer gives.
Result<display::MonitorInfo> numbered_monitor(const RemoteFeatures& f, std::uint32_t number) {
    const auto monitors = display::enumerate_monitors(numbering_of(*f.state), &f.display->ddc);
    if (const display::MonitorInfo* m = monitor_by_number(monitors, number)) return *m;
    return fail(fmt::format("Monitor {} is not connected", number));
}

Result<json::Value> apply_display_profile_from_phone(const RemoteFeatures& f, const std::string& name) {
    auto seconds = display::apply_display_profile_confirmed(f.display, f.state, name);
    if (!seconds) return fail(seconds.error());
    return counted("confirmSeconds", *seconds);
}

// flag true lifts the blackout of that monitor; flag false blacks it out through
// black_out_keeping_one_lit, which is given the whole list.
Result<json::Value> monitor_power(const RemoteFeatures& f, const RemoteAction& a) {
    const auto monitors = display::enumerate_monitors(numbering_of(*f.state), &f.display->ddc);
    const display::MonitorInfo* m = monitor_by_number(monitors, a.monitor);
    if (!m) return fail(fmt::format("Monitor {} is not connected", a.monitor));
    Status done = a.flag ? monitor_control::set_monitor_blackout(*f.state, *f.monitor_control, m->id, false)
                         : monitor_control::black_out_keeping_one_lit(*f.state, *f.monitor_control, *m, monitors);
    if (!done) return fail(done.error());
    return json::Object{};
}

// The window moved is the state's action_target, not the current foreground window. A target of 0
// or one that no longer exists fails.
Result<json::Value> move_foreground(const RemoteFeatures& f, const RemoteAction& a) {
    auto monitor = numbered_monitor(f, a.monitor);
    if (!monitor) return fail(monitor.error());
    const platform::Hwnd window = f.state->action_target.load();
    if (window == 0 || !platform::is_window(window)) return fail("There is no active window");
    if (auto sent = window_profiles::send_window_to_monitor(window, *monitor, numbering_of(*f.state)); !sent)
        return fail(sent.error());
    return json::Object{};
}

}  // namespace

// The error is redacted first and then cut to kMessageChars scalars, so the cut cannot split a
// character.
std::string remote_failure_message(std::string_view error) {
    const std::string redacted = redact_error_text(error);
    return std::string(take_scalars(redacted, kMessageChars));
}

// Matches MonitorInfo::index, not the vector position. The pointer is into `monitors` and is valid
// while that vector lives.
const display::MonitorInfo* monitor_by_number(const std::vector<display::MonitorInfo>& monitors, std::uint32_t number) {
    for (const display::MonitorInfo& m : monitors)
        if (m.index == number) return &m;
    return nullptr;
}

namespace {

// A lock of `m`; with `wait` false only when it comes free soon.
std::unique_lock<std::mutex> lock_of(std::mutex& m, bool wait) {
    // A lock that does not own its mutex means it was not taken; callers then give none.
    return wait ? std::unique_lock(m) : lock_if_free_soon(m);
}

// Written straight into the answer's text: the state is read afresh for every answer, and a tree of
// values built first cost more allocations than the rest of the answer. The locks are taken one after
// the other, never one inside another: the monitors' names and the undo flag first, then the answer is
// written under one hold of the settings lock, which gives the profile names, dim levels and blackouts.
std::optional<std::string> state_text(const RemoteFeatures& f, const Device& caller, bool wait) {
    store::AppState& state = *f.state;
    // The answer shows where the monitors are, not their modes.
    const auto monitors = display::enumerate_monitors(numbering_of(state), &f.display->ddc, display::MonitorDetail::places);
    std::vector<std::string> names;
    names.reserve(monitors.size());
    for (const display::MonitorInfo& m : monitors)
        names.push_back(monitor_control::monitor_display_name(state, m));
    // The undo lock is held only to read the flag and is released at the end of the block, before
    // the settings lock is taken.
    bool can_undo = false;
    if (f.window_profiles) {
        window_profiles::RestoreState& restore = *f.window_profiles->restore;
        auto lock = lock_of(restore.undo_mutex, wait);
        if (!lock.owns_lock()) return std::nullopt;
        can_undo = restore.undo.has_value();
    }
    // Held from here until the text is finished, so profile names and dim levels come from one
    // consistent settings read.
    auto lock = lock_of(state.settings_mutex, wait);
    if (!lock.owns_lock()) return std::nullopt;
    const settings::Settings& s = state.settings;
    // Texts mostly need no escaping: room for them as they are, and for the fixed parts, in one allocation.
    std::size_t room = 128 + 256 * monitors.size() + caller.id.size() + caller.name.size();
    for (const auto& p : s.displayProfiles) room += p.name.size() + 3;
    for (const auto& p : s.windowProfiles) room += p.name.size() + 3;
    for (const std::string& name : names) room += name.size();
    std::string out;
    out.reserve(room);
    // Keys are written in alphabetical order within each object: canUndo, device, displayProfiles,
    // monitors, windowProfiles, and for each monitor brightness through y.
    out += can_undo ? "{\"canUndo\":true" : "{\"canUndo\":false";
    out += ",\"device\":{\"id\":";
    json::write_string(out, caller.id);
    out += ",\"name\":";
    json::write_string(out, caller.name);
    out += "},\"displayProfiles\":[";
    for (std::size_t i = 0; i < s.displayProfiles.size(); ++i) {
        if (i) out += ',';
        json::write_string(out, s.displayProfiles[i].name);
    }
    out += "],\"monitors\":[";
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const display::MonitorInfo& m = monitors[i];
        std::uint64_t dim = 0;
        // The level is stored as a fraction and sent as a percent: 0.355 becomes round(35.5) = 36.
        // Missing, non-finite or non-positive levels give 0, and the value is capped at
        // 4294967295.
        if (auto it = s.dim.levels.find(m.stableId); it != s.dim.levels.end() && std::isfinite(it->second) && it->second > 0)
            dim = static_cast<std::uint64_t>(std::min(std::round(it->second * 100.0), 4294967295.0));
        out += i ? ",{\"brightness\":" : "{\"brightness\":";
        // null when the monitor gave no brightness.
        if (m.brightness)
            json::write_u64(out, *m.brightness);
        else
            out += "null";
        out += m.ddcSupported ? ",\"ddc\":true,\"dim\":" : ",\"ddc\":false,\"dim\":";
        json::write_u64(out, dim);
        out += ",\"h\":";
        json::write_i64(out, m.height);
        out += ",\"n\":";
        json::write_u64(out, m.index);
        out += ",\"name\":";
        json::write_string(out, names[i]);
        out += state.blackout_set.contains(m.stableId) ? ",\"off\":true" : ",\"off\":false";
        out += m.primary ? ",\"primary\":true,\"w\":" : ",\"primary\":false,\"w\":";
        json::write_i64(out, m.width);
        out += ",\"x\":";
        json::write_i64(out, m.x);
        out += ",\"y\":";
        json::write_i64(out, m.y);
        out += '}';
    }
    out += "],\"windowProfiles\":[";
    for (std::size_t i = 0; i < s.windowProfiles.size(); ++i) {
        if (i) out += ',';
        json::write_string(out, s.windowProfiles[i].name);
    }
    out += "]}";
    return out;
}

}  // namespace

std::string remote_state_text(const RemoteFeatures& f, const Device& caller) {
    // Cannot be none: with wait true every lock blocks until it is taken.
    return *state_text(f, caller, true);
}

std::optional<std::string> remote_state_text_at_once(const RemoteFeatures& f, const Device& caller) {
    return state_text(f, caller, false);
}

Result<json::Value> execute_remote_action(const RemoteFeatures& f, const RemoteAction& a) {
    // running_actions stays raised while any action runs, including the failures.
    CountRaised running(f.state->running_actions);
    switch (a.kind) {
        case RemoteActionKind::restoreProfile: {
            auto restored = window_profiles::restore_window_profile_by_name(*f.state, *f.window_profiles, a.name,
                                                                            false, true);
            // The result is reported before it is checked, so failures are reported too.
            window_profiles::report_restore_result(*f.window_profiles, a.name, "remote", restored);
            if (!restored) return fail(restored.error());
            return json::Object{{"launched", json::Value(std::uint64_t{restored->launched})},
                                {"missing", json::Value(std::uint64_t{restored->missing})},
                                {"moved", json::Value(std::uint64_t{restored->moved})},
                                {"skipped", json::Value(std::uint64_t{restored->skipped})}};
        }
        case RemoteActionKind::applyDisplayProfile: return apply_display_profile_from_phone(f, a.name);
        case RemoteActionKind::confirmDisplay: {
            if (auto done = display::confirm_display_change(*f.display, *f.state, a.flag); !done)
                return fail(done.error());
            return json::Object{};
        }
        case RemoteActionKind::undoRestore: {
            auto undone = window_profiles::undo_last_window_restore(*f.window_profiles->restore);
            if (!undone) return fail(undone.error());
            return counted("count", *undone);
        }
        case RemoteActionKind::brightness: {
            auto monitor = numbered_monitor(f, a.monitor);
            if (!monitor) return fail(monitor.error());
            if (auto set = monitor_control::set_brightness_percent(f.monitor_control->ddc, monitor->id, a.value); !set)
                return fail(set.error());
            return json::Object{};
        }
        case RemoteActionKind::dim: {
            auto monitor = numbered_monitor(f, a.monitor);
            if (!monitor) return fail(monitor.error());
            // The phone sends a percent and the setting takes a fraction: 40 becomes 0.4, the
            // reverse of the ×100 in the state answer.
            if (auto set = monitor_control::set_dim_level(*f.state, *f.monitor_control, monitor->id, a.value / 100.0);
                !set)
                return fail(set.error());
            return json::Object{};
        }
        case RemoteActionKind::monitorPower: return monitor_power(f, a);
        case RemoteActionKind::moveForeground: return move_foreground(f, a);
    }
    // Reached only for a kind outside the cases above.
    return fail("Unknown action");
}

// Parses the body (400 with the parser's code on refusal), runs the action, logs it and notifies
// listeners. The answer is 200 with {"ok":true,"result":...} on success, or 422 with the redacted
// message on failure.
RouteReply run_remote_action(std::string_view body, const Device& caller, RemoteUnit& unit,
                             const RemoteFeatures& features) {
    auto read = read_remote_action(body);
    if (auto* refusal = std::get_if<ActionRefusal>(&read)) return json_error_response(400, refusal->code);
    const RemoteAction& action = std::get<RemoteAction>(read);
    const std::string_view word = remote_action_word(action.kind);

    // A placeholder: every path through the try below assigns it.
    Result<json::Value> outcome = fail("");
    {
        // busy lives in this inner scope, so the flag is cleared before the activity log takes the
        // mutex again below. The lock_guard inside the if is already released when BusyHeld's
        // destructor locks the same mutex.
        std::optional<BusyHeld> busy;
        if (is_one_at_a_time(action.kind)) {
            std::lock_guard lock(unit.remote_slot.mutex);
            if (!unit.remote_slot.core) return json_error_response(503, "unavailable");
            // A second one-at-a-time action is answered with 409 while the flag is set; other
            // kinds run alongside.
            if (unit.remote_slot.core->actionBusy)
                return json_response(409, json::Object{{"error", json::Value("failed")},
                                                       {"message", json::Value("Another action is still running")},
                                                       {"ok", json::Value(false)}});
            unit.remote_slot.core->actionBusy = true;
            busy.emplace(unit);
        }
        // Exceptions become ordinary failures, so the flag is still cleared and the activity is
        // still logged.
        try {
            outcome = execute_remote_action(features, action);
        } catch (const std::exception& e) {
            outcome = fail(fmt::format("Internal error: {}", e.what()));
        } catch (...) {
            outcome = fail("Internal error: unknown exception");
        }
    }

    const bool ok = outcome.has_value();
    {
        std::lock_guard lock(unit.remote_slot.mutex);
        if (unit.remote_slot.core) {
            RemoteCore& core = *unit.remote_slot.core;
            // A run of dim or brightness requests from the same device with the same outcome makes
            // one log entry: each repeat is skipped when the newest entry already matches it.
            const bool repeated = (action.kind == RemoteActionKind::dim || action.kind == RemoteActionKind::brightness) &&
                                  !core.log.empty() && core.log.front().device == caller.name &&
                                  core.log.front().action == word && core.log.front().ok == ok;
            if (!repeated) record_remote_activity(core, caller.name, word, ok);
        }
    }
    CV_INFO(kHttpLog, "remote: device {} ran {} ({})", caller.id, word, ok ? "ok" : "failed");
    // Listeners are notified after every action, successful or not.
    emit_remote_changed(unit);
    if (ok) return json_response(200, json::Object{{"ok", json::Value(true)}, {"result", std::move(*outcome)}});
    return json_response(422, json::Object{{"error", json::Value("failed")},
                                           {"message", json::Value(remote_failure_message(outcome.error()))},
                                           {"ok", json::Value(false)}});
}

namespace {

// A state answer: 200, JSON, and no page policy.
RouteReply state_response(std::string text) {
    RouteReply reply;
    reply.status = 200;
    reply.contentType = kJsonType;
    reply.body = std::move(text);
    return reply;
}

}  // namespace

// Each lambda holds its own copy of `features`. action_api captures `unit` by reference, so the
// unit must outlive the installed callbacks. quick_state_api gives none when a lock is not free
// soon.
void connect_remote_api(RemoteUnit& unit, RemoteFeatures features) {
    unit.state_api = [features](const Device& caller) { return state_response(remote_state_text(features, caller)); };
    unit.quick_state_api = [features](const Device& caller) -> std::optional<RouteReply> {
        auto state = remote_state_text_at_once(features, caller);
        if (!state) return std::nullopt;
        return state_response(std::move(*state));
    };
    unit.action_api = [&unit, features](const Device& caller, std::string_view body) {
        return run_remote_action(body, caller, unit, features);
    };
}

}  // namespace corvane::remote
