// The key state of the moment (GetAsyncKeyState).
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
// Here no key reads as down.
#include "platform/input.h"

namespace corvane::platform {

std::int16_t get_async_key_state(int) { return 0; }

}  // namespace corvane::platform
