// Windows path texts in the simulation: parsing, case folding, and the faults injected per path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/os_error.h"
#include "platform/sim/world.h"

namespace corvane::platform::sim {

// An absolute local path: drive letter (upper case) and its components, "." and ".." resolved.
struct WinPath {
    char drive = 'C';
    std::vector<std::string> parts;

    // "C:\a\b", or "C:\" for the root.
    std::string text() const;
};

// Parses "C:\a\b", "c:/a/b" and "\\?\C:\a"; UNC and relative paths are refused.
[[nodiscard]] OsResult<WinPath> parse_win_path(std::string_view path);

// The text compared when names are looked up without regard to case (Unicode simple case folding).
std::string fold_case(std::string_view text);

// Whether `text` matches `pattern` ("*" any run, "?" one character), both case-folded, "/" taken as "\".
bool path_glob_match(std::string_view pattern, std::string_view text);

// The error of a fault injected for this operation on this path, counting it down; the world is locked.
std::optional<OsError> take_fs_fault(World& w, FsOp op, const std::string& path_text);

std::string_view fs_op_word(FsOp op);

}  // namespace corvane::platform::sim
