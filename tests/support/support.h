// Helpers shared by the unit tests: paths of fixtures.
#pragma once

#include <string>

namespace corvane::test {

// Full path of a fixture under tests/worlds/.
inline std::string world_path(const std::string& name) {
    return std::string(TESSALY_WORLDS_DIR) + "/" + name;
}

}  // namespace corvane::test
