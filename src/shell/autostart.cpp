/*
 * Reads, writes and deletes the current user's Run-key value that starts this executable at login.
 * It brings that value in line with a wanted state and reports failures to the pages.
 */
#include "shell/autostart.h"

#include <fmt/format.h>

#include "platform/registry.h"
#include "shell/app_info.h"
#include "shell/windows.h"
#include "store/logging.h"

namespace corvane::shell {

Result<bool> autostart_is_enabled() {
    auto v = platform::reg_get_value(platform::RegRoot::current_user, kRunKey, kRunValue);
    // A value of any type or content counts as registered; only not-found means off, and other
    // read errors are passed up.
    if (v) return true;
    if (v.error().not_found()) return false;
    return fail(v.error().text());
}

Status autostart_enable() {
    platform::RegValue value;
    value.type = platform::RegType::sz;
    // The path is quoted so that a path with spaces stays one program name.
    value.text = "\"" + current_exe_text() + "\"";
    if (auto set = platform::reg_set_value(platform::RegRoot::current_user, kRunKey, kRunValue, value); !set)
        return fail(set.error().text());
    return {};
}

Status autostart_disable() {
    auto removed = platform::reg_delete_value(platform::RegRoot::current_user, kRunKey, kRunValue);
    // Deleting a value that is already gone counts as success.
    if (!removed && !removed.error().not_found()) return fail(removed.error().text());
    return {};
}

void apply_launch_at_startup(const WindowHostSlot& windows, bool wanted) {
    auto current = autostart_is_enabled();
    // When the question fails, try the change anyway.
    const bool registered = current ? *current : !wanted;
    if (registered == wanted) return;
    Status changed = wanted ? autostart_enable() : autostart_disable();
    if (changed) return;
    CV_WARN("corvane_lib", "cannot change launch at startup: {}", changed.error());
    report_action_result(windows, "launchAtStartup", false,
                         fmt::format("Cannot change launch at startup: {}", changed.error()));
}

void remove_old_startup_entry() {
    constexpr std::string_view kOldValue = "Corvane";
    constexpr std::string_view kApprovedKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
    const bool removed = platform::reg_delete_value(platform::RegRoot::current_user, kRunKey, kOldValue).has_value();
    (void)platform::reg_delete_value(platform::RegRoot::current_user, kApprovedKey, kOldValue);
    if (removed) CV_INFO("corvane_lib", "removed the pre-1.0.1 \"Corvane\" launch-at-startup entry");
}

}  // namespace corvane::shell
