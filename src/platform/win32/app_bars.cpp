// Application desktop toolbars (SHAppBarMessage).
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
#include "platform/app_bars.h"

namespace corvane::platform {

std::uint64_t sh_app_bar_message(std::uint32_t, AppBarData&) { return 0; }

}  // namespace corvane::platform
