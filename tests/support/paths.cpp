// The checkout's folder is known only to this source, so no other test object depends on where it lies.
// The Windows test programs, run under Wine, take it from TESSALY_SOURCE_DIR when they run (a path Wine
// can open, such as Z:\ and the Linux path), so that none of their objects holds it at all.
#include "support/support.h"

#include <cstdio>
#include <cstdlib>

namespace corvane::test {

std::string source_dir() {
#ifdef TESSALY_SOURCE_DIR
    return TESSALY_SOURCE_DIR;
#else
    static const std::string dir = [] {
        const char* named = std::getenv("TESSALY_SOURCE_DIR");
        if (named == nullptr || *named == '\0') {
            std::fputs("TESSALY_SOURCE_DIR must name the checkout's folder, whose fixtures the tests read.\n", stderr);
            std::exit(2);
        }
        return std::string(named);
    }();
    return dir;
#endif
}

std::string world_path(const std::string& name) { return source_dir() + "/tests/worlds/" + name; }

}  // namespace corvane::test
