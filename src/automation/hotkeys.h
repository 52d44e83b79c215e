// Global hotkey registration: every configured hotkey of the four kinds (actions, window profiles, input
// presets, scenes) claimed through the global-shortcut facility in a fixed order, the first claim of a
// combination winning; a press starts its owner's work on a new thread.
#pragma once

#include <memory>
#include <string_view>

#include "automation/actions.h"
#include "settings/settings.h"
#include "store/settings_changes.h"

namespace corvane::automation {

// The hotkeys a settings document asks for.
store::HotkeySet wanted_hotkeys(const settings::Settings& s);

// Releases every hotkey of the program and registers the configured ones again; problems are logged and
// reported as failed actions, never returned.
void register_hotkeys(const std::shared_ptr<AutomationState>& a);

// Logs "hotkey for {}: {}" and reports the message as a failure under `report_name`.
void report_hotkey_problem(AutomationState& a, std::string_view report_name, std::string_view message);

// Fills the settings store's hotkey hooks: the registered set and the re-registration.
void attach_hotkey_hooks(const std::shared_ptr<AutomationState>& a);

}  // namespace corvane::automation
