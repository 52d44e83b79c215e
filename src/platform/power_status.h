// The system's power status (GetSystemPowerStatus) and the power broadcast Windows sends to every
// top-level window when it changes (WM_POWERBROADCAST).
#pragma once

#include <cstdint>

namespace corvane::platform {

inline constexpr std::uint32_t wm_powerbroadcast = 0x0218;
inline constexpr std::uint64_t pbt_apmpowerstatuschange = 0x000A;
inline constexpr std::uint64_t pbt_apmresumeautomatic = 0x0012;

// ACLineStatus: 0 offline (battery), 1 online (mains), 255 unknown.
inline constexpr std::uint8_t ac_line_offline = 0;
inline constexpr std::uint8_t ac_line_online = 1;
inline constexpr std::uint8_t ac_line_unknown = 255;

// SYSTEM_POWER_STATUS.
struct SystemPowerStatus {
    std::uint8_t ACLineStatus = ac_line_unknown;
    std::uint8_t BatteryFlag = 255;
    std::uint8_t BatteryLifePercent = 255;
    std::uint8_t SystemStatusFlag = 0;
    std::uint32_t BatteryLifeTime = 0xFFFFFFFF;
    std::uint32_t BatteryFullLifeTime = 0xFFFFFFFF;
};

// False when the call failed (the reason in GetLastError).
bool get_system_power_status(SystemPowerStatus& status);

}  // namespace corvane::platform
