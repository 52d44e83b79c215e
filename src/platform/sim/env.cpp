// Environment variables of the simulated process, held by the world.
#include "platform/env.h"

#include "platform/sim/world.h"

namespace corvane::platform {

std::optional<std::string> get_env_var(std::string_view name) {
    std::string key;
    for (char c : name)
        key += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    auto lock = sim::lock_world();
    auto& env = sim::world().environment;
    auto it = env.find(key);
    if (it == env.end()) {
        // Windows sets these two from the user's known folders when it makes the environment.
        if (key == "APPDATA") return sim::world().roamingAppData;
        if (key == "LOCALAPPDATA") return sim::world().localAppData;
        return std::nullopt;
    }
    return it->second.second;
}

}  // namespace corvane::platform
