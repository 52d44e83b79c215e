#include "shell/threads.h"

#include <optional>
#include <system_error>

#include "platform/thread_description.h"
#include "shell/panic.h"

namespace corvane::shell {
namespace {

thread_local std::optional<std::string> own_name;
std::thread::id main_id;

}  // namespace

void mark_main_thread() {
    main_id = std::this_thread::get_id();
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

Result<std::thread> spawn_thread(std::string name, std::function<void()> body) {
    try {
        return std::thread([name = std::move(name), body = std::move(body)]() mutable {
            set_current_thread_name(std::move(name));
            try {
                body();
            } catch (...) {
                raise_panic(panic_info_from_current_exception());
            }
        });
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
}

Status spawn_detached(std::string name, std::function<void()> body) {
    auto t = spawn_thread(std::move(name), std::move(body));
    if (!t) return fail(t.error());
    t->detach();
    return {};
}

}  // namespace corvane::shell
