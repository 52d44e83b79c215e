/*
 * Implements the panic machinery: panic() throws a Panic with "file:line", and the terminate
 * handler turns the current exception into a PanicInfo. raise_panic hands that PanicInfo to the
 * hook in the process-wide slot. The slot is guarded by a mutex, and an empty slot means the
 * default hook, which writes the report to standard error.
 */
#include "shell/panic.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "shell/threads.h"

namespace corvane::shell {
namespace {

std::mutex& hook_mutex() {
    static std::mutex m;
    return m;
}

PanicHook& hook_slot() {
    static PanicHook hook;
    return hook;
}

// Per-thread flag that routes a panic raised inside a hook to the default hook, so hooks cannot
// recurse.
thread_local bool in_hook = false;

std::string file_name_only(std::string_view path) {
    auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

void panic(const std::string& message, std::source_location where) {
    throw Panic(message, fmt::format("{}:{}", file_name_only(where.file_name()), where.line()));
}

PanicHook take_panic_hook() {
    std::lock_guard lock(hook_mutex());
    PanicHook hook = std::move(hook_slot());
    // An empty slot is read as the default hook by raise_panic.
    hook_slot() = nullptr;
    if (!hook) hook = default_panic_hook;
    return hook;
}

void set_panic_hook(PanicHook hook) {
    std::lock_guard lock(hook_mutex());
    hook_slot() = std::move(hook);
}

void raise_panic(const PanicInfo& info) {
    if (in_hook) {
        default_panic_hook(info);
        return;
    }
    PanicHook hook;
    {
        std::lock_guard lock(hook_mutex());
        // The hook is copied under the lock but called outside it, so a hook may call
        // set_panic_hook without deadlocking on the same mutex.
        hook = hook_slot();
    }
    if (!hook) hook = default_panic_hook;
    in_hook = true;
    try {
        hook(info);
    } catch (...) {
        // A hook that throws still leaves a report, through the default hook.
        default_panic_hook(info);
    }
    in_hook = false;
}

void default_panic_hook(const PanicInfo& info) {
    std::string text = fmt::format("thread '{}' panicked at {}:\n{}\n", info.thread,
                                   info.location.empty() ? "<unknown>" : info.location, info.payload);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string current_exception_message() {
    try {
        // Rethrows the exception being handled in order to classify it, which is why this must run
        // inside a catch block.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "panic";
    }
}

PanicInfo panic_info_from_current_exception() {
    PanicInfo info;
    try {
        throw;
    } catch (const Panic& p) {
        info.payload = p.what();
        info.location = p.location;
    } catch (const std::exception& e) {
        info.payload = e.what();
    } catch (...) {
        info.payload = "panic";
    }
    // An exception whose what() is empty is still reported as "panic".
    if (info.payload.empty()) info.payload = "panic";
    info.thread = current_thread_name();
    return info;
}

void install_terminate_handler() {
    std::set_terminate([] {
        PanicInfo info;
        if (std::current_exception()) {
            info = panic_info_from_current_exception();
        } else {
            info.payload = "terminate called without an active exception";
            info.thread = current_thread_name();
        }
        raise_panic(info);
        // After the hooks have run, the process always aborts.
        std::abort();
    });
}

}  // namespace corvane::shell
