/*
 * Keeps each thread's description in thread-local storage; a thread reads only what it set itself,
 * empty until then.
 */
#include "platform/thread_description.h"

namespace corvane::platform {
namespace {
thread_local std::string description;
}  // namespace

void set_thread_description(std::string_view name) {
    description.assign(name);
}

std::string get_thread_description() {
    return description;
}

}  // namespace corvane::platform
