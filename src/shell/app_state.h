// The application handle: the one shared state of a GUI process (settings and the write path, owned by
// the settings store) and the folders the start-up resolved. Commands, the tray and the exit sequence
// reach everything through it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "store/state.h"

namespace corvane::shell {

struct App {
    std::string data_folder;
    std::optional<std::string> log_folder;
    std::shared_ptr<store::AppState> state;
};

// The process's application handle. Tests install their own with set_app.
App& app();
void set_app(App fresh);

// Fills the state's side-effect hooks with what this build has (start at login, tray menu).
void attach_shell_hooks(store::AppState& state);

}  // namespace corvane::shell
