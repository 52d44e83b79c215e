// Work that runs on a thread of its own and is not waited for: through the application's named-thread
// starter where one is linked, else (unit tests) on a plain detached thread.
#pragma once

#include <functional>
#include <string>

#include "result.h"

namespace corvane::store {

using SpawnDetached = std::function<Status(std::string name, std::function<void()> body)>;

// Starts `body` as the thread `name`; a thread that cannot be started is a failure with the system's reason.
[[nodiscard]] Status start_detached(const SpawnDetached& spawn, std::string name, std::function<void()> body);

}  // namespace corvane::store
