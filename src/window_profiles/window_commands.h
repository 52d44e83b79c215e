// Page commands over the live windows: the window list, the programs with open windows (with their icons)
// and moving one window to another monitor.
#pragma once

#include <memory>
#include <vector>

#include "command_row.h"
#include "json/value.h"
#include "window_profiles/window_list.h"
#include "window_profiles/window_profiles_state.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::window_profiles {

// The list as the page reads it: one object per window, the program's file name lower-cased.
json::Value windows_json(const std::vector<WindowInfo>& windows);
json::Value running_apps_json(const std::vector<RunningApp>& apps);

CommandRows window_command_rows(std::shared_ptr<store::AppState> state, std::shared_ptr<WindowProfilesState> wp);

}  // namespace corvane::window_profiles
