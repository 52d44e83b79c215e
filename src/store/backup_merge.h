// Merging an imported backup into the current settings: named items of the backup replace their
// counterparts or are added unless an equal item is already there, per-monitor maps and the exclusion
// list are combined, and the backup's hotkeys win over current ones bound to the same keys.
#pragma once

#include "settings/settings.h"

namespace corvane::store {

// The current tree with the backup merged in. Cannot fail; the caller sanitises and stores the result.
settings::Settings merge_backup(settings::Settings current, const settings::Settings& backup);

}  // namespace corvane::store
