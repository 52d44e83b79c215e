// The system facts of the simulated desk that the condition rules read: the power source, the wireless
// interfaces with their connections, and the user's time zone as an offset of the wall clock (the host's
// own zone never counts). World part "system", changeable while the world runs; a change of the power
// source is broadcast to the top-level windows as Windows does (WM_POWERBROADCAST,
// PBT_APMPOWERSTATUSCHANGE):
//
//   "system": {"acLine": 1, "batteryPercent": 80, "utcOffsetMinutes": 60,
//              "wlan": [{"description": "Wi-Fi", "state": 1, "ssid": "Home"},
//                       {"description": "USB Wi-Fi", "state": 1, "ssidHex": "ff48", "ssidLength": 40,
//                        "dataSize": 16}]}
//
// acLine: 0 battery, 1 mains, 255 unknown. "lastInputMs": the uptime of the last input; "notificationState":
// a QUERY_USER_NOTIFICATION_STATE value; "webview2": the runtime's version, "" when none is installed
// (faults "getLastInputInfo", "shQueryUserNotificationState",
// "getAvailableCoreWebView2BrowserVersionString"). A wireless interface: `state` (1 connected), the SSID as text
// or as bytes (`ssidHex`), `ssidLength` the length the driver reports (default: the SSID's bytes), and
// `dataSize` the size of the connection record handed out (default: the whole record).
// Failures come from the desk's faults: "getSystemPowerStatus", "wlanOpenHandle", "wlanEnumInterfaces",
// "wlanQueryInterface" (target: the interface's description), each with its Windows error code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "result.h"

namespace corvane::platform::sim {

struct SimWlanInterface {
    std::string description;
    std::uint32_t state = 1;
    std::vector<std::uint8_t> ssid;
    std::optional<std::uint32_t> ssidLength;
    std::optional<std::uint32_t> dataSize;
    bool operator==(const SimWlanInterface&) const = default;
};

// One call of these facts as tests observe it: the operation and whether it succeeded.
struct SystemRead {
    std::string op;  // "getSystemPowerStatus", "getLocalTime", "wlanOpenHandle", ...
    bool ok = true;
    bool operator==(const SystemRead&) const = default;
};

struct SystemStatus {
    std::uint8_t acLine = 1;
    std::uint8_t batteryPercent = 255;
    std::int32_t utcOffsetMinutes = 0;
    std::vector<SimWlanInterface> wlan;
    // The uptime in milliseconds at the last keyboard or mouse input (GetLastInputInfo gives its low 32
    // bits), the shell's user notification state, and the WebView2 runtime's version ("": none installed).
    std::uint64_t lastInputMs = 0;
    std::int32_t notificationState = 5;
    std::string webview2 = "131.0.2903.86";

    // Run-time only: the reads made and the WLAN resources given out and not yet given back.
    std::vector<SystemRead> reads;
    std::int64_t openWlanHandles = 0;
    std::int64_t unfreedWlanMemory = 0;
};

[[nodiscard]] Status read_system_part(SystemStatus& status, const json::Value& part);
json::Value system_part_json(const SystemStatus& status);

// Under the world's lock: notes a read.
void note_system_read(std::string op, bool ok);

// What the reads did since the last clear, and the WLAN resources still out.
std::vector<SystemRead> system_reads();
void clear_system_reads();
std::int64_t open_wlan_handles();
std::int64_t unfreed_wlan_memory();

}  // namespace corvane::platform::sim
