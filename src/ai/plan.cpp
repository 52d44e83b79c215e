#include "ai/plan.h"

#include "text/unicode.h"

namespace corvane::ai {

std::string make_ai_layout_id(std::string_view name) {
    const std::u32string lowered = decode_utf8(to_lower_full(name));
    std::string slug;
    bool pending_dash = false;
    for (char32_t c : lowered) {
        if (is_ascii_letter(c) || is_ascii_digit(c)) {
            if (pending_dash && !slug.empty()) slug.push_back('-');
            pending_dash = false;
            slug.push_back(static_cast<char>(c));
        } else {
            pending_dash = true;
        }
    }
    // Every character is ASCII here, so the cut counts characters; a '-' left at the end by it stays.
    if (slug.size() > 40) slug.resize(40);
    if (slug.empty()) slug = "layout";
    return "ai-" + slug;
}

}  // namespace corvane::ai
