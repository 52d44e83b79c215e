// Start at login for the current user, kept in line with the setting launchAtStartup. The registration is
// a value under the user's Run key that starts this executable.
#pragma once

#include "result.h"
#include "shell/windows.h"

namespace corvane::shell {

inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunValue = "Tessaly";

[[nodiscard]] Result<bool> autostart_is_enabled();
[[nodiscard]] Status autostart_enable();
[[nodiscard]] Status autostart_disable();

// Registers or unregisters so that the registration matches `wanted`; a failure is logged and reported
// to the pages as the action "launchAtStartup" (the setting itself stays as the user chose).
void apply_launch_at_startup(const WindowHostSlot& windows, bool wanted);

// Deletes the start-at-login value "Corvane" that releases before 1.0.1 wrote (the Run key and its
// StartupApproved twin); logs when the first one was there. Failures are silent.
void remove_old_startup_entry();

}  // namespace corvane::shell
