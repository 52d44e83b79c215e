// The WLAN API: WlanOpenHandle, WlanCloseHandle, WlanEnumInterfaces, WlanQueryInterface and
// WlanFreeMemory of wlanapi.dll, looked up at first use (LoadLibraryExW from the system folder,
// GetProcAddress): Windows editions without the wireless service have no such DLL, and the program must
// start there too. Without it every call fails with the loader's error (ERROR_MOD_NOT_FOUND), as a
// machine without Wi-Fi is read as "unavailable". The seam's records have the layout of the API's, so
// the API's memory is handed out as it is and freed by WlanFreeMemory.
#include "platform/wlan.h"

#include "platform/win32/win.h"

#include <wlanapi.h>

#include <cstddef>
#include <cstring>

namespace corvane::platform {
namespace {

// The API's memory is handed to callers as the seam's records. These asserts stop the build when
// the sizes or the offsets read through the seam differ.
static_assert(sizeof(Guid) == sizeof(GUID));
static_assert(sizeof(WlanInterfaceInfo) == sizeof(WLAN_INTERFACE_INFO));
static_assert(offsetof(WlanInterfaceInfo, isState) == offsetof(WLAN_INTERFACE_INFO, isState));
static_assert(offsetof(WlanInterfaceInfoList, InterfaceInfo) == offsetof(WLAN_INTERFACE_INFO_LIST, InterfaceInfo));
static_assert(sizeof(WlanConnectionAttributes) == sizeof(WLAN_CONNECTION_ATTRIBUTES));
static_assert(offsetof(WlanConnectionAttributes, wlanAssociationAttributes) ==
              offsetof(WLAN_CONNECTION_ATTRIBUTES, wlanAssociationAttributes));
static_assert(offsetof(WlanAssociationAttributes, dot11PhyType) == offsetof(WLAN_ASSOCIATION_ATTRIBUTES, dot11PhyType));
static_assert(offsetof(WlanConnectionAttributes, wlanSecurityAttributes) ==
              offsetof(WLAN_CONNECTION_ATTRIBUTES, wlanSecurityAttributes));

// The looked-up entry points. A nonzero `load_error` means no pointer may be called; each call
// checks only this field.
struct WlanCalls {
    DWORD load_error = 0;
    decltype(&::WlanOpenHandle) open = nullptr;
    decltype(&::WlanCloseHandle) close = nullptr;
    decltype(&::WlanEnumInterfaces) enumerate = nullptr;
    decltype(&::WlanQueryInterface) query = nullptr;
    decltype(&::WlanFreeMemory) free = nullptr;
};

// Casts through void* to the exact function-pointer type; the pointer is null when the DLL does
// not export the name.
template <class F>
void find(HMODULE dll, const char* name, F& out) {
    out = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(dll, name)));
}

// The static is initialized once and the language makes that thread-safe. The DLL is never freed,
// so the pointers stay valid for the life of the process. Only the system folder is searched.
const WlanCalls& wlan() {
    static const WlanCalls calls = [] {
        WlanCalls c;
        HMODULE dll = ::LoadLibraryExW(L"wlanapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!dll) {
            c.load_error = ::GetLastError();
            // A failed load that leaves no code still has to read as a failure, because 0 would
            // mean the calls are ready.
            if (c.load_error == 0) c.load_error = ERROR_MOD_NOT_FOUND;
            return c;
        }
        find(dll, "WlanOpenHandle", c.open);
        find(dll, "WlanCloseHandle", c.close);
        find(dll, "WlanEnumInterfaces", c.enumerate);
        find(dll, "WlanQueryInterface", c.query);
        find(dll, "WlanFreeMemory", c.free);
        // One missing entry point disables every call, so the callers need to check nothing but
        // `load_error`.
        if (!c.open || !c.close || !c.enumerate || !c.query || !c.free) c.load_error = ERROR_PROC_NOT_FOUND;
        return c;
    }();
    return calls;
}

HANDLE handle_of(WlanHandle h) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(h));
}

}  // namespace

// `*handle` is cleared first, so the caller sees 0 on any failure, including a missing DLL. The
// negotiated version and the handle are written only on success; both pointers are optional.
std::uint32_t wlan_open_handle(std::uint32_t client_version, std::uint32_t* negotiated_version, WlanHandle* handle) {
    if (handle) *handle = 0;
    const WlanCalls& w = wlan();
    if (w.load_error) return w.load_error;
    DWORD negotiated = 0;
    HANDLE opened = nullptr;
    const DWORD rc = w.open(client_version, nullptr, &negotiated, &opened);
    if (rc != ERROR_SUCCESS) return rc;
    if (negotiated_version) *negotiated_version = negotiated;
    if (handle) *handle = static_cast<WlanHandle>(reinterpret_cast<std::uintptr_t>(opened));
    return ERROR_SUCCESS;
}

std::uint32_t wlan_close_handle(WlanHandle handle) {
    const WlanCalls& w = wlan();
    if (w.load_error) return w.load_error;
    // handle_of undoes the conversion that wlan_open_handle made of the API's HANDLE.
    return w.close(handle_of(handle), nullptr);
}

// With a null `list`, the API's list is freed at once so nothing leaks. Otherwise the caller owns
// it and frees it with wlan_free_memory.
std::uint32_t wlan_enum_interfaces(WlanHandle handle, WlanInterfaceInfoList** list) {
    if (list) *list = nullptr;
    const WlanCalls& w = wlan();
    if (w.load_error) return w.load_error;
    PWLAN_INTERFACE_INFO_LIST raw = nullptr;
    const DWORD rc = w.enumerate(handle_of(handle), nullptr, &raw);
    if (rc != ERROR_SUCCESS) return rc;
    if (list)
        *list = reinterpret_cast<WlanInterfaceInfoList*>(raw);
    else if (raw)
        w.free(raw);
    return ERROR_SUCCESS;
}

// The seam's Guid is copied byte by byte into a GUID, which works because the sizes are asserted
// equal. The returned data follows the same ownership rule as wlan_enum_interfaces.
std::uint32_t wlan_query_interface(WlanHandle handle, const Guid& interface_guid, std::uint32_t opcode,
                                   std::uint32_t* data_size, void** data, std::uint32_t* value_type) {
    if (data) *data = nullptr;
    const WlanCalls& w = wlan();
    if (w.load_error) return w.load_error;
    GUID guid;
    static_assert(sizeof guid == sizeof interface_guid);
    std::memcpy(&guid, &interface_guid, sizeof guid);
    DWORD size = 0;
    PVOID raw = nullptr;
    // Starts as the invalid type; it is passed on only when the query succeeds.
    WLAN_OPCODE_VALUE_TYPE type = wlan_opcode_value_type_invalid;
    const DWORD rc =
        w.query(handle_of(handle), &guid, static_cast<WLAN_INTF_OPCODE>(opcode), nullptr, &size, &raw, &type);
    if (rc != ERROR_SUCCESS) return rc;
    if (data_size) *data_size = size;
    if (value_type) *value_type = static_cast<std::uint32_t>(type);
    if (data)
        *data = raw;
    else if (raw)
        w.free(raw);
    return ERROR_SUCCESS;
}

// Does nothing when the DLL is missing or `memory` is null, so any pointer the calls above gave
// out can be passed back without a check.
void wlan_free_memory(void* memory) {
    const WlanCalls& w = wlan();
    if (!w.load_error && memory) w.free(memory);
}

}  // namespace corvane::platform
