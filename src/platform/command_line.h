// The command line a started program receives: CreateProcessW takes one text, and the program's C runtime
// splits it into arguments again. `build_command_line` quotes each argument so that this split gives back
// exactly the arguments that were meant, whatever spaces, quotes and backslashes they hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// The program path in double quotes, then each argument after one space: left bare when it is not empty
// and holds no space, tab, line feed, vertical tab or double quote; else in double quotes, with every
// double quote escaped by a backslash and the backslashes before a double quote (or before the closing
// quote) doubled.
std::string build_command_line(std::string_view program, const std::vector<std::string>& args);

// How the C runtime of a started program reads its command line: the program name first (up to the
// first space or tab outside quotes, quotes removed, backslashes taken as they are), then the arguments,
// separated by spaces and tabs outside quotes; 2n backslashes before a double quote give n and the quote
// opens or closes a quoted part, 2n + 1 give n and a literal quote; "" inside a quoted part gives a
// literal quote. The program name is the first element.
std::vector<std::string> split_command_line(std::string_view line);

}  // namespace corvane::platform
