#include "store/detached.h"

#include <system_error>
#include <thread>

namespace corvane::store {

Status start_detached(const SpawnDetached& spawn, std::string name, std::function<void()> body) {
    if (spawn) return spawn(std::move(name), std::move(body));
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    return {};
}

}  // namespace corvane::store
