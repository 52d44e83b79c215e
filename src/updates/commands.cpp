/*
 * Builds the update page's command rows and holds the two actions that need more than one call:
 * installing a chosen version and answering the automatic-update notice. Each row's factory reads
 * its arguments first, so a bad argument fails before any work. It then returns a body closure
 * that does the work later and keeps its own copy of the shared unit. install_update claims
 * unit.install_in_progress before doing anything and clears it on every failure after the claim.
 * answer_auto_update changes either the saved update state or the runtime answer, then returns the
 * automatic status.
 */
#include "updates/commands.h"

#include <fmt/format.h>

#include "store/logging.h"
#include "text/redaction.h"
#include "updates/auto_worker.h"
#include "updates/update_state.h"
#include "updates/updater.h"

namespace corvane::updates {

namespace {

// Log target of every row built here and of install_update's refusals.
constexpr std::string_view kCommandsLog = "corvane_lib::commands";

}  // namespace

Status install_update(UpdatesUnit& unit, std::string_view version) {
    // The error is redacted only for the log line; the caller still gets the full text through
    // fail.
    auto refuse = [](std::string error) {
        CV_WARN(kCommandsLog, "command update_install failed: {}", redact_error_text(error));
        return fail(std::move(error));
    };
    // exchange sets the flag and returns its old value in one atomic step, so of two racing
    // installs only one sees false. The loser is refused without clearing the flag, which still
    // belongs to the winner.
    if (unit.install_in_progress.exchange(true)) return refuse("An update is already being installed");
    // A version the automatic update has downloaded and verified already is installed without a fetch.
    auto parked = pending_update(unit.pending_download, version);
    // Without a parked copy, the version is fetched with download_context(unit, true).
    Result<DownloadedInstaller> download =
        parked ? Result<DownloadedInstaller>(std::move(*parked)) : download_update(download_context(unit, true), version);
    // A download failure is turned into a failed Status so that both kinds of failure reach the
    // single release path below.
    Status started = download ? start_update_install(install_context(unit), std::move(*download), false)
                              : Status(fail(download.error()));
    if (!started) {
        // Released only on failure; after a successful start the flag stays set, so further
        // install_update calls are refused.
        unit.install_in_progress.store(false);
        return refuse(started.error());
    }
    return {};
}

Result<json::Value> answer_auto_update(UpdatesUnit& unit, std::string_view answer) {
    // The lock covers both the read and the write, so no other writer can slip in between them.
    // The file is written only when a notice is actually set, so a repeated "ack" writes nothing.
    if (answer == "ack") {
        std::lock_guard lock(update_state_lock());
        UpdateState state = read_update_state();
        if (!state.autoRecord.updatedNotice.empty()) {
            state.autoRecord.updatedNotice.clear();
            std::string error;
            if (!write_update_state_checked(state, error))
                return fail(fmt::format("Cannot save the update state: {}", error));
        }
    } else if (const NoticeAnswer a = parse_notice_answer(answer); a != NoticeAnswer::none) {
        // The answer is stored only while the phase is notice; in any other phase it is dropped
        // and the call still succeeds with the status.
        std::lock_guard lock(unit.runtime.mutex);
        if (unit.runtime.phase == AutoPhase::notice) unit.runtime.answer = a;
    } else {
        // Covers every other text, the empty string included.
        return fail("Unknown answer");
    }
    return build_auto_status(unit);
}

CommandRows update_command_rows(std::shared_ptr<UpdatesUnit> unit) {
    // The check goes to the network: no crash note and no failure line of the wrapper; the check logs
    // its own failure.
    CommandRow check = make_row("update_check", kCommandsLog, unit,
                                [](std::shared_ptr<UpdatesUnit> u, const CommandArgs& args) -> Result<CommandBody> {
                                    // A missing or invalid flag fails at the factory stage, before
                                    // any body is built.
                                    auto manual = args.flag("manual");
                                    if (!manual) return fail(manual.error());
                                    return CommandBody([u, manual = *manual]() -> Result<Answer> {
                                        auto answer = check_for_update(check_context(*u), manual);
                                        if (!answer) return fail(answer.error());
                                        return check_answer_json(*answer);
                                    });
                                });
    check.crash_note = false;
    check.failure_line = false;
    // The install logs its own failure, too.
    CommandRow install = make_row("update_install", kCommandsLog, unit,
                                  [](std::shared_ptr<UpdatesUnit> u, const CommandArgs& args) -> Result<CommandBody> {
                                      auto version = args.text("version");
                                      if (!version) return fail(version.error());
                                      return CommandBody([u, version = *version]() -> Result<Answer> {
                                          // On success the answer is an empty JSON value, not the
                                          // status.
                                          if (auto s = install_update(*u, version); !s) return fail(s.error());
                                          return json::Value();
                                      });
                                  });
    install.crash_note = false;
    install.failure_line = false;
    CommandRows rows;
    rows.push_back(std::move(check));
    rows.push_back(std::move(install));
    // The skip factory ignores the unit; its body captures only the version.
    rows.push_back(make_row("update_skip", kCommandsLog, unit,
                            [](std::shared_ptr<UpdatesUnit>, const CommandArgs& args) -> Result<CommandBody> {
                                auto version = args.text("version");
                                if (!version) return fail(version.error());
                                return CommandBody([version = *version]() -> Result<Answer> {
                                    if (auto s = skip_version(version); !s) return fail(s.error());
                                    return json::Value();
                                });
                            }));
    rows.push_back(make_row("update_unskip", kCommandsLog, unit,
                            [](std::shared_ptr<UpdatesUnit> u, const CommandArgs&) -> Result<CommandBody> {
                                return CommandBody([u]() -> Result<Answer> {
                                    if (auto s = unskip_version(); !s) return fail(s.error());
                                    // The changed status is emitted first and then also returned
                                    // to the caller.
                                    emit_auto_status(*u);
                                    return build_auto_status(*u);
                                });
                            }));
    rows.push_back(make_row("update_auto_status", kCommandsLog, unit,
                            [](std::shared_ptr<UpdatesUnit> u, const CommandArgs&) -> Result<CommandBody> {
                                return CommandBody([u]() -> Result<Answer> { return build_auto_status(*u); });
                            }));
    rows.push_back(make_row("update_auto_answer", kCommandsLog, unit,
                            [](std::shared_ptr<UpdatesUnit> u, const CommandArgs& args) -> Result<CommandBody> {
                                auto answer = args.text("answer");
                                if (!answer) return fail(answer.error());
                                return CommandBody([u, answer = *answer]() -> Result<Answer> {
                                    auto status = answer_auto_update(*u, answer);
                                    if (!status) return fail(status.error());
                                    return *status;
                                });
                            }));
    // Rows are in this order: check, install, skip, unskip, auto_status, auto_answer.
    return rows;
}

}  // namespace corvane::updates
