/*
 * Turns a display profile into pretty JSON using the settings serializer.
 */
#include "display/display_config.h"

namespace corvane::display {

std::string serialize_display_profile(const settings::DisplayProfile& profile) {
    return settings::to_pretty_json(profile);
}

}  // namespace corvane::display
