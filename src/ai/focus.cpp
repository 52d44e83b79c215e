#include "ai/focus.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "ai/commands.h"
#include "ai/plan_commands.h"
#include "ai/status.h"
#include "json/codec.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "store/detached.h"
#include "store/logging.h"

namespace corvane::ai {

namespace {

using json::Value;

constexpr std::string_view kFocusLog = "corvane_lib::ai";

struct FocusCommandContext {
    PlanDeps deps;
    std::shared_ptr<AiState> ai;
};

std::int64_t unix_seconds_now() {
    return std::chrono::floor<std::chrono::seconds>(platform::wall_now()).time_since_epoch().count();
}

bool session_running(AiState& ai) {
    std::lock_guard lock(ai.focus_lock);
    return ai.focus.has_value();
}

// Takes the running session out of the slot; with `only`, only the session whose start produced that
// generation, so that a timer never ends the session that replaced its own.
std::optional<FocusSession> take_session(AiState& ai, std::optional<std::uint64_t> only) {
    std::lock_guard lock(ai.focus_lock);
    if (!ai.focus || (only && ai.focus->session != *only)) return std::nullopt;
    return std::exchange(ai.focus, std::nullopt);
}

FocusEnd end_session(const PlanDeps& deps, AiState& ai, std::string_view reason, std::optional<std::uint64_t> only) {
    std::optional<FocusSession> session = take_session(ai, only);
    if (!session) return {};
    ai.focus_generation.fetch_add(1);
    platform::notify_waiters();
    std::uint32_t restored = 0;
    if (session->snapshot) restored = undo_ai_changes(std::move(*session->snapshot), deps, UndoScope::focus);
    CV_INFO(kFocusLog, "ai focus session {}: {} window(s) restored", reason, restored);
    if (ai.emit_event)
        ai.emit_event("ai-focus-ended", json::to_compact(Value(json::Object{
                                            {"reason", Value(reason)}, {"restored", Value(std::int64_t{restored})}})));
    return {true, restored};
}

// Waits on the monotonic clock until the session's end, then ends it; an end by anyone else raises the
// generation, which wakes the wait and stops the timer without acting. The program's end stops it too,
// leaving the session to the exit's own end of it.
void focus_timer(const PlanDeps& deps, AiState& ai, std::uint64_t generation, platform::MonoTime deadline) {
    const std::function<bool()> stale = [&ai, generation] { return ai.focus_generation.load() != generation; };
    const std::stop_token stop = store::detached_stop_token(ai.focus_timers);
    while (!stale() && !stop.stop_requested()) {
        if (platform::mono_now() >= deadline) {
            (void)end_session(deps, ai, "finished", generation);
            return;
        }
        (void)platform::wait_until(deadline, stop, stale);
    }
}

Status start_focus_timer(const PlanDeps& deps, const std::shared_ptr<AiState>& ai, std::uint64_t generation,
                         platform::MonoTime deadline) {
    // Counted: it counts as ended only once what it holds of the program has gone.
    std::function<void()> body = [deps, ai, generation, deadline] {
        focus_timer(deps, *ai, generation, deadline);
    };
    return store::start_detached(ai->spawn_thread, ai->focus_timers, "ai-focus", std::move(body));
}


Result<CommandBody> start_reader(const FocusCommandContext& c, const CommandArgs& args) {
    auto plan = plan_argument(args);
    if (!plan) return fail(plan.error());
    auto given = args.required("minutes");
    if (!given) return fail(given.error());
    auto minutes = json::from_value_as<std::uint32_t>(**given);
    if (!minutes) return fail(args.invalid("minutes", minutes.error()));
    return CommandBody([c, plan = std::move(*plan), minutes = *minutes]() -> Result<Answer> {
        auto answer = ai_focus_start(c.deps, c.ai, plan, minutes);
        if (!answer) return fail(answer.error());
        return Answer{JsonText{std::move(*answer)}};
    });
}

Result<CommandBody> cancel_reader(const FocusCommandContext& c, const CommandArgs&) {
    return CommandBody([c]() -> Result<Answer> {
        const FocusEnd end = end_focus_session(c.deps, *c.ai, "cancelled");
        if (!end.ended) return fail("No focus session is running");
        return Answer{Value(std::int64_t{end.restored})};
    });
}

}  // namespace

Result<std::string> ai_focus_start(const PlanDeps& deps, const std::shared_ptr<AiState>& ai, Plan plan,
                                   std::uint32_t minutes) {
    if (auto on = ensure_ai_enabled(*deps.state); !on) return fail(on.error());
    if (minutes < kMinFocusMinutes || minutes > kMaxFocusMinutes) return fail("A focus session lasts 5 to 240 minutes");
    // The guard spans the running check, the plan run and the record.
    {
        std::lock_guard lock(ai->focus_start_lock);
        if (ai->focus_starting) return fail("A focus session is already running");
        ai->focus_starting = true;
    }
    struct Release {
        AiState& ai;
        ~Release() {
            {
                std::lock_guard lock(ai.focus_start_lock);
                ai.focus_starting = false;
            }
            ai.focus_start_done.notify_all();
        }
    } release{*ai};
    if (session_running(*ai)) return fail("A focus session is already running");

    plan.kind = "focus";
    auto run = execute_plan(deps, plan);
    if (!run) return fail(run.error());

    const std::uint64_t generation = ai->focus_generation.fetch_add(1) + 1;
    const std::int64_t now = unix_seconds_now();
    const std::uint64_t length = std::uint64_t{minutes} * 60;
    FocusSession session;
    session.endsAt = static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0)) + length;
    session.minutes = minutes;
    session.session = generation;
    session.snapshot = std::make_shared<AiUndo>(std::move(run->undo));
    session.deadline = platform::mono_now() + std::chrono::seconds(length);
    const std::string status = json::to_compact(focus_status_json(session, std::max<std::int64_t>(now, 0)));
    const platform::MonoTime deadline = session.deadline;
    {
        std::lock_guard lock(ai->focus_lock);
        ai->focus = std::move(session);
    }
    CV_INFO(kFocusLog, "ai focus session started ({} min)", minutes);
    if (auto started = start_focus_timer(deps, ai, generation, deadline); !started)
        CV_ERROR(kFocusLog, "cannot start the focus timer: {}", started.error());
    return "{\"result\":" + plan_run_json(*run) + ",\"focus\":" + status + "}";
}

