// The default accelerator of every action id (the empty text for actions without one).
#pragma once

#include <map>
#include <string>

namespace corvane::settings {

// All 42 action ids, 28 of them with an accelerator, as a new map.
std::map<std::string, std::string> default_hotkeys();

}  // namespace corvane::settings
