/*
 * Reads the world's "network", "firewall" and "elevation" parts into a NetworkDesk, writes them
 * back as JSON, and reports what happened at run time. Each reader checks for unknown keys and
 * wrong types, builds its result in a copy or in locals, and assigns to the desk only after every
 * check has passed, so a failed read leaves the desk as it was. CHECK returns the first failing
 * Status. network_part_json writes the same keys the readers accept, so its output reads back.
 * network_record_json and firewall_record_json expose listeners, bind attempts, rules and elevated
 * starts recorded elsewhere.
 */
#include "platform/sim/network_desk.h"

#include <fmt/format.h>

#include "port_number.h"

namespace corvane::platform::sim {

namespace {

using json::Value;

std::string where(std::string_view part, std::string_view key) {
    return fmt::format("World part `{}`: `{}`", part, key);
}

// Fails on anything that is not an object and on the first key missing from keys, naming that key,
// e.g. "World part `firewall` has the unknown key `rule`.".
Status check_keys(const Value& v, std::string_view part, std::initializer_list<std::string_view> keys) {
    if (!v.is_object()) return fail(fmt::format("World part `{}` must be an object.", part));
    for (const auto& [k, _] : v.as_object()) {
        bool known = false;
        for (std::string_view key : keys)
            known = known || key == k;
        if (!known) return fail(fmt::format("World part `{}` has the unknown key `{}`.", part, k));
    }
    return {};
}

// Like the other getters here, an absent key is not an error and leaves out untouched, so the
// caller's prior value acts as the default.
Status get_bool(const Value& o, std::string_view part, std::string_view key, bool& out) {
    const Value* v = o.find(key);
    if (!v) return {};
    if (!v->is_bool()) return fail(where(part, key) + " must be true or false.");
    out = v->as_bool();
    return {};
}

Status get_text(const Value& o, std::string_view part, std::string_view key, std::string& out) {
    const Value* v = o.find(key);
    if (!v) return {};
    if (!v->is_string()) return fail(where(part, key) + " must be a string.");
    out = v->as_string();
    return {};
}

// Only a JSON integer within [min, max] is accepted, so 3.0 or a number out of range fails with a
// message naming both bounds.
Status get_int(const Value& o, std::string_view part, std::string_view key, std::int64_t& out, std::int64_t min,
               std::int64_t max) {
    const Value* v = o.find(key);
    if (!v) return {};
    if (v->kind() != json::Kind::integer || v->as_i64() < min ||
        v->as_i64() > max)
        return fail(fmt::format("{} must be an integer from {} to {}.", where(part, key), min, max));
    out = v->as_i64();
    return {};
}

// out is cleared only once the value is known to be a list, so an absent key keeps the old
// contents. A list with a non-string item fails after out has already been partly refilled.
Status get_texts(const Value& o, std::string_view part, std::string_view key, std::vector<std::string>& out) {
    const Value* v = o.find(key);
    if (!v) return {};
    if (!v->is_array()) return fail(where(part, key) + " must be a list of strings.");
    out.clear();
    for (const Value& item : v->as_array()) {
        if (!item.is_string()) return fail(where(part, key) + " must be a list of strings.");
        out.push_back(item.as_string());
    }
    return {};
}

// "127.0.0.1:<port>": the fakes listen on loopback only.
bool valid_route_target(std::string_view to) {
    constexpr std::string_view prefix = "127.0.0.1:";
    return to.starts_with(prefix) && parse_port_number(to.substr(prefix.size())).has_value();
}

// "<host>" or "<host>:<port>", the host a plain DNS name.
bool valid_route_source(std::string_view from) {
    // The port, when present, is whatever follows the first colon. The host may hold only ASCII
    // letters, digits, '-' and '.', so "api.example.com:443" passes and "my_host" fails.
    std::string_view host = from;
    if (const auto colon = from.find(':'); colon != std::string_view::npos) {
        if (!parse_port_number(from.substr(colon + 1))) return false;
        host = from.substr(0, colon);
    }
    if (host.empty()) return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.';
        if (!ok) return false;
    }
    return true;
}

// On the first failing Status, the enclosing reader returns that Status unchanged.
#define CHECK(expr)                              \
    do {                                         \
        if (auto s_ = (expr); !s_) return s_;    \
    } while (0)

Status read_network(NetworkDesk& d, const Value& v) {
    CHECK(check_keys(v, "network", {"adapters", "bind", "peers", "portsInUse", "reservedPorts",
                                       "connectTo", "trustRoots"}));
    // The part is given whole: what it leaves out takes the defaults.
    NetworkDesk n = d;
    // Copying d keeps listeners, aliases and bind attempts across a reload, while every
    // configurable field is reset here. Leaving out "peers", for example, therefore drops the
    // peers from an earlier part instead of keeping them.
    const NetworkDesk defaults;
    n.adapters.clear();
    n.bind = defaults.bind;
    n.peers.clear();
    n.portsInUse.clear();
    n.reservedPorts.clear();
    n.connectTo.clear();
    n.trustRoots.reset();
    if (const Value* list = v.find("adapters")) {
        if (!list->is_array()) return fail("World part `network`: `adapters` must be a list.");
        n.adapters.clear();
        for (const Value& a : list->as_array()) {
            CHECK(check_keys(a, "network.adapters", {"name", "up", "ifType", "gateway", "addresses"}));
            SimAdapter adapter;
            // An adapter that omits ifType keeps SimAdapter's default, and the range check makes
            // the later cast to uint32 lossless.
            std::int64_t type = adapter.ifType;
            CHECK(get_text(a, "network.adapters", "name", adapter.name));
            CHECK(get_bool(a, "network.adapters", "up", adapter.up));
            CHECK(get_int(a, "network.adapters", "ifType", type, 0, 0xFFFFFFFF));
            CHECK(get_bool(a, "network.adapters", "gateway", adapter.gateway));
            CHECK(get_texts(a, "network.adapters", "addresses", adapter.addresses));
            adapter.ifType = static_cast<std::uint32_t>(type);
            n.adapters.push_back(std::move(adapter));
        }
    }
    CHECK(get_text(v, "network", "bind", n.bind));
    // The check runs after reading, so it applies to the default too when "bind" is absent.
    if (n.bind != "loopback" && n.bind != "self")
        return fail("World part `network`: `bind` must be \"loopback\" or \"self\".");
    if (const Value* peers = v.find("peers")) {
        if (!peers->is_object()) return fail("World part `network`: `peers` must be an object.");
        n.peers.clear();
        // Each key is the address a connection really arrives from, and each value is the address
        // accepted_peer reports in its place.
        for (const auto& [real, seen] : peers->as_object()) {
            if (!seen.is_string()) return fail("World part `network`: each peer must be a string.");
            n.peers[real] = seen.as_string();
        }
    }
    CHECK(get_texts(v, "network", "portsInUse", n.portsInUse));
    if (const Value* ranges = v.find("reservedPorts")) {
        if (!ranges->is_array()) return fail("World part `network`: `reservedPorts` must be a list.");
        n.reservedPorts.clear();
        for (const Value& r : ranges->as_array()) {
            // A range is exactly two JSON integers, and listen_tcp treats both ends as inclusive:
            // [49152, 49160] refuses port 49160 too.
            if (!r.is_array() || r.as_array().size() != 2 || !r.as_array()[0].is_integer() ||
                !r.as_array()[1].is_integer())
                return fail("World part `network`: each reserved range must be [first, last].");
            n.reservedPorts.emplace_back(static_cast<std::uint32_t>(r.as_array()[0].as_double()),
                                         static_cast<std::uint32_t>(r.as_array()[1].as_double()));
        }
    }
    if (const Value* routes = v.find("connectTo")) {
        if (!routes->is_object()) return fail("World part `network`: `connectTo` must be an object.");
        // Both sides of every route are validated before it is stored. A later key overwrites an
        // equal earlier one.
        for (const auto& [from, to] : routes->as_object()) {
            if (!to.is_string() || !valid_route_target(to.as_string()))
                return fail(fmt::format(
                    "World part `network`: `connectTo` of `{}` must be \"127.0.0.1:<port>\".", from));
            if (!valid_route_source(from))
                return fail(fmt::format(
                    "World part `network`: `connectTo` key `{}` must be \"<host>\" or \"<host>:<port>\".",
                    from));
            n.connectTo[from] = to.as_string();
        }
    }
    // An absent or null value leaves no trust roots. Otherwise only the presence of a certificate
    // header is checked, not the certificate itself.
    if (const Value* roots = v.find("trustRoots"); roots && !roots->is_null()) {
        if (!roots->is_string() || roots->as_string().find("-----BEGIN CERTIFICATE-----") == std::string::npos)
            return fail("World part `network`: `trustRoots` must be PEM certificates.");
        n.trustRoots = roots->as_string();
    }
    d = std::move(n);
    return {};
}

Status read_firewall(NetworkDesk& d, const Value& v) {
    CHECK(check_keys(v, "firewall", {"privateEnabled", "rules"}));
    // When privateEnabled is absent it is true, and when rules is absent the list becomes empty.
    bool enabled = true;
    CHECK(get_bool(v, "firewall", "privateEnabled", enabled));
    std::vector<SimFirewallRule> rules;
    if (const Value* list = v.find("rules")) {
        if (!list->is_array()) return fail("World part `firewall`: `rules` must be a list.");
        rules.clear();
        for (const Value& r : list->as_array()) {
            CHECK(check_keys(r, "firewall.rules", {"name", "enabled", "direction", "action", "protocol",
                                                   "localPorts", "profiles", "remoteAddresses", "program"}));
            SimFirewallRule rule;
            CHECK(get_text(r, "firewall.rules", "name", rule.name));
            CHECK(get_bool(r, "firewall.rules", "enabled", rule.enabled));
            CHECK(get_text(r, "firewall.rules", "direction", rule.direction));
            CHECK(get_text(r, "firewall.rules", "action", rule.action));
            CHECK(get_text(r, "firewall.rules", "protocol", rule.protocol));
            CHECK(get_text(r, "firewall.rules", "localPorts", rule.localPorts));
            CHECK(get_text(r, "firewall.rules", "profiles", rule.profiles));
            CHECK(get_text(r, "firewall.rules", "remoteAddresses", rule.remoteAddresses));
            CHECK(get_text(r, "firewall.rules", "program", rule.program));
            rules.push_back(std::move(rule));
        }
    }
    d.privateEnabled = enabled;
    d.rules = std::move(rules);
    return {};
}

Status read_elevation(NetworkDesk& d, const Value& v) {
    CHECK(check_keys(v, "elevation", {"answer", "exitCode", "runMs"}));
    std::string answer = "accept";
    CHECK(get_text(v, "elevation", "answer", answer));
    // answer starts as "accept" and must end as one of the three accepted values.
    if (answer != "accept" && answer != "decline" && answer != "noProcess")
        return fail("World part `elevation`: `answer` must be \"accept\", \"decline\" or \"noProcess\".");
    std::optional<std::uint32_t> code;
    // Both an absent and a null exitCode leave no code.
    if (const Value* c = v.find("exitCode")) {
        if (c->is_null()) {
            code.reset();
        } else {
            std::int64_t value = 0;
            CHECK(get_int(v, "elevation", "exitCode", value, 0, 0xFFFFFFFF));
            code = static_cast<std::uint32_t>(value);
        }
    }
    std::int64_t run = 0;
    // The bound keeps runMs times 1,000,000 within int64 range.
    CHECK(get_int(v, "elevation", "runMs", run, 0, INT64_MAX / 1000000));
    d.answer = answer;
    d.exitCode = code;
    d.runMs = run;
    return {};
}

// The nine keys match those read_firewall accepts, so a written rule reads back unchanged.
// network_part_json and firewall_record_json both use it.
Value rule_json(const SimFirewallRule& r) {
    return json::Object{{"name", Value(r.name)},
                        {"enabled", Value(r.enabled)},
                        {"direction", Value(r.direction)},
                        {"action", Value(r.action)},
                        {"protocol", Value(r.protocol)},
                        {"localPorts", Value(r.localPorts)},
                        {"profiles", Value(r.profiles)},
                        {"remoteAddresses", Value(r.remoteAddresses)},
                        {"program", Value(r.program)}};
}

}  // namespace

