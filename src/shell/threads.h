// Thread names: every thread of the program keeps its full name (the system cuts it to 15 bytes), which
// the log, crash notes and the run's end use. Threads themselves are started through the thread census.
#pragma once

#include <string>

namespace corvane::shell {

// Marks the calling thread as the process's main thread.
void mark_main_thread();
// The calling thread's own name; "main" on the main thread; "unnamed" otherwise.
std::string current_thread_name();
void set_current_thread_name(std::string name);

}  // namespace corvane::shell
