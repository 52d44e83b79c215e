// The settings repair: `sanitize` brings any settings tree to the form the rest of the program relies on
// (accepted words, numbers in range, capped lists, unique safe ids and names, canonical hotkeys with one
// owner each, legacy layouts converted). It never fails and never logs. `read_settings` and
// `settings_from_value_repaired` are the way every settings document from outside (the file, an import, a
// backup, the settings page) is read: read, then repaired.
#pragma once

#include <string_view>

#include "json/value.h"
#include "result.h"
#include "settings/settings.h"

namespace corvane::store {

// Repairs the tree in place; whatever cannot be repaired is reset to its default, emptied or dropped.
// Running it again on its own result changes nothing.
void sanitize(settings::Settings& settings);

// Repairs one window profile in place (dates, fallback, binding, hotkey text, monitors, entries, and the
// fingerprint recomputed from the monitors). Its name and hotkey ownership are left to the caller.
void normalize_window_profile(settings::WindowProfile& profile);

// Reads a whole settings text and repairs it. Fails as settings::parse_settings does ("Invalid settings
// file: " and the reader's message with line and column).
[[nodiscard]] Result<settings::Settings> read_settings(std::string_view text);

// Reads a parsed settings value (the settings page's payload, a backup's settings) and repairs it. Fails
// with the reader's message alone.
[[nodiscard]] Result<settings::Settings> settings_from_value_repaired(const json::Value& value);

}  // namespace corvane::store
