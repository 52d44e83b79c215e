// The system's file dialogs (IFileOpenDialog, IFileSaveDialog).
// To be completed by a later part of the Windows build: until then every call answers as Windows does
// when the facility is missing (ERROR_CALL_NOT_IMPLEMENTED, E_NOTIMPL, or the call's own failure value).
// Here the dialog reads as cancelled.
#include "platform/file_dialog.h"

namespace corvane::platform {

std::optional<std::string> show_file_dialog(const DialogRequest&) { return std::nullopt; }

}  // namespace corvane::platform
