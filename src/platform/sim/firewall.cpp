// The simulated Windows Firewall: the world's "firewall" part read through the policy object's calls.
#include "platform/firewall.h"

#include <map>
#include <string>

#include "platform/sim/desk_geometry.h"
#include "platform/monitors.h"  // e_fail
#include "platform/sim/world.h"

namespace corvane::platform {

namespace {

// What INetFwRules::Item answers for a name it does not hold (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)).
constexpr std::int32_t e_not_found = static_cast<std::int32_t>(0x80070002);
// Stand for the policy and the rules collection; each call compares its argument with them and
// fails with e_fail otherwise.
constexpr std::uint64_t kPolicy = 0xF1000001;
constexpr std::uint64_t kRules = 0xF1000002;

// Rule objects handed out, by pointer; each names its rule. Under the world's lock.
std::map<std::uint64_t, std::string>& rule_objects() {
    // Holds each rule object's name rather than a copy of the rule, so later calls see netsh's
    // changes and fail once the rule is deleted.
    static std::map<std::uint64_t, std::string> objects;
    return objects;
}
// Advanced under the world's lock; every Item call gets a new id, even for the same name.
std::uint64_t next_rule = 0xF2000001;

std::int32_t fault(std::string_view op) {
    auto code = sim::take_fault(sim::desk(), op, "", {});
    // A fault whose code is 0 becomes e_fail, so a taken fault always fails; no fault gives 0.
    return code ? (*code == 0 ? e_fail : *code) : 0;
}

}  // namespace

std::int32_t create_firewall_policy(FirewallPolicy& out) {
    auto lock = sim::lock_world();
    out = 0;
    if (auto code = fault("firewallPolicy")) return code;
    out = kPolicy;
    return 0;
}

std::int32_t firewall_enabled(FirewallPolicy policy, std::int32_t profile, bool& enabled) {
    auto lock = sim::lock_world();
    if (policy != kPolicy) return e_fail;
    if (auto code = fault("firewallEnabled")) return code;
    // Only the private profile reads the world's setting; every other profile reports enabled.
    enabled = profile == net_fw_profile2_private ? sim::world().network.privateEnabled : true;
    return 0;
}

std::int32_t firewall_rules(FirewallPolicy policy, FirewallRules& out) {
    auto lock = sim::lock_world();
    out = 0;
    if (policy != kPolicy) return e_fail;
    if (auto code = fault("firewallRules")) return code;
    out = kRules;
    return 0;
}

std::int32_t firewall_rule_item(FirewallRules rules, std::string_view name, FirewallRule& out) {
    auto lock = sim::lock_world();
    out = 0;
    if (rules != kRules) return e_fail;
    // Item draws no fault; when netsh added several rules of one name, the first wins.
    for (const sim::SimFirewallRule& r : sim::world().network.rules) {
        if (r.name != name) continue;
        out = next_rule++;
        rule_objects()[out] = r.name;
        return 0;
    }
    return e_not_found;
}

std::int32_t firewall_rule_enabled(FirewallRule rule, bool& enabled) {
    auto lock = sim::lock_world();
    auto it = rule_objects().find(rule);
    if (it == rule_objects().end()) return e_fail;
    if (auto code = fault("firewallRuleEnabled")) return code;
    for (const sim::SimFirewallRule& r : sim::world().network.rules)
        if (r.name == it->second) {
            enabled = r.enabled;
            return 0;
        }
    return e_fail;  // the rule went away meanwhile
}

void release_firewall_object(std::uint64_t object) {
    auto lock = sim::lock_world();
    // Unknown or already released ids are ignored.
    rule_objects().erase(object);
}

}  // namespace corvane::platform
