// Windows Firewall over COM: CoCreateInstance of NetFwPolicy2 (in-process server) for INetFwPolicy2,
// INetFwPolicy2::get_FirewallEnabled and get_Rules, INetFwRules::Item (the name as a BSTR,
// SysAllocStringLen and SysFreeString), INetFwRule::get_Enabled, and IUnknown::Release. COM is set up on
// the calling thread by its caller.
#include "platform/firewall.h"

#include "platform/win32/win.h"

#include <netfw.h>
#include <oleauto.h>

namespace corvane::platform {
namespace {

// The class and interface ids, spelled out here so that nothing depends on which ones the cross
// compiler's import libraries carry.
constexpr GUID kNetFwPolicy2Class = {0xE2B3C97F, 0x6AE1, 0x41AC, {0x81, 0x7A, 0xF6, 0xF9, 0x21, 0x66, 0xD7, 0xDD}};
constexpr GUID kNetFwPolicy2Interface = {0x98325047, 0xC671, 0x4174, {0x8D, 0x81, 0xDE, 0xFC, 0xD3, 0xF0, 0x31, 0x86}};

template <class T>
T* object_of(std::uint64_t v) {
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(v));
}

std::uint64_t value_of(void* p) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace

std::int32_t create_firewall_policy(FirewallPolicy& out) {
    out = 0;
    void* policy = nullptr;
    const HRESULT hr =
        ::CoCreateInstance(kNetFwPolicy2Class, nullptr, CLSCTX_INPROC_SERVER, kNetFwPolicy2Interface, &policy);
    if (FAILED(hr)) return hr;
    if (!policy) return E_POINTER;
    out = value_of(policy);
    return hr;
}

std::int32_t firewall_enabled(FirewallPolicy policy, std::int32_t profile, bool& enabled) {
    if (!policy) return E_POINTER;
    VARIANT_BOOL on = VARIANT_FALSE;
    const HRESULT hr =
        object_of<INetFwPolicy2>(policy)->get_FirewallEnabled(static_cast<NET_FW_PROFILE_TYPE2>(profile), &on);
    if (SUCCEEDED(hr)) enabled = on != VARIANT_FALSE;
    return hr;
}

std::int32_t firewall_rules(FirewallPolicy policy, FirewallRules& out) {
    out = 0;
    if (!policy) return E_POINTER;
    INetFwRules* rules = nullptr;
    const HRESULT hr = object_of<INetFwPolicy2>(policy)->get_Rules(&rules);
    if (FAILED(hr)) return hr;
    if (!rules) return E_POINTER;
    out = value_of(rules);
    return hr;
}

std::int32_t firewall_rule_item(FirewallRules rules, std::string_view name, FirewallRule& out) {
    out = 0;
    if (!rules) return E_POINTER;
    const std::wstring wide = win32::wide(name);
    BSTR text = ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!text) return E_OUTOFMEMORY;
    INetFwRule* rule = nullptr;
    const HRESULT hr = object_of<INetFwRules>(rules)->Item(text, &rule);
    ::SysFreeString(text);
    if (FAILED(hr)) return hr;
    if (!rule) return E_POINTER;
    out = value_of(rule);
    return hr;
}

std::int32_t firewall_rule_enabled(FirewallRule rule, bool& enabled) {
    if (!rule) return E_POINTER;
    VARIANT_BOOL on = VARIANT_FALSE;
    const HRESULT hr = object_of<INetFwRule>(rule)->get_Enabled(&on);
    if (SUCCEEDED(hr)) enabled = on != VARIANT_FALSE;
    return hr;
}

void release_firewall_object(std::uint64_t object) {
    if (object) object_of<IUnknown>(object)->Release();
}

}  // namespace corvane::platform
