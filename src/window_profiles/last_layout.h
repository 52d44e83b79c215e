// The last layout: the windows as they were most recently, kept in last_layout.json so that they can be put
// back when the program starts. Its thread restores the file 5 s after start (again 20 s later when windows
// were missing), then captures the layout every minute and writes it when it changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "settings/window_profile.h"
#include "window_profiles/monitor_watch.h"
#include "window_profiles/profile_engine.h"

namespace corvane::window_profiles {

inline constexpr std::string_view kLastLayoutFileName = "last_layout.json";
inline constexpr std::string_view kLastLayoutName = "Last layout";
inline constexpr std::uint64_t kLastLayoutReadCap = 4ull * 1024 * 1024;
inline constexpr auto kFirstPassDelay = std::chrono::seconds(5);
inline constexpr auto kSecondPassDelay = std::chrono::seconds(20);
inline constexpr auto kCaptureInterval = std::chrono::seconds(60);

// restoreLastLayoutOnStartup as stored now.
bool last_layout_enabled(store::AppState& state);

// The layout kept in the file, repaired and unable to launch anything; none for a missing, oversized,
// unreadable or empty file.
std::optional<settings::WindowProfile> read_last_layout(std::string_view path);

// Restores the layout without launching and records it in the restore history as "startup".
RestoreCounts restore_last_layout_once(AutoRestoreContext& ctx, const settings::WindowProfile& profile);

// What the thread keeps between captures: the layout last read or written.
struct LastLayoutMemory {
    std::optional<settings::WindowProfile> last;
};
// One minute's capture: writes the layout when it has windows and differs from the last one kept.
void capture_last_layout(AutoRestoreContext& ctx, std::string_view path, LastLayoutMemory& memory);

// The thread's body; returns when `stop` is requested.
void restore_last_layout_thread(AutoRestoreContext& ctx, std::string path, std::stop_token stop);

}  // namespace corvane::window_profiles
