// The run marker: a small file written at every start with the moment the system booted and deleted as
// the last step of an orderly exit. Found at start-up from the same boot, it means the last run ended
// abnormally; the saved dimming and focus fade are then cleared before anything shows them, into an
// undo record the user can take back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "monitor_control/monitor_control_state.h"
#include "platform/clock.h"
#include "text/run_marker_text.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::monitor_control {

inline constexpr std::string_view kRunMarkerFileName = "running18.json";
// A file this large or larger counts as no marker.
inline constexpr std::size_t kRunMarkerReadLimit = 1024;
// The moment the system booted in whole seconds since 1970: wall seconds minus uptime seconds; none
// when the clock lies before 1970 or the uptime is larger than the clock.
std::optional<std::uint64_t> boot_moment(platform::WallTime now, std::uint64_t uptime_ms);

// The start-up check: stores the marker path through `remember_path`, clears dimming after an abnormal
// end (with an "afterCrash" undo record), and writes a fresh marker. Logs what it meets; never fails.
void recover_dimming_after_crash(store::AppState& state, MonitorControlState& control, std::string_view data_folder,
                                 const std::function<void(std::string path)>& remember_path);

}  // namespace corvane::monitor_control
