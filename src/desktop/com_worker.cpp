/*
 * Starts a COM worker body as a counted detached thread, through the caller's spawner when one is
 * given and otherwise through a local fallback.
 */
#include "desktop/com_worker.h"

#include <system_error>
#include <thread>

namespace corvane::desktop {

Status start_com_worker(const SpawnThread& spawn, store::DetachedThreads& threads, std::string name,
                        std::function<void()> body) {
    // The fallback swallows any exception the body throws, and turns a failed thread creation into
    // a failed Status with the system's text.
    const store::SpawnDetached plain = [](std::string, std::function<void()> b) -> Status {
        try {
            std::thread([b = std::move(b)] {
                try {
                    b();
                } catch (...) {
                }
            }).detach();
        } catch (const std::system_error& e) {
            return fail(e.what());
        }
        return {};
    };
    return store::start_detached(spawn ? spawn : plain, threads, std::move(name), std::move(body));
}

}  // namespace corvane::desktop
