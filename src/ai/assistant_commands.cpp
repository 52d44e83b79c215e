/*
 * Builds the assistant's page commands that are not plans: a display diagnosis, a title-rule
 * proposal and a preview of what would be sent. Each reader checks its arguments when the command
 * arrives. It then returns a body that does the blocking work later, holding a copy of the shared
 * context of plan dependencies and AI state. The diagnosis runs the local checks first, and asks
 * the model only when asked to and when there are issues; it keeps only explanations of issues it
 * found itself. Model text is cut to fixed lengths and counts before it goes back to the page.
 */
#include "ai/assistant_commands.h"

#include "ai/commands.h"
#include "ai/diagnose.h"
#include "ai/keys.h"
#include "json/codec.h"
#include "json/writer.h"
#include "ai/payload_preview.h"
#include "ai/providers.h"
#include "ai/title_match.h"
#include "ai/usage.h"
#include "display/display_modes.h"
#include "display/monitors.h"
#include "display/monitor_numbering.h"
#include "monitor_control/brightness.h"
#include "monitor_control/monitor_control_state.h"
#include "store/logging.h"
#include "store/state.h"
#include "text/redaction.h"
#include "text/unicode.h"
#include "window_profiles/profile_lookup.h"

namespace corvane::ai {

namespace {

using json::Value;

// These are the caps on the model's diagnosis answer: at most 20 kept explanations, a summary of
// 800 characters and 600 characters per explanation.
constexpr std::size_t kMaxItems = 20;
constexpr std::size_t kSummaryChars = 800;
constexpr std::size_t kExplanationChars = 600;

// Gives a null value when there is no fix. Otherwise it writes "kind" plus only the members the
// fix has, with the sizes widened to 64-bit numbers.
Value fix_json(const std::optional<DiagnoseFix>& fix) {
    if (!fix) return Value();
    json::Object out{{"kind", Value(fix->kind)}};
    if (fix->monitorId) out.emplace_back("monitorId", Value(*fix->monitorId));
    if (fix->width) out.emplace_back("width", Value(std::uint64_t{*fix->width}));
    if (fix->height) out.emplace_back("height", Value(std::uint64_t{*fix->height}));
    if (fix->refreshHz) out.emplace_back("refreshHz", Value(std::uint64_t{*fix->refreshHz}));
    return Value(std::move(out));
}

// Every assistant command body captures this by value. The AiState is shared, so a body that runs
// after the reader has returned still reaches it.
struct AssistantCommandContext {
    PlanDeps deps;
    std::shared_ptr<AiState> ai;
};

Result<CommandBody> diagnose_reader(const AssistantCommandContext& c, const CommandArgs& args) {
    auto use_ai = args.flag("useAi");
    if (!use_ai) return fail(use_ai.error());
    const json::Value* given = args.optional("uiLanguage");
    // The language is copied out of the arguments, because the body runs later and must not point
    // into them.
    std::optional<json::Value> language = given ? std::optional<json::Value>(*given) : std::nullopt;
    return CommandBody([c, use_ai = *use_ai, language]() -> Result<Answer> {
        LocalDiagnosis local = run_local_display_checks(c.deps);
        // The language is passed as a pointer, which is null when the page sent none.
        auto result = ai_diagnose(c.deps, *c.ai, std::move(local), use_ai, language ? &*language : nullptr);
        if (!result) return fail(result.error());
        return Answer(std::move(*result));
    });
}

Result<CommandBody> title_match_reader(const AssistantCommandContext& c, const CommandArgs& args) {
    auto profile = args.text("profile");
    if (!profile) return fail(profile.error());
    auto index_value = args.required("entryIndex");
    if (!index_value) return fail(index_value.error());
    // A value that does not fit an unsigned 32-bit index is refused as an invalid "entryIndex"
    // before any body is made.
    auto index = json::from_value_as<std::uint32_t>(**index_value);
    if (!index) return fail(args.invalid("entryIndex", index.error()));
    const json::Value* given = args.optional("uiLanguage");
    std::optional<json::Value> language = given ? std::optional<json::Value>(*given) : std::nullopt;
    return CommandBody([c, profile = *profile, index = *index, language]() -> Result<Answer> {
        auto result = ai_suggest_title_match(c.deps, *c.ai, profile, index, language ? &*language : nullptr);
        if (!result) return fail(result.error());
        return Answer(std::move(*result));
    });
}

Result<CommandBody> preview_reader(const AssistantCommandContext& c, const CommandArgs& args) {
    auto kind = args.text("kind");
    if (!kind) return fail(kind.error());
    return CommandBody([c, kind = *kind]() -> Result<Answer> {
        // Settings and the window list are read when the body runs, not when the command arrives,
        // so the preview matches the state at that moment.
        const settings::Settings settings = store::settings_snapshot(*c.deps.state);
        const AiWorld world = list_windows_for_ai(*c.deps.state, c.deps.monitor_control.get());
        auto preview = payload_preview(kind, settings, world);
        if (!preview) return fail(preview.error());
        return Answer(std::move(*preview));
    });
}

}  // namespace

LocalDiagnosis run_local_display_checks(const PlanDeps& deps) {
    // One numbering serves both the enumeration and the mode listing, so the ids used to look up
    // modes match the monitors listed.
    const display::MonitorNumbering numbering = display::monitor_numbering(deps.state->published);
    LocalDiagnosis out;
    out.monitors = display::enumerate_monitors(numbering);
    // DDC/CI support and brightness are filled in only when monitor control is present.
    if (deps.monitor_control) monitor_control::fill_monitor_brightness(deps.monitor_control->ddc, out.monitors);
    MonitorModes modes;
    for (const display::MonitorInfo& m : out.monitors) {
        // A monitor whose modes cannot be listed gets an empty list instead of failing the whole
        // diagnosis, so every monitor still has an entry in modes.
        auto listed = display::list_display_modes(m.id, numbering);
        modes.emplace_back(m.id, listed ? std::move(*listed) : std::vector<display::DisplayMode>{});
    }
    const bool sticky = store::settings_snapshot(*deps.state).cursor.stickyEdgeFix;
    out.issues = diagnose_display_setup(out.monitors, modes, sticky);
    return out;
}

std::string clip_text(std::string_view text, std::size_t n) {
    // Trimming and dropping control characters come before the cut, so the limit counts only
    // characters that are kept.
    const std::string cleaned = remove_control_chars(trim_white_space(text));
    return std::string(take_scalars(cleaned, n));
}

std::optional<Value> read_diagnose_item(const Value& element, const std::vector<std::string>& codes) {
    if (!element.is_object()) return std::nullopt;
    const Value* code = element.find("code");
    const Value* explanation = element.find("explanation");
    if (!code || !code->is_string() || !explanation || !explanation->is_string()) return std::nullopt;
    // Codes the local checks did not report are dropped, so the model can explain issues but
    // cannot add any. The item is rebuilt from "code" and the clipped explanation alone, leaving
    // out any other members.
    if (std::ranges::find(codes, code->as_string()) == codes.end()) return std::nullopt;
    return Value(json::Object{{"code", Value(code->as_string())},
                              {"explanation", Value(clip_text(explanation->as_string(), kExplanationChars))}});
}

SchemaNode diagnose_answer_schema() {
    // Both members of each item are marked required, and so are both top-level members.
    SchemaNode item = schema_object({{schema_text("The issue code this explains"), "code", true},
                                     {schema_text("Why it matters and how to fix it, short"), "explanation", true}});
    return schema_object({{schema_text("Two or three sentences, in the user's language"), "summary", true},
                          {schema_array(std::move(item), "One item per issue"), "items", true}});
}

Value diagnose_issues_json(const std::vector<DiagnoseIssue>& issues) {
    json::Array out;
    for (const DiagnoseIssue& i : issues) {
        json::Array monitors;
        for (std::uint32_t n : i.monitors) monitors.emplace_back(std::uint64_t{n});
        out.emplace_back(json::Object{{"code", Value(i.code)},
                                      {"severity", Value(i.severity)},
                                      {"monitors", Value(std::move(monitors))},
                                      {"params", i.params},
                                      {"fix", fix_json(i.fix)}});
    }
    return Value(std::move(out));
}

Result<Value> ai_diagnose(const PlanDeps& deps, AiState& ai, LocalDiagnosis local, bool use_ai,
                          const json::Value* ui_language) {
    Value issues = diagnose_issues_json(local.issues);
    // Without a request, or without issues, the model is not called and the assistant need not be
    // turned on. The answer then holds "issues" only.
    if (!use_ai || local.issues.empty()) return Value(json::Object{{"issues", std::move(issues)}});

    auto settings = ensure_ai_enabled(*deps.state);
    if (!settings) return fail(settings.error());
    auto call = check_provider_ready(settings->ai);
    if (!call) return fail(call.error());
    // The model is sent the monitors and findings prepared for it, not the page's issue list,
    // inside sorted objects.
    Value context = sorted_object({{"monitors", monitors_for_ai(local.monitors, *settings)},
                                   {"issues", findings_for_ai(local.issues)}});
    Value options = sorted_object({{"uiLanguage", Value(sanitize_ui_language(ui_language))}});
    const std::string user = json::to_compact(
        build_user_message("Explain these display issues.", std::move(context), std::move(options)));
    // Progress is sent before the blocking provider call, so pages hear of the wait while it
    // lasts.
    emit_ai_progress(ai, "diagnose", "thinking");
    auto answer = call_provider(provider_base_url(), *call, diagnosis_system_text(), user, diagnose_answer_schema());
    if (!answer) return fail(answer.error());
    // Tokens are accounted before the answer is read, so they are recorded even when nothing in
    // the answer is usable.
    account_ai_call(ai, "diagnose", *call, answer->inputTokens, answer->outputTokens);

    std::vector<std::string> codes;
    for (const DiagnoseIssue& i : local.issues) codes.push_back(i.code);
    json::Array items;
    std::string summary;
    // An answer that is not an object, or that lacks "items" or "summary", still succeeds with an
    // empty summary and an empty list; usage is returned either way.
    if (answer->answer.is_object()) {
        if (const Value* list = answer->answer.find("items"); list && list->is_array()) {
            for (const Value& element : list->as_array()) {
                // The loop stops at 20 kept items; elements that are rejected do not count toward
                // the cap.
                if (items.size() == kMaxItems) break;
                if (auto item = read_diagnose_item(element, codes)) items.push_back(std::move(*item));
            }
        }
        if (const Value* text = answer->answer.find("summary"); text && text->is_string())
            summary = clip_text(text->as_string(), kSummaryChars);
    }
    return Value(json::Object{
        {"issues", std::move(issues)},
        {"ai", Value(json::Object{{"summary", Value(std::move(summary))}, {"items", Value(std::move(items))}})},
        {"usage", call_usage_json(CallUsage{answer->inputTokens, answer->outputTokens})}});
}

SchemaNode title_match_answer_schema() {
    return schema_object(
        {{schema_enum({"smart", "exact", "contains", "regex"}, "How to match the title"), "matchMode", true},
         {schema_text("contains: a stable substring; regex: a short case-insensitive regular expression; otherwise \"\""),
          "pattern", true},
         {schema_text("One short sentence, in the user's language"), "reason", true}});
}

Result<Value> ai_suggest_title_match(const PlanDeps& deps, AiState& ai, std::string_view profile,
                                     std::uint32_t entry_index, const json::Value* ui_language) {
    auto found = window_profiles::find_window_profile_clone(*deps.state, profile);
    if (!found) return fail(found.error());
    // An index past the end of the profile's entries is refused before the settings are read.
    if (entry_index >= found->entries.size()) return fail("Invalid window index");
    const settings::ProfileEntry& entry = found->entries[entry_index];
    const settings::Settings settings = store::settings_snapshot(*deps.state);
    // With the assistant off or titles not allowed to be sent, the local rule is returned. The
    // title then never goes to a provider, and no key or provider check is made.
    if (!settings.ai.enabled || !settings.ai.sendTitles) return title_suggestion_json(local_title_suggestion(entry.title));

    auto call = check_provider_ready(settings.ai);
    if (!call) return fail(call.error());
    // The title sent is stripped of control characters and cut to 300 characters, but the answer
    // is checked against the untouched title.
    const std::string title = std::string(take_scalars(remove_control_chars(entry.title), 300));
    // Only a string language is passed on; any other value becomes null.
    Value language = ui_language && ui_language->is_string() ? Value(ui_language->as_string()) : Value();
    Value context = sorted_object({{"exe", Value(entry.exe)}, {"title", Value(title)}});
    Value options = sorted_object({{"uiLanguage", std::move(language)}});
    const std::string user = json::to_compact(
        build_user_message("Suggest a title match for this window.", std::move(context), std::move(options)));
    emit_ai_progress(ai, "titleMatch", "thinking");
    auto answer = call_provider(provider_base_url(), *call, title_match_system_text(), user, title_match_answer_schema());
    if (!answer) return fail(answer.error());
    // Counted before the answer is read: a refused proposal was still paid for.
    account_ai_call(ai, "titleMatch", *call, answer->inputTokens, answer->outputTokens);
    auto suggestion = read_title_answer(answer->answer, entry.title);
    if (!suggestion) return fail(suggestion.error());
    return title_suggestion_json(*suggestion);
}

CommandRows assistant_command_rows(PlanDeps deps, std::shared_ptr<AiState> ai) {
    // One context is built once and copied into each of the three rows.
    const AssistantCommandContext context{std::move(deps), std::move(ai)};
    CommandRows rows;
    // Each pair joins a command name to its argument reader; make_row ties the reader to the
    // shared context and the AI commands log.
    for (auto [name, reader] : {std::pair{std::string_view("ai_diagnose"), &diagnose_reader},
                                std::pair{std::string_view("ai_suggest_title_match"), &title_match_reader},
                                std::pair{std::string_view("ai_preview_payload"), &preview_reader}}) {
        CommandRow row = make_row(name, kAiCommandsLog, context, reader);
        // The assistant's commands log their own failure line and leave no crash note.
        row.crash_note = false;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace corvane::ai
