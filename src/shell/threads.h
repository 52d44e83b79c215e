// Named threads: every thread of the program gets its full name (the system cuts it to 15 bytes) and a
// body whose escaping exception becomes a panic instead of ending the process.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "result.h"

namespace corvane::shell {

// Marks the calling thread as the process's main thread.
void mark_main_thread();
// The calling thread's own name; "main" on the main thread; "unnamed" otherwise.
std::string current_thread_name();
void set_current_thread_name(std::string name);

// Starts a thread named `name` that runs `body`; an exception escaping the body is raised as a panic and
// ends that thread only. Fails with "cannot start the {name} thread: {e}" style reasons (just {e}).
[[nodiscard]] Result<std::thread> spawn_thread(std::string name, std::function<void()> body);
// The same, detached.
[[nodiscard]] Status spawn_detached(std::string name, std::function<void()> body);

}  // namespace corvane::shell
