// The program's "panic": an exception that escapes a thread's body or a command body, or std::terminate.
// Panics go through one process-wide chain of hooks; each hook keeps the one it replaced and calls it.
#pragma once

#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::shell {

struct PanicInfo {
    std::string payload;   // the message, or "panic" when there is none
    std::string location;  // "file:line", empty when unknown
    std::string thread;    // as current_thread_name() gives it
};

using PanicHook = std::function<void(const PanicInfo&)>;

// An exception thrown on purpose for a state that must not happen; carries where it was thrown.
struct Panic : std::runtime_error {
    std::string location;
    Panic(const std::string& message, std::string where)
        : std::runtime_error(message), location(std::move(where)) {}
};

[[noreturn]] void panic(const std::string& message,
                        std::source_location where = std::source_location::current());

// Takes the hook in place out of the chain (the default hook when none was set) and leaves the default
// hook in its place.
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);
// Runs the hook in place; a panic raised while a hook runs on the same thread goes to the default hook.
void raise_panic(const PanicInfo& info);
// The runtime's own report: "thread '{t}' panicked at {location}:\n{payload}" on standard error.
void default_panic_hook(const PanicInfo& info);

// The panic information of the exception being handled (call inside a catch block).
PanicInfo panic_info_from_current_exception();
// The message of the exception being handled: its what(), or "panic" for something that is not an
// exception object.
std::string current_exception_message();

// Routes std::terminate through the panic hooks before the process aborts.
void install_terminate_handler();

}  // namespace corvane::shell
