// Restores asked for by profile name: the lookup, the launch decision, the run of the restore engine and
// the report of its outcome (log line, restore history, "window-profile-restored" or a failed
// "action-run"); restore workers for hotkeys and the command line, one per profile at a time; and the
// restore of one program's windows.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "result.h"
#include "window_profiles/profile_engine.h"
#include "window_profiles/window_profiles_state.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::window_profiles {

// Sources whose restores also go to the last-automatic history slot.
bool is_automatic_restore_source(std::string_view source);

// Restores the named profile; programs are launched only when wished and not suppressed, and then only
// approved ones. Fails only with the lookup's texts.
[[nodiscard]] Result<RestoreCounts> restore_window_profile_by_name(store::AppState& state, WindowProfilesState& wp,
                                                                   std::string_view name, bool launch_wish,
                                                                   bool suppress);

// Records the outcome in the history slots.
void restore_history_add(WindowProfilesState& wp, std::string_view name, std::string_view source,
                         const Result<RestoreCounts>& result);
// History, log line, and the event "window-profile-restored" (or a failed "action-run").
void report_restore_result(WindowProfilesState& wp, std::string_view name, std::string_view source,
                           const Result<RestoreCounts>& result);

// Restores the profile on a worker thread of its own and reports the outcome; a profile already being
// restored by a worker is not queued a second time. Returns at once.
void spawn_profile_restore(std::shared_ptr<store::AppState> state, std::shared_ptr<WindowProfilesState> wp,
                           std::string name, std::string source);

// Restores only the windows of one program (given as a file name or path, any letter case) without
// re-stacking and without launching: the lookup's texts, or "\"{}\" is not part of this profile".
[[nodiscard]] Result<RestoreCounts> restore_app_from_profile(store::AppState& state, WindowProfilesState& wp,
                                                             std::string_view name, std::string_view exe);

}  // namespace corvane::window_profiles
