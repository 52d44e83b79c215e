// The desktop's COM calls run on a worker thread of their own so that a hung Explorer cannot hold the
// caller past its deadline.
#pragma once

#include <functional>
#include <string>

#include "result.h"
#include "store/detached.h"

namespace corvane::desktop {

using SpawnThread = std::function<Status(std::string name, std::function<void()> body)>;

// Starts `body` through `spawn` (the shell's named threads) or, without one, on a plain detached thread
// whose escaping exception is dropped; counted in `threads`. Fails with the system's text when no thread
// can be made, and once `threads` were stopped.
[[nodiscard]] Status start_com_worker(const SpawnThread& spawn, store::DetachedThreads& threads,
                                      std::string name, std::function<void()> body);

}  // namespace corvane::desktop
