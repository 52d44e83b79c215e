#include "desktop/com_worker.h"

#include <system_error>
#include <thread>

namespace corvane::desktop {

Status start_com_worker(const SpawnThread& spawn, std::string name, std::function<void()> body) {
    if (spawn) return spawn(std::move(name), std::move(body));
    try {
        std::thread([body = std::move(body)] {
            try {
                body();
            } catch (...) {
            }
        }).detach();
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    return {};
}

}  // namespace corvane::desktop
