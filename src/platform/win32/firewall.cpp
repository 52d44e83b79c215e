// The firewall policy over COM (INetFwPolicy2, INetFwRules, INetFwRule).
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
#include "platform/firewall.h"

#include "platform/win32/win.h"

namespace corvane::platform {

std::int32_t create_firewall_policy(FirewallPolicy& out) {
    out = 0;
    return win32::kNotImplementedHresult;
}
std::int32_t firewall_enabled(FirewallPolicy, std::int32_t, bool&) { return win32::kNotImplementedHresult; }
std::int32_t firewall_rules(FirewallPolicy, FirewallRules& out) {
    out = 0;
    return win32::kNotImplementedHresult;
}
std::int32_t firewall_rule_item(FirewallRules, std::string_view, FirewallRule& out) {
    out = 0;
    return win32::kNotImplementedHresult;
}
std::int32_t firewall_rule_enabled(FirewallRule, bool&) { return win32::kNotImplementedHresult; }
void release_firewall_object(std::uint64_t) {}

}  // namespace corvane::platform
