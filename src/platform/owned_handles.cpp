// Moves and destruction of the seam's owning handles, the same on every platform: the handle goes with
// the move and is released through the platform's own closing call.
#include <utility>

#include "platform/fs.h"
#include "platform/wintrust.h"

namespace corvane::platform {

File::File(File&& other) noexcept : handle(other.handle), path(std::move(other.path)) {
    other.handle = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close_file(*this);
        handle = other.handle;
        path = std::move(other.path);
        other.handle = -1;
    }
    return *this;
}

File::~File() {
    close_file(*this);
}

TrustState::TrustState(TrustState&& other) noexcept : handle(other.handle), path(std::move(other.path)) {
    other.handle = 0;
}

TrustState& TrustState::operator=(TrustState&& other) noexcept {
    if (this != &other) {
        if (handle) (void)close_trust_state(*this);
        handle = other.handle;
        path = std::move(other.path);
        other.handle = 0;
    }
    return *this;
}

TrustState::~TrustState() {
    if (handle) (void)close_trust_state(*this);
}

}  // namespace corvane::platform
