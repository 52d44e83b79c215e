// The built-in zone layouts: the default of the document's zoneLayouts, and the layouts the repair puts
// back when a stored document lacks one.
#pragma once

#include <vector>

#include "settings/zones.h"

namespace corvane::settings {

// The five built-in layouts in order: halves, thirds, grid2x2, priority, rows3. The last third of thirds
// and rows3 is 1 - 2/3 in doubles (0.33333333333333337), so that it ends exactly at 1.
std::vector<ZoneLayout> default_zone_layouts();

}  // namespace corvane::settings
