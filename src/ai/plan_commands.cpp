#include "ai/plan_commands.h"

#include "ai/context.h"
#include "ai/plan.h"
#include "ai/validate.h"
#include "store/state.h"

namespace corvane::ai {

namespace {

constexpr std::string_view kTarget = "corvane_lib::ai::commands";

struct Context {
    PlanDeps deps;
    std::shared_ptr<AiState> ai;
};

Result<Plan> plan_argument(const CommandArgs& args) {
    auto given = args.required("plan");
    if (!given) return fail(given.error());
    auto plan = read_plan(**given);
    if (!plan) return fail(args.invalid("plan", plan.error()));
    return plan;
}

CommandRow ai_row(std::string_view name, const Context& context,
                  Result<CommandBody> (*reader)(const Context&, const CommandArgs&)) {
    CommandRow row = make_row(name, kTarget, context, reader);
    // The assistant's commands log their own failure line and leave no crash note.
    row.crash_note = false;
    return row;
}

Result<CommandBody> validate_reader(const Context& c, const CommandArgs& args) {
    auto plan = plan_argument(args);
    if (!plan) return fail(plan.error());
    return CommandBody([c, plan = std::move(*plan)]() -> Result<Answer> {
        const AiWorld world = list_windows_for_ai(*c.deps.state, c.deps.monitor_control.get());
        auto checked = validate_plan(plan, world);
        if (!checked) return fail(checked.error());
        return Answer{JsonText{write_checked_plan(*checked)}};
    });
}

Result<CommandBody> execute_reader(const Context& c, const CommandArgs& args) {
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

Result<CommandBody> undo_reader(const Context& c, const CommandArgs&) {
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

CommandRows plan_command_rows(PlanDeps deps, std::shared_ptr<AiState> ai) {
    const Context context{std::move(deps), std::move(ai)};
    return {ai_row("ai_validate_plan", context, &validate_reader), ai_row("ai_execute_plan", context, &execute_reader),
            ai_row("ai_undo", context, &undo_reader)};
}

}  // namespace corvane::ai
