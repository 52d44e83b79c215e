// Windows Firewall as the NetFwPolicy2 COM object shows it (INetFwPolicy2, INetFwRules, INetFwRule), for
// reading whether a rule exists; COM is set up on the calling thread first (co_initialize_ex). Results are
// HRESULTs.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::platform {

inline constexpr std::int32_t net_fw_profile2_private = 2;

// Interface pointers; 0 is none.
using FirewallPolicy = std::uint64_t;
using FirewallRules = std::uint64_t;
using FirewallRule = std::uint64_t;

// CoCreateInstance of NetFwPolicy2 (in-process server) for INetFwPolicy2.
[[nodiscard]] std::int32_t create_firewall_policy(FirewallPolicy& out);
// INetFwPolicy2::get_FirewallEnabled for a profile type.
[[nodiscard]] std::int32_t firewall_enabled(FirewallPolicy policy, std::int32_t profile, bool& enabled);
// INetFwPolicy2::get_Rules.
[[nodiscard]] std::int32_t firewall_rules(FirewallPolicy policy, FirewallRules& out);
// INetFwRules::Item: the rule with exactly this name; fails when there is none.
[[nodiscard]] std::int32_t firewall_rule_item(FirewallRules rules, std::string_view name, FirewallRule& out);
// INetFwRule::get_Enabled.
[[nodiscard]] std::int32_t firewall_rule_enabled(FirewallRule rule, bool& enabled);
// IUnknown::Release of any of the three.
void release_firewall_object(std::uint64_t object);

}  // namespace corvane::platform
