// Nobody sits in front of the simulated desk's dialogs: answers come from a queue that a test fills
// beforehand (a dialog with no answer queued is cancelled), and every request is recorded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_dialog.h"

namespace corvane::platform::sim {

void queue_dialog_answer(std::optional<std::string> path);
std::vector<DialogRequest> dialog_requests();
void reset_dialogs();
const char* dialog_kind_word(DialogKind kind);

}  // namespace corvane::platform::sim
