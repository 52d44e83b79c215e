// Test access to the desk's input state: where the cursor is and which keys and mouse buttons are down.
// The same state is the world file's "input" part, so a test process changes it with PATCH /world.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/geometry.h"

namespace corvane::platform::sim {

void set_cursor(PointL at);
// Replaces the keys held with these virtual-key codes.
void set_keys_down(std::vector<std::uint32_t> keys);
void press_key(std::uint32_t vk);
void release_key(std::uint32_t vk);

}  // namespace corvane::platform::sim
