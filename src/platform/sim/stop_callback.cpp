// The standard stop callback: libstdc++ on Linux waits on a futex, which loses no wake-up.
#include "platform/stop_callback.h"

#include <optional>

namespace corvane::platform {

struct StopCallback::Hold {
    std::optional<std::stop_callback<std::function<void()>>> callback;
};

StopCallback::StopCallback(std::stop_token stop, std::function<void()> fn) : hold_(new Hold) {
    hold_->callback.emplace(std::move(stop), std::move(fn));
}

StopCallback::~StopCallback() {
    delete hold_;
}

}  // namespace corvane::platform
