// The assistant's own page commands beside plans: the display diagnosis (`ai_diagnose`) with the
// model's explanations on request, and the title-rule proposal for a window-profile entry
// (`ai_suggest_title_match`).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_state.h"
#include "ai/context.h"
#include "ai/executor.h"
#include "ai/schema.h"
#include "command_row.h"
#include "json/value.h"

namespace corvane::ai {

// What the local checks saw and found.
struct LocalDiagnosis {
    std::vector<display::MonitorInfo> monitors;  // DDC/CI support and brightness asked now
    std::vector<DiagnoseIssue> issues;
};

// Enumerates the monitors, asks each over DDC/CI, lists its modes and runs the checks. Blocking.
LocalDiagnosis run_local_display_checks(const PlanDeps& deps);

// White space trimmed at both ends, control characters dropped, the first `n` characters kept.
std::string clip_text(std::string_view text, std::size_t n);

// One explanation of the answer when its code is one of `codes` (exactly); none otherwise.
std::optional<json::Value> read_diagnose_item(const json::Value& element, const std::vector<std::string>& codes);

SchemaNode diagnose_answer_schema();

// The command after its local step: {"issues"} alone, or with "ai" and "usage" when the model was asked.
[[nodiscard]] Result<json::Value> ai_diagnose(const PlanDeps& deps, AiState& ai, LocalDiagnosis local, bool use_ai,
                                              const json::Value* ui_language);

// The issues as the page reads them: every member present, "fix" null when there is none.
json::Value diagnose_issues_json(const std::vector<DiagnoseIssue>& issues);

// A title rule for one entry of a window profile: the model's when the assistant is on and titles may
// be sent, else the local one; never both.
[[nodiscard]] Result<json::Value> ai_suggest_title_match(const PlanDeps& deps, AiState& ai, std::string_view profile,
                                                         std::uint32_t entry_index, const json::Value* ui_language);
SchemaNode title_match_answer_schema();

CommandRows assistant_command_rows(PlanDeps deps, std::shared_ptr<AiState> ai);

}  // namespace corvane::ai
