// The system's file dialogs (the common item dialog: open a file, pick a folder, save a file).
#pragma once

#include <optional>
#include <string>

namespace corvane::platform {

enum class DialogKind { open_file, open_folder, save_file };

struct DialogRequest {
    DialogKind kind = DialogKind::open_file;
    std::string title;
    std::string default_path;
};

// The chosen path, or none when the user cancelled.
std::optional<std::string> show_file_dialog(const DialogRequest& request);

}  // namespace corvane::platform
