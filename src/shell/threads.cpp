#include "shell/threads.h"

#include <optional>
#include <thread>

#include "platform/thread_description.h"

namespace corvane::shell {
namespace {

thread_local std::optional<std::string> own_name;
std::thread::id main_id;

}  // namespace

void mark_main_thread() {
    main_id = std::this_thread::get_id();
    // Named for the system too, so that a debugger (or the simulated clock's list of sleepers) shows it.
    platform::set_thread_description("main");
}

std::string current_thread_name() {
    if (own_name) return *own_name;
    if (std::this_thread::get_id() == main_id) return "main";
    return "unnamed";
}

void set_current_thread_name(std::string name) {
    platform::set_thread_description(name);
    own_name = std::move(name);
}

}  // namespace corvane::shell
