// The Monitor Configuration API of dxva2.dll: GetNumberOfPhysicalMonitorsFromHMONITOR,
// GetPhysicalMonitorsFromHMONITOR, DestroyPhysicalMonitors, GetMonitorBrightness, SetMonitorBrightness,
// GetVCPFeatureAndVCPFeatureReply, SetVCPFeature, GetCapabilitiesStringLength and
// CapabilitiesRequestAndCapabilitiesReply. Each is one call as it is: the caching of handles, the
// serialising of exchanges and every retry belong to the callers. A failure leaves its code for
// GetLastError (an ERROR_GRAPHICS_DDCCI_* code when the monitor does not answer).
#include "platform/monitor_config.h"

#include "platform/win32/win.h"

#include <highlevelmonitorconfigurationapi.h>
#include <physicalmonitorenumerationapi.h>

#include <algorithm>
#include <vector>

// The low-level calls of dxva2.dll, which the cross compiler's headers do not declare. MC_VCP_CODE_TYPE
// is a 32-bit enumeration.
extern "C" {
// These are resolved through dxva2's import library. Each wrapper below passes its arguments
// through unchanged, so these parameter types must match the exports exactly.
__declspec(dllimport) BOOL WINAPI GetVCPFeatureAndVCPFeatureReply(HANDLE monitor, BYTE vcp_code, DWORD* code_type,
                                                                  DWORD* current, DWORD* maximum);
__declspec(dllimport) BOOL WINAPI SetVCPFeature(HANDLE monitor, BYTE vcp_code, DWORD value);
__declspec(dllimport) BOOL WINAPI GetCapabilitiesStringLength(HANDLE monitor, DWORD* length);
__declspec(dllimport) BOOL WINAPI CapabilitiesRequestAndCapabilitiesReply(HANDLE monitor, LPSTR text, DWORD length);
}

namespace corvane::platform {
namespace {

// Handles travel through the portable API as the bits of the pointer held in an unsigned integer;
// this cast and handle_value only reinterpret those bits, so a round trip gives back the same
// handle.
HMONITOR monitor_of(Hmonitor m) {
    return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(m));
}

HANDLE handle_of(PhysicalMonitorHandle h) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(h));
}

PhysicalMonitorHandle handle_value(HANDLE h) {
    return static_cast<PhysicalMonitorHandle>(reinterpret_cast<std::uintptr_t>(h));
}

}  // namespace

// `count` is written only on success, so on failure the caller's value stays as it was and
// GetLastError holds the reason.
bool get_number_of_physical_monitors_from_hmonitor(Hmonitor monitor, std::uint32_t& count) {
    DWORD n = 0;
    if (!::GetNumberOfPhysicalMonitorsFromHMONITOR(monitor_of(monitor), &n)) return false;
    count = n;
    return true;
}

// The span's size is the number of monitors asked for, normally the count from
// get_number_of_physical_monitors_from_hmonitor. An empty span is refused before any call, with
// ERROR_INVALID_PARAMETER left for GetLastError in the same way as the API's own failures.
bool get_physical_monitors_from_hmonitor(Hmonitor monitor, std::span<PhysicalMonitor> monitors) {
    if (monitors.empty()) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The native records are filled in a temporary array and then translated, so PhysicalMonitor
    // need not share the layout of PHYSICAL_MONITOR; the caller's span is touched only once the
    // call has succeeded.
    std::vector<PHYSICAL_MONITOR> found(monitors.size());
    if (!::GetPhysicalMonitorsFromHMONITOR(monitor_of(monitor), static_cast<DWORD>(found.size()), found.data()))
        return false;
    for (std::size_t i = 0; i < found.size(); ++i) {
        PhysicalMonitor& out = monitors[i];
        // The reset zeroes the description, which is what leaves the copy terminated. For example,
        // a 200-unit text copies indices 0 to 126 and index 127 stays NUL.
        out = PhysicalMonitor{};
        out.hPhysicalMonitor = handle_value(found[i].hPhysicalMonitor);
        const auto& text = found[i].szPhysicalMonitorDescription;
        // Both hold 128 UTF-16 units; the last stays a NUL whatever the driver wrote.
        for (std::size_t k = 0; k + 1 < out.szPhysicalMonitorDescription.size() && text[k] != L'\0'; ++k)
            out.szPhysicalMonitorDescription[k] = static_cast<char16_t>(text[k]);
    }
    return true;
}

// An empty span frees nothing and counts as success without a call. Only the handles are rebuilt,
// because DestroyPhysicalMonitors needs nothing else from the records.
bool destroy_physical_monitors(std::span<const PhysicalMonitor> monitors) {
    if (monitors.empty()) return true;
    std::vector<PHYSICAL_MONITOR> list(monitors.size());
    for (std::size_t i = 0; i < monitors.size(); ++i) list[i].hPhysicalMonitor = handle_of(monitors[i].hPhysicalMonitor);
    return ::DestroyPhysicalMonitors(static_cast<DWORD>(list.size()), list.data()) != FALSE;
}

// All three outputs are written only when the call succeeds.
bool get_monitor_brightness(PhysicalMonitorHandle monitor, std::uint32_t& minimum, std::uint32_t& current,
                            std::uint32_t& maximum) {
    DWORD lo = 0, now = 0, hi = 0;
    if (!::GetMonitorBrightness(handle_of(monitor), &lo, &now, &hi)) return false;
    minimum = lo;
    current = now;
    maximum = hi;
    return true;
}

bool set_monitor_brightness(PhysicalMonitorHandle monitor, std::uint32_t brightness) {
    return ::SetMonitorBrightness(handle_of(monitor), brightness) != FALSE;
}

// A null `code_type` is passed on as null, so a caller that does not want the type can leave it
// out. `current` and `maximum` are written only on success.
bool get_vcp_feature_and_vcp_feature_reply(PhysicalMonitorHandle monitor, std::uint8_t vcp_code,
                                           std::uint32_t* code_type, std::uint32_t& current, std::uint32_t& maximum) {
    DWORD type = 0, now = 0, top = 0;
    if (!::GetVCPFeatureAndVCPFeatureReply(handle_of(monitor), vcp_code, code_type ? &type : nullptr, &now, &top))
        return false;
    if (code_type) *code_type = type;
    current = now;
    maximum = top;
    return true;
}

bool set_vcp_feature(PhysicalMonitorHandle monitor, std::uint8_t vcp_code, std::uint32_t value) {
    return ::SetVCPFeature(handle_of(monitor), vcp_code, value) != FALSE;
}

// The length reported here is what the caller uses to size the buffer for
// capabilities_request_and_capabilities_reply.
bool get_capabilities_string_length(PhysicalMonitorHandle monitor, std::uint32_t& length) {
    DWORD n = 0;
    if (!::GetCapabilitiesStringLength(handle_of(monitor), &n)) return false;
    length = n;
    return true;
}

// An empty buffer is refused as in get_physical_monitors_from_hmonitor, with
// ERROR_INVALID_PARAMETER set for GetLastError; otherwise the whole span is offered to the reply.
bool capabilities_request_and_capabilities_reply(PhysicalMonitorHandle monitor, std::span<char> buffer) {
    if (buffer.empty()) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return ::CapabilitiesRequestAndCapabilitiesReply(handle_of(monitor), buffer.data(),
                                                     static_cast<DWORD>(buffer.size())) != FALSE;
}

}  // namespace corvane::platform
