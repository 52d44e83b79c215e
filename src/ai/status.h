// The assistant's status as the AI page shows it: the settings section, which keys are stored (masked),
// the effective model, the focus session, whether the last plan can be undone, and the fixed lists.
#pragma once

#include "ai/ai_state.h"
#include "json/value.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::ai {

// Reads the settings, the four credentials, the focus slot and the undo slot, one lock at a time.
// Never fails: a key that cannot be read shows as absent.
json::Value build_ai_status(store::AppState& state, AiState& ai);

// {"endsAt", "minutes", "remainingSecs"} of a session at the wall time `now_secs`.
json::Value focus_status_json(const FocusSession& session, std::int64_t now_secs);

}  // namespace corvane::ai