bool is_network_part(std::string_view key) {
    return key == "network" || key == "firewall" || key == "elevation";
}

Status read_network_part(NetworkDesk& desk, std::string_view key, const Value& part) {
    // A null part is accepted and changes nothing.
    if (part.is_null()) return {};
    if (key == "network") return read_network(desk, part);
    if (key == "firewall") return read_firewall(desk, part);
    if (key == "elevation") return read_elevation(desk, part);
    return fail(fmt::format("`{}` is not a network part", key));
}

Value network_part_json(const NetworkDesk& d, std::string_view key) {
    if (key == "network") {
        json::Array adapters;
        for (const SimAdapter& a : d.adapters) {
            json::Array addresses;
            for (const std::string& s : a.addresses)
                addresses.push_back(Value(s));
            adapters.push_back(json::Object{{"name", Value(a.name)},
                                            {"up", Value(a.up)},
                                            {"ifType", Value(static_cast<std::int64_t>(a.ifType))},
                                            {"gateway", Value(a.gateway)},
                                            {"addresses", Value(std::move(addresses))}});
        }
        json::Object peers;
        for (const auto& [real, seen] : d.peers)
            peers.emplace_back(real, Value(seen));
        json::Object routes;
        for (const auto& [from, to] : d.connectTo)
            routes.emplace_back(from, Value(to));
        json::Array in_use, reserved;
        for (const std::string& p : d.portsInUse)
            in_use.push_back(Value(p));
        for (const auto& [first, last] : d.reservedPorts)
            reserved.push_back(json::Array{Value(static_cast<std::int64_t>(first)), Value(static_cast<std::int64_t>(last))});
        return json::Object{{"adapters", Value(std::move(adapters))},
                            {"bind", Value(d.bind)},
                            {"peers", Value(std::move(peers))},
                            {"portsInUse", Value(std::move(in_use))},
                            {"reservedPorts", Value(std::move(reserved))},
                            {"connectTo", Value(std::move(routes))},
                            {"trustRoots", d.trustRoots ? Value(*d.trustRoots) : Value()}};
    }
    if (key == "firewall") {
        json::Array rules;
        for (const SimFirewallRule& r : d.rules)
            rules.push_back(rule_json(r));
        return json::Object{{"privateEnabled", Value(d.privateEnabled)}, {"rules", Value(std::move(rules))}};
    }
    // Any key other than "network" and "firewall" yields the elevation part, so callers pick keys
    // with is_network_part.
    return json::Object{{"answer", Value(d.answer)},
                        {"exitCode", d.exitCode ? Value(static_cast<std::int64_t>(*d.exitCode)) : Value()},
                        {"runMs", Value(d.runMs)}};
}

