// Removal of file-system paths (and regular-expression diagnostics) from error texts before they reach
// the log or a page.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The text with each drive, UNC and device-namespace UNC path replaced by "<path>" up to the end of its
// line or quotation, and everything from "Invalid regular expression" on replaced by a short note.
// Never fails; an empty text gives an empty text.
std::string redact_error_text(std::string_view text);

}  // namespace corvane
