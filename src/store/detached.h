// Starting a detached worker: through the application's thread starter when one is linked, else as a
// plain detached thread. A thread that cannot be created is a failure, never an exception.
#pragma once

#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "result.h"

namespace corvane::store {

[[nodiscard]] inline Status start_detached(const std::function<Status(std::string, std::function<void()>)>& spawn,
                                           std::string name, std::function<void()> body) {
    if (spawn) return spawn(std::move(name), std::move(body));
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    return {};
}

}  // namespace corvane::store
