// Each test program gets a runtime folder of its own before any test runs: the simulated desk keeps the
// user's pipes there, and test programs that run side by side (the sanitizer builds of one folder under
// ctest, two checkouts on one machine) must not answer each other's pipes. Linked into every test program
// beside its tests, not through the support library, so that the linker cannot leave it out.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Marks the folder as a test program's own, so that the same program started again by a death test
// stays on its parent's folder (and leaves it to the parent to remove).
constexpr const char* kOwnedBy = "TESSALY_TEST_RUNTIME_DIR";

struct PrivateRuntimeDir {
    std::string path;
    bool owned = false;
    PrivateRuntimeDir() {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const char* marked = std::getenv(kOwnedBy);
        if (runtime && marked && std::string(runtime) == marked) return;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaly-tests-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
        owned = true;
        ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
        ::setenv(kOwnedBy, path.c_str(), 1);
    }
    ~PrivateRuntimeDir() {
        if (!owned) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const PrivateRuntimeDir private_runtime_dir;

}  // namespace
