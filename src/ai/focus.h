// Focus sessions: a focus plan run for a chosen number of minutes whose changes are put back by
// themselves when the time is up, when the user cancels, or when the program exits. The page commands
// `ai_focus_start` and `ai_focus_cancel`, the "ai-focus" timer and the end with its "ai-focus-ended"
// event.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ai/ai_state.h"
#include "ai/executor.h"
#include "ai/plan.h"
#include "command_row.h"
#include "result.h"

namespace corvane::ai {

inline constexpr std::uint32_t kMinFocusMinutes = 5;
inline constexpr std::uint32_t kMaxFocusMinutes = 240;

// Checks, runs the plan as a focus plan, records the session and starts its timer. Answers
// {"result":{"done","failed","displayChanged"},"focus":{"endsAt","minutes","remainingSecs"}}. Fails with
// the assistant-off text, "A focus session lasts 5 to 240 minutes", "A focus session is already running"
// (also while another start is still between its check and its record, and once the program exits) or
// the plan runner's text.
// Blocks while the plan runs.
[[nodiscard]] Result<std::string> ai_focus_start(const PlanDeps& deps, const std::shared_ptr<AiState>& ai, Plan plan,
                                                 std::uint32_t minutes);

struct FocusEnd {
    bool ended = false;          // false: no session was running, nothing was done
    std::uint32_t restored = 0;  // windows put back
};

// Ends the running session with `reason` ("finished" or "cancelled"): puts back what a focus plan may
// change, logs and sends "ai-focus-ended" {reason, restored}.
FocusEnd end_focus_session(const PlanDeps& deps, AiState& ai, std::string_view reason);
// The same for the program's exit: first waits for a start that is still running its plan, so that
// what that plan moved is put back too, and refuses every start after it.
FocusEnd end_focus_session_at_exit(const PlanDeps& deps, AiState& ai, std::string_view reason);

// Makes every focus timer stop without ending its session and waits until none runs; the program calls
// it before it goes.
void stop_focus_timers(AiState& ai);

CommandRows focus_command_rows(PlanDeps deps, std::shared_ptr<AiState> ai);

}  // namespace corvane::ai
