// Page commands of the desktop-icons page: status, save, restore, delete, options, sorting and turning
// auto-arrange off.
#pragma once

#include <memory>

#include "command_row.h"

namespace corvane::desktop {

struct DesktopIcons;

CommandRows desktop_icon_command_rows(std::shared_ptr<DesktopIcons> icons);

}  // namespace corvane::desktop
