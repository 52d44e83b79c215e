// The system's file dialogs (the common item dialog: open a file, pick a folder, save a file), each
// shown for a window of this program that owns it.
#pragma once

#include <optional>
#include <string>

#include "platform/monitors.h"  // Hwnd
#include "platform/os_error.h"

namespace corvane::platform {

enum class DialogKind { open_file, open_folder, save_file };

struct DialogRequest {
    DialogKind kind = DialogKind::open_file;
    std::string title;
    std::string default_path;
    // The window the dialog belongs to (IFileDialog::Show's owner): the dialog stays in front of it and
    // the window takes no input until the dialog closes. 0: none, a dialog on its own.
    Hwnd owner = 0;
};

// The chosen path; none when the user cancelled; an error (its code the HRESULT) when the dialog could
// not be shown or its choice not read.
[[nodiscard]] OsResult<std::optional<std::string>> show_file_dialog(const DialogRequest& request);

}  // namespace corvane::platform
