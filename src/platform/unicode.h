// Unicode character properties and full lower-casing from the system's Unicode library (ICU; on Windows
// the system's icu.dll). The text rules of the core are built on these; they hold no state.
#pragma once

#include <string>
#include <string_view>

namespace corvane::platform {

// The White_Space property.
bool unicode_white_space(char32_t c);
// The Alphabetic property, or a number of the general categories Nd, Nl or No.
bool unicode_alphanumeric(char32_t c);
// Full lower-casing of UTF-8 text in the root locale (one character may become several).
std::string unicode_lower(std::string_view text);

}  // namespace corvane::platform
