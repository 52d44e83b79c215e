/*
 * Reads and changes the simulated desk's keyboard and cursor state, and each call holds the world
 * lock while it touches the shared input. get_async_key_state reports a key as held when its code
 * is in the keysDown list. set_keys_down, press_key and release_key keep that list, and press_key
 * adds a code only when it is absent.
 */
#include "platform/input.h"

#include <algorithm>

#include "platform/sim/desk.h"
#include "platform/sim/input_sim.h"
#include "platform/sim/world.h"

namespace corvane::platform {

std::int16_t get_async_key_state(int vk) {
    if (vk < 1 || vk > 254) return 0;
    auto lock = sim::lock_world();
    const sim::DeskInput& input = sim::desk().input;
    const bool down =
        std::find(input.keysDown.begin(), input.keysDown.end(), static_cast<std::uint32_t>(vk)) != input.keysDown.end();
    // Only the high bit marks a held key, so vk 65 in keysDown gives 0x8000 as an int16, which is
    // negative.
    return down ? static_cast<std::int16_t>(0x8000u) : std::int16_t{0};
}

}  // namespace corvane::platform

namespace corvane::platform::sim {

void set_cursor(PointL at) {
    auto lock = lock_world();
    desk().input.cursor = at;
}

void set_keys_down(std::vector<std::uint32_t> keys) {
    auto lock = lock_world();
    desk().input.keysDown = std::move(keys);
}

void press_key(std::uint32_t vk) {
    auto lock = lock_world();
    auto& keys = desk().input.keysDown;
    if (std::find(keys.begin(), keys.end(), vk) == keys.end()) keys.push_back(vk);
}

void release_key(std::uint32_t vk) {
    auto lock = lock_world();
    std::erase(desk().input.keysDown, vk);
}

}  // namespace corvane::platform::sim
