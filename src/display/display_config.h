// Display profile records as the data files hold them.
#pragma once

#include <string>

#include "settings/display_profile.h"

namespace corvane::display {

// The profile as pretty JSON: two-space indent, "key": value, "[]" for no monitors, "hdr" null when not
// read. Same keys and order as the compact form.
std::string serialize_display_profile(const settings::DisplayProfile& profile);

}  // namespace corvane::display
