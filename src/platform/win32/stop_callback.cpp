// The stop callback on Windows: the standard one underneath, never destroyed once its stop is requested.
// A requester takes a callback out of its list before running it, and a destructor that finds it taken
// waits on a semaphore that the requester releases after the call; MinGW's libstdc++ waits there on a
// condition variable notified without its mutex, so the release can come between the destructor's check
// and its wait and never wake it. Such a callback is left to the requester (a few small blocks at a stop,
// at most one per waiting thread) and made not to call once its owner is gone.
#include "platform/stop_callback.h"

#include <atomic>
#include <optional>

namespace corvane::platform {

namespace {

struct Run {
    StopCallback::Hold* hold;
    void operator()() const;
};

}  // namespace

struct StopCallback::Hold {
    std::function<void()> fn;
    // Set by whichever comes first: the call, or the owner's destructor.
    std::atomic<bool> settled{false};
    std::stop_token stop;
    std::optional<std::stop_callback<Run>> callback;
};

namespace {

void Run::operator()() const {
    if (!hold->settled.exchange(true)) hold->fn();
}

}  // namespace

StopCallback::StopCallback(std::stop_token stop, std::function<void()> fn) {
    if (stop.stop_requested()) {
        fn();
        return;
    }
    hold_ = new Hold;
    hold_->fn = std::move(fn);
    hold_->stop = stop;
    hold_->callback.emplace(std::move(stop), Run{hold_});
}

StopCallback::~StopCallback() {
    if (!hold_) return;
    if (hold_->stop.stop_requested()) {
        // Taken, or about to be: the requester still reads the block, which therefore stays.
        hold_->settled.store(true);
        return;
    }
    // Still in the list: the standard destructor takes it out without waiting. A stop requested in the
    // instant since the check above makes it wait for the call, which is short.
    delete hold_;
}

}  // namespace corvane::platform
