#include "window_profiles/exe_path.h"

#include "text/unicode.h"
#include "text/util.h"

namespace corvane {

Result<std::string> check_exe_path(std::string_view path) {
    Result<std::string> valid = validate_path(path);
    if (!valid) return valid;
    // A path ending in a separator names a folder, and a name whose only dot leads it (".exe") has no
    // extension.
    const std::string_view text = *valid;
    const std::size_t slash = text.find_last_of("\\/");
    const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || !equals_ignore_ascii_case(last.substr(dot + 1), "exe")) {
        return fail("The program must be an .exe file");
    }
    return valid;
}

}  // namespace corvane
