// The name of the calling thread as the system keeps it (SetThreadDescription, GetThreadDescription):
// whole, unlike the 15 bytes that debuggers on Linux show.
#pragma once

#include <string>
#include <string_view>

namespace corvane::platform {

void set_thread_description(std::string_view name);
// Empty when the thread was never named.
std::string get_thread_description();

}  // namespace corvane::platform
