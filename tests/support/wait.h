// Waits for what the code under test brings about on threads of its own.
#pragma once

#include <chrono>
#include <thread>

namespace corvane::test {

// How long a wait may last before it counts as one that never ends: far more than a loaded machine
// takes for anything a test waits for, and well within ctest's time-out. No test relies on it being short.
inline constexpr std::chrono::seconds kWaitLimit{60};

// Polls `done` until it holds. False when the limit passed first, so that a test can name what it waited
// for: ASSERT_TRUE(test::eventually([&] { ... })) << "the panel closes".
template <class Done>
[[nodiscard]] bool eventually(Done&& done, std::chrono::microseconds every = std::chrono::milliseconds(1)) {
    const auto end = std::chrono::steady_clock::now() + kWaitLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(every);
    }
    return true;
}

}  // namespace corvane::test