Value network_record_json(const NetworkDesk& d) {
    json::Array listeners, attempts;
    // Listeners appear in the order they were bound, and bind attempts include both refusals and
    // successes, in the order they were tried.
    for (const SimListener& l : d.listeners)
        listeners.push_back(json::Object{{"address", Value(l.address)},
                                         {"scope", Value(static_cast<std::int64_t>(l.scope))},
                                         {"port", Value(static_cast<std::int64_t>(l.port))},
                                         {"real", Value(l.real)}});
    for (const SimBindAttempt& a : d.bindAttempts)
        attempts.push_back(json::Object{{"address", Value(a.address)},
                                        {"port", Value(static_cast<std::int64_t>(a.port))},
                                        {"result", Value(static_cast<std::int64_t>(a.result))}});
    return json::Object{{"listeners", Value(std::move(listeners))}, {"bindAttempts", Value(std::move(attempts))}};
}

Value firewall_record_json(const NetworkDesk& d) {
    json::Array rules, starts;
    for (const SimFirewallRule& r : d.rules)
        rules.push_back(rule_json(r));
    for (const SimElevatedStart& s : d.elevatedStarts)
        starts.push_back(json::Object{{"verb", Value(s.verb)},
                                      {"file", Value(s.file)},
                                      {"parameters", Value(s.parameters)},
                                      {"show", Value(s.show)}});
    return json::Object{{"rules", Value(std::move(rules))}, {"elevatedStarts", Value(std::move(starts))}};
}

}  // namespace corvane::platform::sim
