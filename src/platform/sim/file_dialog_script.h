// Nobody sits in front of the simulated desk's dialogs: answers come from a queue that a test fills
// beforehand (a dialog with no answer queued is cancelled), and every request is recorded. A dialog is
// modal, as on Windows: the call returns only once the person has answered, which may take a while.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_dialog.h"

namespace corvane::platform::sim {

// `path` none: cancelled. The answer comes `after` the dialog opened, on the platform clock.
void queue_dialog_answer(std::optional<std::string> path, std::chrono::milliseconds after = {});
// The next dialog cannot be shown: it fails at once with `hresult`.
void queue_dialog_failure(std::int32_t hresult);
std::vector<DialogRequest> dialog_requests();
void reset_dialogs();
const char* dialog_kind_word(DialogKind kind);

}  // namespace corvane::platform::sim
