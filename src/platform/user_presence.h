// Whether the user is at the machine: the tick of the last keyboard or mouse input (GetLastInputInfo) and
// the shell's user notification state (SHQueryUserNotificationState).
#pragma once

#include <cstdint>

namespace corvane::platform {

// GetLastInputInfo: the GetTickCount value of the last input event; false when the call failed.
bool get_last_input_info(std::uint32_t& tick);

// QUERY_USER_NOTIFICATION_STATE
inline constexpr std::int32_t quns_not_present = 1;
inline constexpr std::int32_t quns_busy = 2;
inline constexpr std::int32_t quns_running_d3d_full_screen = 3;
inline constexpr std::int32_t quns_presentation_mode = 4;
inline constexpr std::int32_t quns_accepts_notifications = 5;
inline constexpr std::int32_t quns_quiet_time = 6;
inline constexpr std::int32_t quns_app = 7;

// SHQueryUserNotificationState: an HRESULT (0 on success) and the state.
[[nodiscard]] std::int32_t sh_query_user_notification_state(std::int32_t& state);

}  // namespace corvane::platform
