// The page commands of problem reports: the crash prompt (`report_pending_crash`, `report_dismiss_crash`),
// the preview (`report_preview`) and sending (`report_send`).
#pragma once

#include <memory>

#include "command_row.h"
#include "updates/report.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::updates {

// The pending note marked as offered, with the crash report it would send; none when there is nothing
// to offer (no note, a note offered before, a damaged note, or asking switched off: those notes go).
[[nodiscard]] Result<json::Value> pending_crash(store::AppState& state, ReportState& reports, const std::string& lang);
// Forgets the note; with `never_ask` also switches the prompt off for good.
[[nodiscard]] Status dismiss_crash(store::AppState& state, ReportState& reports, bool never_ask);

CommandRows report_command_rows(std::shared_ptr<store::AppState> state, std::shared_ptr<ReportState> reports);

}  // namespace corvane::updates
