// For the Windows suites: whether a stop can hang on its callbacks in a program linked like Tessaly.exe.
// A thread requesting a stop runs the callbacks of those waiting on it; with MinGW's libstdc++ the
// destructor of a std::stop_callback whose callback that thread has taken waits on a semaphore that can
// miss its wake-up, so platform::StopCallback never waits there. Here the callback, run by the
// requesting thread, holds on until the owner has destroyed its StopCallback: a destructor that waited
// for the callback would keep both waiting until the callback gives up.
// Exit codes: 0 as expected; 1 the destructor waited for the running callback; 2 a callback ran when it
// should not have, or did not when it should have.
#include "platform/stop_callback.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <stop_token>
#include <thread>

namespace {

using corvane::platform::StopCallback;

// Only a limit for a broken build: the owner destroys its callback at once.
constexpr DWORD kGiveUpMs = 60000;

int destructor_does_not_wait() {
    HANDLE running = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE owner_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto waited = std::make_shared<std::atomic<bool>>(false);
    std::stop_source source;
    auto owner = std::make_unique<StopCallback>(source.get_token(), [running, owner_done, waited] {
        SetEvent(running);
        if (WaitForSingleObject(owner_done, kGiveUpMs) != WAIT_OBJECT_0) waited->store(true);
    });
    std::thread requester([&source] { source.request_stop(); });
    WaitForSingleObject(running, INFINITE);
    owner.reset();
    SetEvent(owner_done);
    requester.join();
    CloseHandle(running);
    CloseHandle(owner_done);
    return waited->load() ? 1 : 0;
}

int runs_when_it_should() {
    std::atomic<int> calls{0};
    {
        std::stop_source source;
        StopCallback callback(source.get_token(), [&calls] { ++calls; });
        if (calls != 0) return 2;
        std::thread([&source] { source.request_stop(); }).join();
        if (calls != 1) return 2;
    }
    {
        // Already requested: at once, on this thread.
        std::stop_source source;
        source.request_stop();
        StopCallback callback(source.get_token(), [&calls] { ++calls; });
        if (calls != 2) return 2;
    }
    {
        // Gone before the request: never.
        std::stop_source source;
        { StopCallback callback(source.get_token(), [&calls] { ++calls; }); }
        source.request_stop();
        if (calls != 2) return 2;
    }
    return 0;
}

}  // namespace

int main() {
    if (int r = runs_when_it_should(); r != 0) {
        std::fputs("a stop callback ran when it should not have, or not when it should have\n", stderr);
        return r;
    }
    if (int r = destructor_does_not_wait(); r != 0) {
        std::fputs("the destructor of a stop callback waited for the callback another thread ran\n", stderr);
        return r;
    }
    return 0;
}
