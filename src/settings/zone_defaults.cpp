#include "settings/zone_defaults.h"

namespace corvane::settings {

std::vector<ZoneLayout> default_zone_layouts() {
    // Computed, not written as literals, so each is exactly the double the arithmetic gives.
    const double third = 1.0 / 3.0;
    const double two_thirds = 2.0 / 3.0;
    const double last_third = 1.0 - two_thirds;
    return {
        {"halves", "Halves", {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}},
        {"thirds", "Thirds", {{0, 0, third, 1}, {third, 0, third, 1}, {two_thirds, 0, last_third, 1}}},
        {"grid2x2",
         "Grid 2\u00d72",
         {{0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}}},
        {"priority", "Priority 25/50/25", {{0, 0, 0.25, 1}, {0.25, 0, 0.5, 1}, {0.75, 0, 0.25, 1}}},
        {"rows3", "3 Rows", {{0, 0, 1, third}, {0, third, 1, third}, {0, two_thirds, 1, last_third}}},
    };
}

}  // namespace corvane::settings
