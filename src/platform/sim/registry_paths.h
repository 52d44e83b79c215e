// Registry key texts in the simulation.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry.h"
#include "platform/sim/world.h"

namespace corvane::platform::sim {

// "HKEY_CURRENT_USER/Software//X\" becomes "HKCU\Software\X"; roots HKCU and HKLM in either spelling.
std::string normalize_reg_key(std::string_view key);
// Sets a value in a normalised key, creating the key; the world is locked.
void set_reg_value(World& w, const std::string& key, const std::string& name, const RegValue& value);

}  // namespace corvane::platform::sim
