// The WLAN API as far as reading the networks this computer is connected to: a client handle, the list
// of wireless interfaces, the current connection of one interface, and the memory the API hands out
// (which the caller frees with wlan_free_memory).
#pragma once

#include <cstdint>

namespace corvane::platform {

inline constexpr std::uint32_t error_success = 0;
inline constexpr std::uint32_t error_access_denied = 5;

inline constexpr std::uint32_t wlan_client_version_2 = 2;
// WLAN_INTERFACE_STATE.
inline constexpr std::uint32_t wlan_interface_state_connected = 1;
// WLAN_INTF_OPCODE.
inline constexpr std::uint32_t wlan_intf_opcode_current_connection = 7;
inline constexpr std::uint32_t dot11_ssid_max_length = 32;

using WlanHandle = std::uint64_t;

struct Guid {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};
};

// WLAN_INTERFACE_INFO.
struct WlanInterfaceInfo {
    Guid InterfaceGuid;
    char16_t strInterfaceDescription[256] = {};
    std::uint32_t isState = 0;
};

// WLAN_INTERFACE_INFO_LIST: `dwNumberOfItems` entries follow the header.
struct WlanInterfaceInfoList {
    std::uint32_t dwNumberOfItems = 0;
    std::uint32_t dwIndex = 0;
    WlanInterfaceInfo InterfaceInfo[1];
};

// Entry `i` of a list the API handed out (the entries follow the header in one block).
inline const WlanInterfaceInfo* wlan_interface_at(const WlanInterfaceInfoList* list, std::uint32_t i) {
    return &list->InterfaceInfo[0] + i;
}

// DOT11_SSID: `uSSIDLength` should not exceed 32, but the field is the driver's to fill.
struct Dot11Ssid {
    std::uint32_t uSSIDLength = 0;
    std::uint8_t ucSSID[dot11_ssid_max_length] = {};
};

// WLAN_ASSOCIATION_ATTRIBUTES.
struct WlanAssociationAttributes {
    Dot11Ssid dot11Ssid;
    std::uint32_t dot11BssType = 0;
    std::uint8_t dot11Bssid[6] = {};
    std::uint32_t dot11PhyType = 0;
    std::uint32_t uDot11PhyIndex = 0;
    std::uint32_t wlanSignalQuality = 0;
    std::uint32_t ulRxRate = 0;
    std::uint32_t ulTxRate = 0;
};

// WLAN_SECURITY_ATTRIBUTES.
struct WlanSecurityAttributes {
    std::int32_t bSecurityEnabled = 0;
    std::int32_t bOneXEnabled = 0;
    std::uint32_t dot11AuthAlgorithm = 0;
    std::uint32_t dot11CipherAlgorithm = 0;
};

// WLAN_CONNECTION_ATTRIBUTES.
struct WlanConnectionAttributes {
    std::uint32_t isState = 0;
    std::uint32_t wlanConnectionMode = 0;
    char16_t strProfileName[256] = {};
    WlanAssociationAttributes wlanAssociationAttributes;
    WlanSecurityAttributes wlanSecurityAttributes;
};

// WlanOpenHandle: ERROR_SUCCESS or a Windows error code.
std::uint32_t wlan_open_handle(std::uint32_t client_version, std::uint32_t* negotiated_version, WlanHandle* handle);
std::uint32_t wlan_close_handle(WlanHandle handle);
// WlanEnumInterfaces: on success `list` points to memory of the API (null when there is no list).
std::uint32_t wlan_enum_interfaces(WlanHandle handle, WlanInterfaceInfoList** list);
// WlanQueryInterface: on success `data` points to `data_size` bytes of memory of the API (null: none).
std::uint32_t wlan_query_interface(WlanHandle handle, const Guid& interface_guid, std::uint32_t opcode,
                                   std::uint32_t* data_size, void** data, std::uint32_t* value_type);
// WlanFreeMemory.
void wlan_free_memory(void* memory);

}  // namespace corvane::platform
