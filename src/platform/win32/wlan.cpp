// The WLAN API (WlanOpenHandle, WlanEnumInterfaces, WlanQueryInterface).
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
#include "platform/wlan.h"

#include "platform/win32/win.h"

namespace corvane::platform {

std::uint32_t wlan_open_handle(std::uint32_t, std::uint32_t*, WlanHandle* handle) {
    if (handle) *handle = 0;
    return win32::kNotImplemented;
}
std::uint32_t wlan_close_handle(WlanHandle) { return win32::kNotImplemented; }
std::uint32_t wlan_enum_interfaces(WlanHandle, WlanInterfaceInfoList** list) {
    if (list) *list = nullptr;
    return win32::kNotImplemented;
}
std::uint32_t wlan_query_interface(WlanHandle, const Guid&, std::uint32_t, std::uint32_t*, void** data,
                                   std::uint32_t*) {
    if (data) *data = nullptr;
    return win32::kNotImplemented;
}
void wlan_free_memory(void*) {}

}  // namespace corvane::platform
