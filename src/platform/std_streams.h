// The process's standard streams as a console program uses them directly (GetStdHandle, ReadFile,
// WriteFile, FlushFileBuffers): raw reads of input, whole writes of output and error.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/os_error.h"

namespace corvane::platform {

// Takes the streams for raw byte use: no text translation, and a write to a pipe whose reader is gone
// fails with an error instead of ending the process.
void take_std_streams();
// Reads up to `size` bytes of standard input; 0 is the end of input. Interrupted reads are retried.
[[nodiscard]] OsResult<std::size_t> read_std_input(char* data, std::size_t size);
// Writes all bytes to standard output.
[[nodiscard]] OsStatus write_std_output(std::string_view bytes);
// Pushes standard output to its reader.
[[nodiscard]] OsStatus flush_std_output();
// Writes all bytes to standard error; failures are ignored.
void write_std_error(std::string_view bytes);

}  // namespace corvane::platform
