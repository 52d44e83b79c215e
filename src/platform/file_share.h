// Opening a file so that others may only read it meanwhile (CreateFileW with GENERIC_READ and
// FILE_SHARE_READ): while the handle is open, writing, renaming or deleting the file fails with a sharing
// violation, and the open itself fails while another handle writes to the file.
#pragma once

#include <string_view>

#include "platform/fs.h"

namespace corvane::platform {

[[nodiscard]] OsResult<File> open_file_share_read(std::string_view path);

}  // namespace corvane::platform
