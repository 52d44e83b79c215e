/*
 * Registers four page commands over a shared AppState and ReportState. Each row's outer lambda
 * reads the arguments at once and returns a CommandBody closure that does the work later,
 * capturing the context by copy so the shared pointers keep both states alive. pending_crash
 * decides whether to offer a crash report: an unreadable, already-asked or unwanted note is
 * deleted; otherwise the note is marked asked, written back and returned with a built crash
 * payload. dismiss_crash deletes the note and can switch askAfterCrash off.
 */
#include "updates/report_commands.h"

#include "store/logging.h"
#include "store/state.h"
#include "updates/report_build.h"

namespace corvane::updates {
namespace {

constexpr std::string_view kReportCommandsLog = "corvane_lib::commands";

// Copied into every closure; both pointers share ownership with the caller.
struct ReportCommandContext {
    std::shared_ptr<store::AppState> state;
    std::shared_ptr<ReportState> reports;
};

// A missing "input" fails with the arguments' own error; a malformed one is wrapped by
// args.invalid, which names the argument.
Result<ReportInput> input_argument(const CommandArgs& args) {
    auto value = args.required("input");
    if (!value) return fail(value.error());
    auto input = report_input_from_value(**value);
    if (!input) return fail(args.invalid("input", input.error()));
    return input;
}

}  // namespace

Result<json::Value> pending_crash(store::AppState& state, ReportState& reports, const std::string& lang) {
    // An empty Value means there is no crash to offer.
    if (reports.crash_note_path.empty()) return json::Value();
    NoteRead read = read_crash_note(reports.crash_note_path);
    if (read.unreadable) {
        CV_WARN("corvane_lib::report", "crash note is unreadable; deleting it");
        delete_crash_note(reports);
        return json::Value();
    }
    if (!read.note) return json::Value();
    // A note already asked about is deleted, so a note is offered at most once.
    if (read.note->asked) {
        delete_crash_note(reports);
        return json::Value();
    }
    bool ask = false;
    {
        std::lock_guard lock(state.settings_mutex);
        // The flag is copied out under settings_mutex, so the lock is not held during file work.
        ask = state.settings.reports.askAfterCrash;
    }
    if (!ask) {
        delete_crash_note(reports);
        return json::Value();
    }
    CrashNote note = std::move(*read.note);
    // Written back as asked before the report is built, so if the program stops again before the
    // user answers, the next start deletes the note instead of asking again.
    note.asked = true;
    write_crash_note(reports.crash_note_path, note);
    // Builds a crash report with the log and the page's language; build_report also stores it as
    // the last report, so a send with the same input transmits this payload.
    auto payload = build_report(reports, ReportInput{"crash", "", "", true, lang});
    if (!payload) return fail(payload.error());
    json::Object answer;
    // The note is echoed to the page with its asked flag now true.
    json::Object n;
    n.emplace_back("time", note.time);
    n.emplace_back("version", note.version);
    n.emplace_back("kind", note.kind);
    n.emplace_back("message", note.message);
    n.emplace_back("location", note.location);
    n.emplace_back("asked", note.asked);
    answer.emplace_back("note", json::Value(std::move(n)));
    answer.emplace_back("payload", std::move(*payload));
    return json::Value(std::move(answer));
}

Status dismiss_crash(store::AppState& state, ReportState& reports, bool never_ask) {
    delete_crash_note(reports);
    if (!never_ask) return {};
    // The note is deleted in both cases; only never_ask also changes the settings.
    return store::modify_settings(state, [](settings::Settings& s) { s.reports.askAfterCrash = false; });
}

CommandRows report_command_rows(std::shared_ptr<store::AppState> state, std::shared_ptr<ReportState> reports) {
    const ReportCommandContext context{std::move(state), std::move(reports)};
    CommandRows rows;
    rows.push_back(make_row("report_pending_crash", kReportCommandsLog, context,
                            [](const ReportCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                // The language is read while the arguments are parsed, before the
                                // closure runs.
                                auto lang = args.text("lang");
                                if (!lang) return fail(lang.error());
                                return CommandBody([c, lang = std::move(*lang)]() -> Result<Answer> {
                                    auto answer = pending_crash(*c.state, *c.reports, lang);
                                    if (!answer) return fail(answer.error());
                                    return std::move(*answer);
                                });
                            }));
    rows.push_back(make_row("report_dismiss_crash", kReportCommandsLog, context,
                            [](const ReportCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                auto never = args.flag("neverAsk");
                                if (!never) return fail(never.error());
                                return CommandBody([c, never = *never]() -> Result<Answer> {
                                    if (auto done = dismiss_crash(*c.state, *c.reports, never); !done)
                                        return fail(done.error());
                                    return json::Value();
                                });
                            }));
    rows.push_back(make_row("report_preview", kReportCommandsLog, context,
                            [](const ReportCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                auto input = input_argument(args);
                                if (!input) return fail(input.error());
                                return CommandBody([c, input = std::move(*input)]() -> Result<Answer> {
                                    auto document = build_report(*c.reports, input);
                                    if (!document) return fail(document.error());
                                    return std::move(*document);
                                });
                            }));
    // Sending runs as its own task: no crash note and no failure line of the wrapper; its errors reach the
    // page as they are.
    CommandRow send = make_row("report_send", kReportCommandsLog, context,
                               [](const ReportCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
                                   auto input = input_argument(args);
                                   if (!input) return fail(input.error());
                                   return CommandBody([c, input = std::move(*input)]() -> Result<Answer> {
                                       if (auto sent = send_report(*c.reports, input); !sent)
                                           return fail(sent.error());
                                       return json::Value();
                                   });
                               });
    send.crash_note = false;
    send.failure_line = false;
    rows.push_back(std::move(send));
    return rows;
}

}  // namespace corvane::updates
