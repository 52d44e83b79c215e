// The key state of the moment on Windows (GetAsyncKeyState).
#include "platform/input.h"

#include "platform/win32/win.h"

namespace corvane::platform {

std::int16_t get_async_key_state(int vk) {
    if (vk < 1 || vk > 254) return 0;
    return static_cast<std::int16_t>(::GetAsyncKeyState(vk));
}

}  // namespace corvane::platform