FocusEnd end_focus_session(const PlanDeps& deps, AiState& ai, std::string_view reason) {
    return end_session(deps, ai, reason, std::nullopt);
}

FocusEnd end_focus_session_at_exit(const PlanDeps& deps, AiState& ai, std::string_view reason) {
    // A start still running its plan has moved windows already: its session is recorded and ended with
    // the rest. The guard is kept from here on, so a start asked for later is refused and moves nothing.
    {
        std::unique_lock lock(ai.focus_start_lock);
        ai.focus_start_done.wait(lock, [&ai] { return !ai.focus_starting; });
        ai.focus_starting = true;
    }
    return end_session(deps, ai, reason, std::nullopt);
}

void stop_focus_timers(AiState& ai) {
    store::wait_detached(ai.focus_timers);
}

CommandRows focus_command_rows(PlanDeps deps, std::shared_ptr<AiState> ai) {
    const FocusCommandContext context{std::move(deps), std::move(ai)};
    CommandRows rows;
    for (auto [name, reader] : {std::pair{std::string_view("ai_focus_start"), &start_reader},
                                std::pair{std::string_view("ai_focus_cancel"), &cancel_reader}}) {
        CommandRow row = make_row(name, kAiCommandsLog, context, reader);
        // The assistant's commands log their own failure line and leave no crash note.
        row.crash_note = false;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace corvane::ai
