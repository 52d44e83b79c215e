// Helpers shared by the unit tests: paths of the checkout and of fixtures.
#pragma once

#include <string>

namespace corvane::test {

// Full path of the checkout's top folder.
std::string source_dir();

// Full path of a fixture under tests/worlds/.
std::string world_path(const std::string& name);

}  // namespace corvane::test
