// A call made when a stop is requested, as std::stop_callback makes it, whose destructor never waits for
// the call running on another thread. On Windows the standard one's destructor can wait for ever:
// MinGW's libstdc++ has no futex, and its semaphore can miss the wake-up of a callback that another
// thread runs while the destructor starts, which hung the program's exit.
#pragma once

#include <functional>
#include <stop_token>

namespace corvane::platform {

class StopCallback {
public:
    // Runs `fn` once when `stop` is requested: at once on this thread when it already is, else on the
    // thread that requests it. `fn` may run while or after this object is destroyed, so it captures only
    // values and objects that outlive it; it does not run once the destructor has begun unless it had
    // begun before.
    StopCallback(std::stop_token stop, std::function<void()> fn);
    ~StopCallback();
    StopCallback(const StopCallback&) = delete;
    StopCallback& operator=(const StopCallback&) = delete;

    struct Hold;

private:
    Hold* hold_ = nullptr;
};

}  // namespace corvane::platform
