// The program's icon: the executable's icon group that Explorer shows for its file, the default icon of
// its windows and its icon in the notification area.
#pragma once

#include "platform/win32/win.h"

namespace corvane::platform::win32 {

inline constexpr int kProgramIconId = 32512;

// The program's icon at the system's large-icon size (32 when the system reports none), or at its
// small-icon size; loaded once and kept for the process's life (never destroyed). Null when the
// executable has none.
HICON program_icon(bool small);

}  // namespace corvane::platform::win32
