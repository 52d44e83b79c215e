// The settings repair: `sanitize` brings any settings tree to the form the rest of the program relies on
// (accepted words, numbers in range, capped lists, unique safe ids and names, canonical hotkeys with one
// owner each, legacy layouts converted). It never fails and never logs.
#pragma once

// Kept free of the settings headers so that the settings reader can name the repair as its default.
namespace corvane::settings {
struct Settings;
struct WindowProfile;
}  // namespace corvane::settings

namespace corvane::store {

// Repairs the tree in place; whatever cannot be repaired is reset to its default, emptied or dropped.
// Running it again on its own result changes nothing.
void sanitize(settings::Settings& settings);

// Repairs one window profile in place (dates, fallback, binding, hotkey text, monitors, entries, and the
// fingerprint recomputed from the monitors). Its name and hotkey ownership are left to the caller.
void normalize_window_profile(settings::WindowProfile& profile);

}  // namespace corvane::store
