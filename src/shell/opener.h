// The shell's opener: addresses and folders handed to the system's default handler. Pages may only open
// addresses of the allow list; the program itself opens folders such as the log folder.
#pragma once

#include <string_view>

#include "result.h"

namespace corvane::shell {

// A page's request: refused unless the window may use the opener and the address is allow-listed.
[[nodiscard]] Status open_address_for_page(std::string_view label, std::string_view address);
// The program's own request (a folder or a file path); the error is the system's text.
[[nodiscard]] Status open_path(std::string_view path);

}  // namespace corvane::shell
