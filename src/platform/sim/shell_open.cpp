// The simulated desk records what was opened instead of starting a program.
#include "platform/shell_open.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/shell_open_log.h"

namespace corvane::platform {
namespace sim {
namespace {

// The log and the injected failure share one mutex, so each open sees a consistent fail_code and
// log.
struct Opened {
    std::mutex mutex;
    std::vector<std::string> targets;
    std::optional<std::uint32_t> fail_code;
};

Opened& opened() {
    // It is allocated and never deleted, so it is never destroyed and later calls still find it
    // during static destruction.
    static Opened* o = new Opened;
    return *o;
}

}  // namespace

std::vector<std::string> opened_targets() {
    std::lock_guard lock(opened().mutex);
    return opened().targets;
}

// Also resets any injected failure, so a cleared log opens successfully again.
void clear_opened_targets() {
    std::lock_guard lock(opened().mutex);
    opened().targets.clear();
    opened().fail_code.reset();
}

void fail_shell_open(std::optional<std::uint32_t> code) {
    std::lock_guard lock(opened().mutex);
    opened().fail_code = code;
}

}  // namespace sim

OsStatus shell_open(std::string_view target) {
    auto& o = sim::opened();
    std::lock_guard lock(o.mutex);
    // While a failure is injected, the target is not recorded.
    if (o.fail_code) return os_fail(*o.fail_code);
    o.targets.emplace_back(target);
    return {};
}

}  // namespace corvane::platform
