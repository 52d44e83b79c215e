// Page commands of the taskbars: reading and changing their configuration and the texts of their button
// menu.
#pragma once

#include <memory>

#include "command_row.h"

namespace corvane::desktop {

struct Taskbars;

CommandRows taskbar_command_rows(std::shared_ptr<Taskbars> taskbars);

}  // namespace corvane::desktop
