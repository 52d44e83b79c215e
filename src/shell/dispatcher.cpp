#include "shell/dispatcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <stdexcept>

#include "json/writer.h"
#include "shell/app_context.h"
#include "shell/app.h"
#include "shell/panic.h"
#include "store/logging.h"
#include "text/redaction.h"
#include "updates/report.h"

namespace corvane::shell {
namespace {

std::atomic<std::uint64_t> task_counter{1};

bool is_command_name(std::string_view name) {
    if (name == kUngrantedCommand) return true;
    auto names = page_command_names();
    return std::binary_search(names.begin(), names.end(), name);
}

// What a body gave: its answer or failure, or the panic it raised.
struct BodyOutcome {
    std::uint64_t task = 0;
    Result<Answer> result;
    std::optional<PanicInfo> panic;
};

BodyOutcome run_guarded(const CommandBody& body) {
    BodyOutcome out{task_counter.fetch_add(1), fail(std::string()), std::nullopt};
    try {
        out.result = body();
    } catch (...) {
        out.panic = panic_info_from_current_exception();
    }
    return out;
}

// The panic hooks, the crash note and the warn line of a failed body (they may write files), then the
// answer.
void settle(const updates::ReportState& notes, const CommandRow& row, PageCall& call, BodyOutcome outcome) {
    if (outcome.panic) {
        raise_panic(*outcome.panic);
        std::string described = fmt::format("task {} panicked with message {}", outcome.task,
                                            json_string(outcome.panic->payload));
        if (row.crash_note)
            updates::record_crash_note(notes, "error",
                              fmt::format("command {} failed internally: {}", call.command, described), "");
        outcome.result = fail("Internal error: " + described);
    }
    // The page gets the body's own text; only the log line loses paths of the user's machine.
    if (!outcome.result && row.failure_line)
        CV_WARN(row.target, "command {} failed: {}", call.command, redact_error_text(outcome.result.error()));
    call.reply(std::move(outcome.result));
}

void run_body(App& app, std::shared_ptr<const CommandRow> row, PageCall& call, CommandBody& body) {
    if (row->quick) {
        BodyOutcome outcome = run_guarded(body);
        if (outcome.result && !outcome.panic) return call.reply(std::move(outcome.result));
        // Only the answer is quick; what a failure writes goes where waiting is allowed.
        run_blocking(app.pool, [updates = app.updates, row = std::move(row), call = std::move(call),
                                outcome = std::move(outcome)](PoolTurn turn) mutable {
            if (turn == PoolTurn::refused) return call.reply(fail(std::string(kProgramEnding)));
            settle(updates->reports, *row, call, std::move(outcome));
        });
        return;
    }
    // A body still waiting for its turn when the program ends never runs: its caller is told so, and
    // nothing it would have changed is half done.
    run_blocking(app.pool, [updates = app.updates, row = std::move(row), call = std::move(call),
                            body = std::move(body)](PoolTurn turn) mutable {
        if (turn == PoolTurn::refused) return call.reply(fail(std::string(kProgramEnding)));
        settle(updates->reports, *row, call, run_guarded(body));
    });
}

}  // namespace

std::string not_found_text(std::string_view command) {
    return fmt::format("Command {} not found", command);
}

std::string not_allowed_text(std::string_view command) {
    return fmt::format("Command {} not allowed by ACL", command);
}

std::string json_string(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

void register_command_rows(CommandTable& table, CommandRows rows) {
    std::lock_guard lock(table.mutex);
    for (CommandRow& row : rows) {
        if (!is_command_name(row.name))
            throw std::logic_error(fmt::format("{} is not a page command of the program", row.name));
        table.rows.insert_or_assign(std::string(row.name), std::make_shared<const CommandRow>(std::move(row)));
    }
}

std::vector<std::string> unregistered_commands(CommandTable& table) {
    std::vector<std::string> missing;
    std::lock_guard lock(table.mutex);
    for (std::string_view name : page_command_names())
        if (!table.rows.contains(name)) missing.emplace_back(name);
    return missing;
}

// The row's reader on the call's arguments.
Result<CommandBody> prepare_body(const CommandRow& row, const PageCall& call) {
    if (!row.prepare) return fail("The command has no body.");
    try {
        return row.prepare(CommandArgs(call.command, call.args));
    } catch (...) {
        // A reader that throws is a fault like a body that throws: run it as such on the pool.
        auto error = std::current_exception();
        return CommandBody([error]() -> Result<Answer> { std::rethrow_exception(error); });
    }
}

bool invoke_handler(App& app, PageCall& call) {
    CommandTable& table = app.commands;
    if (call.command.size() < 7 || call.command.size() > 24) return false;
    std::shared_ptr<const CommandRow> row;
    {
        // Every command has its row once the application is assembled (checked there), and only the
        // program's commands have rows (register_command_rows refuses others): a name without a row is
        // no command of this program.
        std::lock_guard lock(table.mutex);
        auto it = table.rows.find(call.command);
        if (it == table.rows.end()) return false;
        row = it->second;
    }
    Result<CommandBody> body = prepare_body(*row, call);
    if (!body) {
        // Arguments that cannot be read are the caller's mistake: refused before any body, never logged.
        call.reply(fail(body.error()));
        return true;
    }
    run_body(app, std::move(row), call, *body);
    return true;
}

}  // namespace corvane::shell
