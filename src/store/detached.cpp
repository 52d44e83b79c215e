#include "store/detached.h"

#include <system_error>
#include <thread>

namespace corvane::store {
namespace {

void count_ended(DetachedThreads::Core& core) {
    {
        std::lock_guard lock(core.mutex);
        core.running_now.store(--core.running);
        if (core.running == 0) core.none_running.notify_all();
    }
    platform::notify_waiters();
}

}  // namespace

Status start_detached(const SpawnDetached& spawn, std::string name, std::function<void()> body) {
    if (spawn) return spawn(std::move(name), std::move(body));
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    return {};
}

Result<std::function<void()>> counted_body(DetachedThreads& threads, std::function<void()> body) {
    using Core = DetachedThreads::Core;
    std::shared_ptr<Core> core = threads.core;
    {
        std::lock_guard lock(core->mutex);
        if (core->closed) return fail("The program is ending.");
        core->running_now.store(++core->running);
    }
    // The thread counts as running while its work exists: it ends when the work has run, or when a
    // starter that could not start it (or never ran it) drops it.
    struct Ticket {
        explicit Ticket(std::shared_ptr<Core> c) : core(std::move(c)) {}
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { count_ended(*core); }
        std::shared_ptr<Core> core;
    };
    auto ticket = std::make_shared<Ticket>(core);
    return std::function<void()>([ticket, body = std::move(body)]() mutable {
        // Also on an exception: the body's captures go first (they may hold the last reference to a
        // unit), then the ticket, so that a waiter that wakes finds nothing of this thread still in use.
        struct Done {
            std::shared_ptr<Ticket>& ticket;
            std::function<void()>& body;
            ~Done() {
                body = nullptr;
                ticket.reset();
            }
        } done{ticket, body};
        body();
    });
}

Status start_detached(const SpawnDetached& spawn, DetachedThreads& threads, std::string name,
                      std::function<void()> body) {
    auto counted = counted_body(threads, std::move(body));
    if (!counted) return fail(counted.error());
    return start_detached(spawn, std::move(name), std::move(*counted));
}

std::stop_token detached_stop_token(const DetachedThreads& threads) {
    return threads.core->stop.get_token();
}

void stop_detached(DetachedThreads& threads) {
    std::lock_guard lock(threads.core->mutex);
    threads.core->closed = true;
    threads.core->stop.request_stop();
}

void wait_detached(DetachedThreads& threads) {
    stop_detached(threads);
    std::unique_lock lock(threads.core->mutex);
    threads.core->none_running.wait(lock, [&] { return threads.core->running == 0; });
}

bool wait_detached_until(DetachedThreads& threads, platform::MonoTime deadline) {
    stop_detached(threads);
    const DetachedThreads::Core& core = *threads.core;
    return platform::wait_until(deadline, {}, [&core] { return core.running_now.load() == 0; });
}

std::size_t running_detached(const DetachedThreads& threads) {
    std::lock_guard lock(threads.core->mutex);
    return threads.core->running;
}

}  // namespace corvane::store
