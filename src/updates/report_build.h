// Problem reports: the document built from the page's input (checked input, crash summary, anonymised log
// excerpt, versions, language), kept as the last report, and its sending to the report endpoint with the
// "report:…" answer codes.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "result.h"
#include "text/maker_endpoints.h"
#include "updates/report.h"

namespace corvane::updates {

// The fixed report endpoint (src/text/maker_endpoints.h); nothing changes it.
inline const std::string kReportEndpoint = "https://" + std::string(kReportHost) + std::string(kReportPath);
inline constexpr std::chrono::seconds kReportTimeout{10};
// Of the endpoint's answer, only this much (and the piece that passes it) is read.
inline constexpr std::size_t kReportAnswerRead = 4096;

inline constexpr std::size_t kReportMessageChars = 4000;
inline constexpr std::size_t kReportLogChars = 16000;
inline constexpr std::size_t kReportLogLines = 200;
inline constexpr std::size_t kLogTailBytes = 262144;

// The page's input object: every key optional, other keys ignored; a known key of the wrong type fails
// with the reason.
[[nodiscard]] Result<ReportInput> report_input_from_value(const json::Value& value);

// The last lines of a log file (at most its last 256 KiB; a first line cut by that is dropped), decoded
// with U+FFFD for bad bytes, without carriage returns at line ends. Empty when it cannot be read.
std::vector<std::string> read_log_tail(std::string_view path);

// "Windows 11 {build}" / "Windows 10 {build}" from CurrentBuild, "Windows" without a usable build.
std::string report_windows_text();

// Whether an e-mail address (trimmed, not empty) is acceptable for a report.
bool report_email_valid(std::string_view address);

// The report document {email?, kind, lang, log?, message, os, version}, stored with its input as the last
// report; or "Invalid report kind", "The message is too long (at most 4000 characters)", "The e-mail
// address is not valid" (the slot then stays as it was).
[[nodiscard]] Result<json::Value> build_report(ReportState& reports, const ReportInput& input);

// Sends a report: the document last built for the same input, else a new one. Fails with "Please write a
// message", the builder's texts, "Invalid report URL", "report:network", "report:invalid",
// "report:rateLimited" or "report:server:{status}". After a crash report is accepted the note goes.
[[nodiscard]] Status send_report(ReportState& reports, const ReportInput& input);

}  // namespace corvane::updates
