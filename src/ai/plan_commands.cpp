/*
 * Builds the four page-command rows of the AI assistant and runs the plan request behind ai_plan.
 * Each row's reader reads its arguments when the command arrives and returns a CommandBody closure
 * that does the work later. Every closure holds a copy of one PlanCommandContext, so all rows
 * share the same AiState through its shared pointer. The execute body stores its undo in that
 * state's slot under undo_lock, and the undo body takes it out, so only the latest run that
 * changed something can be undone, and only once. ai_plan checks settings, kind, prompt and
 * provider before it takes the desk snapshot, calls the model, reads and validates the answer, and
 * builds its JSON reply by hand.
 */
#include "ai/plan_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "ai/answers.h"
#include "ai/commands.h"
#include "ai/context.h"
#include "ai/keys.h"
#include "ai/plan.h"
#include "ai/providers.h"
#include "ai/schemas.h"
#include "ai/usage.h"
#include "ai/validate.h"
#include "json/codec.h"
#include "json/writer.h"
#include "settings/settings.h"
#include "store/state.h"
#include "text/unicode.h"
#include "text/util.h"

namespace corvane::ai {

namespace {

constexpr std::string_view kPlanCommandsLog = "corvane_lib::ai::commands";

// Copied by value into each closure. The deps travel with every command, and the AiState pointer
// is shared by all four rows.
struct PlanCommandContext {
    PlanDeps deps;
    std::shared_ptr<AiState> ai;
};


// Each reader receives the context that is stored in the row.
CommandRow ai_row(std::string_view name, const PlanCommandContext& context,
                  Result<CommandBody> (*reader)(const PlanCommandContext&, const CommandArgs&)) {
    CommandRow row = make_row(name, kPlanCommandsLog, context, reader);
    // The assistant's commands log their own failure line and leave no crash note.
    row.crash_note = false;
    return row;
}

// The plan is read when arguments are read, so an unreadable plan fails before any work is queued.
// The snapshot is taken only when the body runs. Unlike execute, this body does not check whether
// the assistant is enabled.
Result<CommandBody> validate_reader(const PlanCommandContext& c, const CommandArgs& args) {
    auto plan = plan_argument(args);
    if (!plan) return fail(plan.error());
    return CommandBody([c, plan = std::move(*plan)]() -> Result<Answer> {
        const AiWorld world = list_windows_for_ai(*c.deps.state, c.deps.monitor_control.get());
        auto checked = validate_plan(plan, world);
        if (!checked) return fail(checked.error());
        return Answer{JsonText{write_checked_plan(*checked)}};
    });
}

// The enabled check happens when the body runs, not when arguments are read. The undo slot is
// replaced only when the run did at least one thing, so a run that changed nothing keeps the
// previous undo. The shared undo is built before the lock is taken, which keeps the locked section
// to one move.
Result<CommandBody> execute_reader(const PlanCommandContext& c, const CommandArgs& args) {
    auto plan = plan_argument(args);
    if (!plan) return fail(plan.error());
    return CommandBody([c, plan = std::move(*plan)]() -> Result<Answer> {
        if (auto on = ensure_ai_enabled(*c.deps.state); !on) return fail(on.error());
        auto run = execute_plan(c.deps, plan);
        if (!run) return fail(run.error());
        if (run->done > 0) {
            auto kept = std::make_shared<AiUndo>(std::move(run->undo));
            std::lock_guard lock(c.ai->undo_lock);
            c.ai->undo = std::move(kept);
        }
        return Answer{JsonText{plan_run_json(*run)}};
    });
}

// kind and prompt must be text. options is optional, copied so the closure owns it, and passed on
// as a pointer that is null when absent.
Result<CommandBody> plan_reader(const PlanCommandContext& c, const CommandArgs& args) {
    auto kind = args.text("kind");
    if (!kind) return fail(kind.error());
    auto prompt = args.text("prompt");
    if (!prompt) return fail(prompt.error());
    std::optional<json::Value> options;
    if (const json::Value* given = args.optional("options")) options = *given;
    return CommandBody([c, kind = std::move(*kind), prompt = std::move(*prompt), options = std::move(options)]() -> Result<Answer> {
        auto answer = ai_plan(c.deps, *c.ai, kind, prompt, options ? &*options : nullptr);
        if (!answer) return fail(answer.error());
        return Answer{JsonText{std::move(*answer)}};
    });
}

// The exchange under the lock hands the undo to one caller only: a second concurrent ai_undo finds
// null and answers "Nothing to undo". The undo itself runs outside the lock, and the answer is the
// count it returns.
Result<CommandBody> undo_reader(const PlanCommandContext& c, const CommandArgs&) {
    return CommandBody([c]() -> Result<Answer> {
        std::shared_ptr<AiUndo> taken;
        {
            std::lock_guard lock(c.ai->undo_lock);
            taken = std::exchange(c.ai->undo, nullptr);
        }
        if (!taken) return fail("Nothing to undo");
        const std::uint32_t count = undo_ai_changes(std::move(*taken), c.deps);
        return Answer{json::Value(std::int64_t{count})};
    });
}

}  // namespace

// A missing "plan" fails with the argument reader's error; a plan that is present but unreadable
// fails through args.invalid, carrying the plan reader's description.
Result<Plan> plan_argument(const CommandArgs& args) {
    auto given = args.required("plan");
    if (!given) return fail(given.error());
    auto plan = read_plan(**given);
    if (!plan) return fail(args.invalid("plan", plan.error()));
    return plan;
}

// A `given` that is not an object is treated as absent. uiLanguage is always set, even when none
// was sent. Keys that do not belong to the kind are ignored.
Result<json::Value> plan_request_options(std::string_view kind, const json::Value* given) {
    const json::Value* object = given && given->is_object() ? given : nullptr;
    json::Object out{{"uiLanguage", json::Value(sanitize_ui_language(object ? object->find("uiLanguage") : nullptr))}};
    if (kind == "focus") {
        const json::Value* minutes = object ? object->find("minutes") : nullptr;
        // The value is clamped before rounding. So 3 gives 5, 90.4 gives 90, 300 gives 240, and a
        // string, a missing value or infinity gives 50.
        double m = minutes && minutes->is_number() ? minutes->as_double() : 50.0;
        if (!std::isfinite(m)) m = 50.0;
        out.emplace_back("minutes", json::Value(static_cast<std::int64_t>(std::round(std::clamp(m, 5.0, 240.0)))));
    }
    if (kind == "layout") {
        const json::Value* save_as = object ? object->find("saveAs") : nullptr;
        // A blank or whitespace-only saveAs is dropped silently; a non-blank name that fails
        // validate_name fails the whole request.
        if (save_as && save_as->is_string() && !trim_white_space(save_as->as_string()).empty()) {
            auto name = validate_name(save_as->as_string());
            if (!name) return fail(name.error());
            out.emplace_back("saveAs", json::Value(*name));
        }
    }
    return sorted_object(std::move(out));
}

Result<std::string> ai_plan(const PlanDeps& deps, AiState& ai, std::string_view kind, std::string_view prompt,
                            const json::Value* options) {
    auto settings = ensure_ai_enabled(*deps.state);
    if (!settings) return fail(settings.error());
    // The kind must match one of the six feature kinds exactly.
    if (std::ranges::find(kPlanFeatureKinds, kind) == kPlanFeatureKinds.end()) return fail("Unknown AI feature");
    const std::string_view request = trim_white_space(prompt);
    // Length is counted in Unicode scalars after trimming, so 2000 characters pass and 2001 fail.
    if (count_scalars(request) > kMaxPlanPromptChars) return fail("The request is too long (at most 2000 characters)");
    // Only organize accepts an empty request; it is sent with the fixed default sentence below
    // instead.
    if (request.empty() && kind != "organize") return fail("Type what you want first");
    // Every local check, including the options, runs before the first progress event, the snapshot
    // and the network call.
    auto call = check_provider_ready(settings->ai);
    if (!call) return fail(call.error());
    auto sent_options = plan_request_options(kind, options);
    if (!sent_options) return fail(sent_options.error());

    emit_ai_progress(ai, kind, "reading");
    const AiWorld world = list_windows_for_ai(*deps.state, deps.monitor_control.get());
    // The schedule feature is given only the monitors; every other kind gets the full window
    // context for its kind.
    json::Value context = kind == "schedule" ? build_schedule_context(world.monitors, *settings)
                                             : build_ai_context(world, *settings, kind);
    const std::string user = json::to_compact(build_user_message(
        request.empty() ? std::string_view("Organize my open windows.") : request, std::move(context), std::move(*sent_options)));
    const SchemaNode schema = answer_schema_for_kind(kind);
    emit_ai_progress(ai, kind, "thinking");

    auto answered = call_provider(provider_base_url(), *call, task_prompt_for_kind(kind), user, schema);
    if (!answered) return fail(answered.error());
    // Usage is recorded as soon as the call succeeds, before the answer is read, so tokens count
    // even when the answer is then rejected.
    account_ai_call(ai, kind, *call, answered->inputTokens, answered->outputTokens);
    emit_ai_progress(ai, kind, "validating");
    // The null such an answer carries is refused by every reader below, but organize's would call it no
    // options: it is a malformed plan.
    if (answered->repeatedKey && kind != "schedule") return fail("The model returned a malformed plan");

    json::Array warnings;
    const std::uint64_t warn_at = settings->ai.monthlyTokenWarn;
    // A limit of 0 turns the warning off; otherwise it fires only when the month total is strictly
    // above the limit, e.g. 100001 tokens against 100000.
    if (warn_at != 0) {
        const Month month = current_month_usage(ai).counts;
        if (month.inputTokens + month.outputTokens > warn_at) warnings.emplace_back("monthlyLimit");
    }

    // The list stays "[]" for schedule, which reports through the separate schedule object
    // instead.
    std::string plans = "[";
    std::optional<ScheduleProposal> schedule;
    if (kind == "schedule") {
        auto read = parse_brightness_schedule(answered->answer);
        if (!read) return fail(read.error());
        schedule = std::move(*read);
    } else {
        auto read = parse_plan_options(kind, answered->answer);
        if (!read) return fail(read.error());
        bool any_invalid = false;
        // A plan that validate_plan cannot check fails the whole request. A plan that is checked
        // but invalid is still sent, and it raises the invalidSteps warning once.
        for (const Plan& plan : *read) {
            auto checked = validate_plan(plan, world);
            if (!checked) return fail(checked.error());
            any_invalid = any_invalid || !checked->valid;
            // The buffer starts as "[", so a size above 1 means a plan has already been written
            // and needs a comma.
            if (plans.size() > 1) plans += ',';
            plans += write_checked_plan(*checked);
        }
        if (any_invalid) warnings.emplace_back("invalidSteps");
    }
    plans += ']';

    std::string out = "{\"plans\":" + plans;
    out += ",\"warnings\":" + json::to_compact(json::Value(std::move(warnings)));
    out += ",\"usage\":" + json::to_compact(call_usage_json({answered->inputTokens, answered->outputTokens}));
    // Present only for the schedule kind; its points are written by the generic JSON writer.
    if (schedule) {
        out += ",\"schedule\":{\"summary\":" + json::to_compact(json::Value(schedule->summary)) + ",\"points\":";
        json::write_as(out, schedule->points);
        out += '}';
    }
    out += '}';
    return out;
}

// One context is built and copied into each of the four rows.
CommandRows plan_command_rows(PlanDeps deps, std::shared_ptr<AiState> ai) {
    const PlanCommandContext context{std::move(deps), std::move(ai)};
    return {ai_row("ai_validate_plan", context, &validate_reader), ai_row("ai_execute_plan", context, &execute_reader),
            ai_row("ai_undo", context, &undo_reader), ai_row("ai_plan", context, &plan_reader)};
}

}  // namespace corvane::ai
