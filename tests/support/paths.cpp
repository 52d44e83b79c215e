// The checkout's folder is known only to this source, so no other test object depends on where it lies.
#include "support/support.h"

namespace corvane::test {

std::string source_dir() { return TESSALY_SOURCE_DIR; }

std::string world_path(const std::string& name) { return source_dir() + "/tests/worlds/" + name; }

}  // namespace corvane::test
