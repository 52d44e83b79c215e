// What a request of each feature would send, with placeholders where the user's words go: provider,
// model, host, whether titles are included, the system text and the user message. Sends nothing.
#pragma once

#include <string_view>

#include "ai/context.h"
#include "json/value.h"
#include "result.h"
#include "settings/settings.h"

namespace corvane::ai {

// The preview of one kind over the desk snapshot; "Unknown AI feature" for any other word (compared
// exactly). "diagnose" runs the checks without display modes.
[[nodiscard]] Result<json::Value> payload_preview(std::string_view kind, const settings::Settings& s,
                                                  const AiWorld& world);

}  // namespace corvane::ai
