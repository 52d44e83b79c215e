// The display broadcasts (WM_DISPLAYCHANGE, WM_DEVICECHANGE) to a hidden top-level window.
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
// Here a listener is registered but hears nothing.
#include "platform/display_messages.h"

#include <atomic>

namespace corvane::platform {

DisplayListenerId listen_display_messages(std::function<void(const BroadcastMessage&)>) {
    static std::atomic<DisplayListenerId> next{1};
    return next++;
}
void stop_display_messages(DisplayListenerId) {}

}  // namespace corvane::platform
