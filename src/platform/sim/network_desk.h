// The simulated desk's network, firewall and elevation, three parts of the world file:
//
//   "network": {"adapters": [{"name": "Wi-Fi", "up": true, "ifType": 71, "gateway": true,
//                             "addresses": ["192.168.0.9", "fe80::9%7"]}],
//               "bind": "loopback" | "self",
//               "peers": {"127.0.1.9": "192.168.0.77"},
//               "portsInUse": ["192.168.0.9:47823"], "reservedPorts": [[50000, 50059]],
//               "connectTo": {"update.example": "127.0.0.1:44301", "api.example:8443": "127.0.0.1:44302"},
//               "trustRoots": "-----BEGIN CERTIFICATE-----..."}
//   "firewall": {"privateEnabled": true, "rules": [{"name", "enabled", "direction", "action", "protocol",
//                "localPorts", "profiles", "remoteAddresses", "program"}]}
//   "elevation": {"answer": "accept" | "decline" | "noProcess", "exitCode": null, "runMs": 0}
//
// Outgoing HTTP: "connectTo" sends connections for a host (any port, or the one given) to a local address
// while the certificate is still checked for the host's name, and "trustRoots" (PEM) replaces the system's
// roots; the shared HTTP client reads both at each request (platform/net_routes.h), so a change applies
// to the next request.
// Binding: with "loopback" (the default) each simulated address is served on a loopback alias of its own
// (127.x.y.z, unique per world), so tests need no network; with "self" the address itself is bound (in a
// network namespace a test made). A connection's peer is what "peers" makes of its real source, else the
// source. A bind acts as Windows' without address reuse: a port in "portsInUse" or held by a live
// listener fails with 10048, one in "reservedPorts" with 10013; a port in TIME_WAIT is no obstacle.
// The elevated netsh takes the firewall's "add rule" and "delete rule" forms and changes the rules; any
// other command line exits with 1. Faults (the desk's "deskFaults"): getAdaptersAddresses, bind, accept,
// firewallPolicy, firewallEnabled, firewallRules, firewallRuleEnabled, systemDirectory, shellExecuteEx,
// randomBytes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "platform/clock.h"
#include "result.h"

namespace corvane::platform::sim {

struct SimAdapter {
    std::string name;
    bool up = true;
    std::uint32_t ifType = 71;  // IF_TYPE_IEEE80211
    bool gateway = false;
    std::vector<std::string> addresses;  // "192.168.0.9", "fe80::9%7" (scope after "%")
};

struct SimFirewallRule {
    std::string name;
    bool enabled = true;
    std::string direction = "in";
    std::string action = "allow";
    std::string protocol = "TCP";
    std::string localPorts;
    std::string profiles;
    std::string remoteAddresses;
    std::string program;
};

// One elevated start as the shell received it.
struct SimElevatedStart {
    std::string verb;
    std::string file;
    std::string parameters;
    std::int32_t show = 0;
};

// One listening socket of this program: the simulated address and the real one serving it.
struct SimListener {
    std::string address;
    std::uint32_t scope = 0;
    std::uint16_t port = 0;
    std::string real;  // "127.0.100.1:47823"
    std::int64_t handle = -1;
};

struct SimBindAttempt {
    std::string address;
    std::uint16_t port = 0;
    std::uint32_t result = 0;  // 0 or the socket error
};

struct SimProcessRun {
    MonoTime end{};
    std::uint32_t exitCode = 0;
};

struct NetworkDesk {
    std::vector<SimAdapter> adapters;
    std::string bind = "loopback";
    std::map<std::string, std::string> peers;
    std::vector<std::string> portsInUse;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reservedPorts;
    std::map<std::string, std::string> connectTo;  // "host" or "host:port" -> "127.0.0.1:port"
    std::optional<std::string> trustRoots;          // PEM

    bool privateEnabled = true;
    std::vector<SimFirewallRule> rules;

    std::string answer = "accept";
    std::optional<std::uint32_t> exitCode;
    std::int64_t runMs = 0;

    // Run-time record, not in the world file.
    std::vector<SimElevatedStart> elevatedStarts;
    std::vector<SimListener> listeners;
    std::vector<SimBindAttempt> bindAttempts;
    std::map<std::string, std::string> aliases;  // simulated address -> loopback alias
    std::map<std::uint64_t, SimProcessRun> processes;
    std::uint64_t nextProcess = 0x50001;
};

// Reads one of the parts "network", "firewall" and "elevation" into the desk, keeping its record.
[[nodiscard]] Status read_network_part(NetworkDesk& desk, std::string_view key, const json::Value& part);
json::Value network_part_json(const NetworkDesk& desk, std::string_view key);
bool is_network_part(std::string_view key);

// The control routes' views: listeners and bind attempts; rules and elevated starts.
json::Value network_record_json(const NetworkDesk& desk);
json::Value firewall_record_json(const NetworkDesk& desk);

}  // namespace corvane::platform::sim

namespace corvane::platform::sim {
// network_record_json of the world's desk, with listeners whose socket closed left out (sim/network.cpp).
json::Value live_network_record();
}  // namespace corvane::platform::sim

namespace corvane::platform::sim {
// GET /network (listeners: address, scope, port, real host:port; bind attempts) and GET /firewall (rules;
// elevated starts: verb, file, parameters, show) on the control endpoint.
void register_network_control_routes();
}  // namespace corvane::platform::sim
