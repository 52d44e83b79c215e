// Power and presence on Windows: GetSystemPowerStatus, GetLastInputInfo and SHQueryUserNotificationState.
#include "platform/power_status.h"

#include "platform/win32/win.h"
#include "platform/user_presence.h"

#include <shellapi.h>

namespace corvane::platform {

// On failure the call returns false and leaves status as it was. Fields are copied as raw bytes
// and counts, so the system's "unknown" values pass through unchanged: 255 for ACLineStatus or
// BatteryLifePercent, and 0xFFFFFFFF for either life time.
bool get_system_power_status(SystemPowerStatus& status) {
    SYSTEM_POWER_STATUS s{};
    if (!::GetSystemPowerStatus(&s)) return false;
    status.ACLineStatus = s.ACLineStatus;
    status.BatteryFlag = s.BatteryFlag;
    status.BatteryLifePercent = s.BatteryLifePercent;
    // The fourth byte, SystemStatusFlag (battery saver), which older headers call Reserved1.
    status.SystemStatusFlag = reinterpret_cast<const BYTE*>(&s)[3];
    status.BatteryLifeTime = s.BatteryLifeTime;
    status.BatteryFullLifeTime = s.BatteryFullLifeTime;
    return true;
}

bool get_last_input_info(std::uint32_t& tick) {
    LASTINPUTINFO info{};
    info.cbSize = sizeof info;
    if (!::GetLastInputInfo(&info)) return false;
    tick = info.dwTime;
    return true;
}

// The raw HRESULT is returned, and state is written only when it succeeds.
std::int32_t sh_query_user_notification_state(std::int32_t& state) {
    QUERY_USER_NOTIFICATION_STATE s{};
    const HRESULT hr = ::SHQueryUserNotificationState(&s);
    if (SUCCEEDED(hr)) state = static_cast<std::int32_t>(s);
    return hr;
}

}  // namespace corvane::platform
