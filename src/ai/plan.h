// The plan records of the AI assistant; for now the id rule of the zone layouts that plans create.
#pragma once

#include <string>
#include <string_view>

namespace corvane::ai {

// "ai-" and a slug of the name: fully lower-cased, every character but ASCII letters and digits a
// separator, empty pieces dropped, at most 40 characters; "ai-layout" when nothing is left.
std::string make_ai_layout_id(std::string_view name);

}  // namespace corvane::ai
