// File dialogs. On the simulated desk nobody sits in front of a dialog: answers come from a queue that a
// test fills beforehand, and every request is recorded.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::shell {

enum class DialogKind { open_file, open_folder, save_file };

struct DialogRequest {
    DialogKind kind = DialogKind::open_file;
    std::string title;
    std::string default_path;
};

// The chosen path, or none when the user cancelled (also when no answer is queued).
std::optional<std::string> run_file_dialog(const DialogRequest& request);

void queue_dialog_answer(std::optional<std::string> path);
std::vector<DialogRequest> dialog_requests();
void reset_dialogs();
const char* dialog_kind_word(DialogKind kind);

}  // namespace corvane::shell
