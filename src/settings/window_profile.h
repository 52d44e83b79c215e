// Window profiles: a saved arrangement of application windows with the monitors present at capture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/boxed_optional.h"
#include "settings/geometry.h"
#include "settings/shared_text.h"
#include "settings/record.h"

namespace corvane::settings {

// An approved launch of an entry's program, granted only by the program itself.
struct LaunchApproval {
    std::string exePath;
    std::string args;
    std::string workingDir;
    std::string sha256;
    std::string approvedAt;
    bool operator==(const LaunchApproval&) const = default;
};

// Its members are in another order than its keys (settings/window_profile.cpp), so that the flags fill
// what would otherwise be padding: every byte counts a hundred thousand times.
struct ProfileEntry {
    std::string exe;
    SharedText exePath;
    SharedText className;
    std::string title;
    SharedText titleMatch = "smart";
    SharedText titlePattern;
    SharedText monitor;
    Rect rect;
    RelRect rel;
    Rect normalRect;
    std::uint32_t showCmd = 1;
    std::uint32_t placementFlags = 0;
    std::uint32_t zOrder = 0;
    bool enabled = true;
    bool minimized = false;
    bool maximized = false;
    bool topmost = false;
    bool ignoreIfMinimized = false;
    bool launchIfMissing = false;
    double scale = 1.0;
    SharedText launchArgs;
    SharedText workingDir;
    // Written only: no reader accepts it, so no page, file or import can grant a launch. Kept on the heap:
    // few entries have one.
    BoxedOptional<LaunchApproval> launchApproved;
    bool operator==(const ProfileEntry&) const = default;
};

struct WindowProfile {
    std::string name;
    std::string createdAt;
    std::string updatedAt;
    std::vector<SavedMonitor> monitors;
    std::vector<ProfileEntry> entries;
    std::string fallback = "nearest";
    std::optional<std::string> bindToTopology;
    bool autoApplyOnTopology = false;
    std::string hotkey;
    bool includeMinimized = false;
    bool restoreZOrder = true;
    bool launchMissing = false;
    std::string fingerprint;
    bool operator==(const WindowProfile&) const = default;
};

}  // namespace corvane::settings

namespace corvane {
CORVANE_SETTINGS_RECORD(LaunchApproval)
CORVANE_SETTINGS_RECORD(ProfileEntry)
CORVANE_SETTINGS_RECORD(WindowProfile)
}  // namespace corvane

namespace corvane::settings {

[[nodiscard]] WindowProfile default_window_profile();
[[nodiscard]] ProfileEntry default_profile_entry();

}  // namespace corvane::settings
