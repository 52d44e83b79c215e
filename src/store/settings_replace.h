// Storing a whole settings tree that came from outside (the settings page, an import, a backup restore):
// sanitise, re-key GDI-named monitor settings, back up before a named item disappears, keep the values the
// application owns, store, save, publish and run the side effects.
#pragma once

#include <string>
#include <vector>

#include "json/value.h"
#include "result.h"
#include "settings/settings.h"
#include "store/settings_changes.h"
#include "store/state.h"

namespace corvane::store {

// Moves per-monitor keys that name a connected monitor's GDI device to its stable id (dim levels,
// wallpaper paths, monitor zones) and fills the stable identity of display-profile monitors saved with
// only a GDI name. An entry already under the stable id wins. Gives true when anything changed.
bool migrate_monitor_keys(settings::Settings& tree, const std::vector<MonitorKey>& monitors);

// The first of the named lists (window profiles, display profiles by name key; rules, zone layouts,
// condition rules, input presets, scenes by id) that has a key in `old` which `incoming` lacks.
bool loses_named_item(const settings::Settings& old, const settings::Settings& incoming);

// Stores `incoming` as the whole tree. Gives the stored tree (launch approvals filled in), or the save's
// error text: the tree then stays stored, unpublished, and its side effects wait for the next save.
[[nodiscard]] Result<settings::Settings> replace_settings(AppState& state, settings::Settings incoming);

}  // namespace corvane::store
