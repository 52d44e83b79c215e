/*
 * Builds the preview of what one AI feature would send: provider, model, host, whether window
 * titles are included, the system text and the user message, with placeholders in place of the
 * user's request. Wallpaper is a fixed image request to OpenAI. Schedule, diagnose, titleMatch and
 * the five plan kinds take their system text and context from the prompt and context builders. Any
 * other kind fails with "Unknown AI feature".
 */
#include "ai/payload_preview.h"

#include <array>

#include "ai/diagnose.h"
#include "ai/keys.h"
#include "ai/net.h"

namespace corvane::ai {

namespace {

using json::Value;

// These kinds share task_prompt_for_kind and build_ai_context; the other kinds are handled by name
// before this list is searched.
constexpr std::array<std::string_view, 5> kPlanKinds = {"command", "organize", "layout", "trigger", "focus"};

std::string_view host_of(std::string_view provider) {
    if (provider == "anthropic") return kAnthropicHost;
    if (provider == "openrouter") return kOpenRouterHost;
    if (provider == "openai") return kOpenAiHost;
    if (provider == "gemini") return kGeminiHost;
    return "127.0.0.1:11434";
}

Value answer(std::string_view provider, std::string_view model, std::string_view host, bool titles,
             std::string_view system, Value user) {
    return Value(json::Object{{"provider", Value(provider)},
                              {"model", Value(model)},
                              {"host", Value(host)},
                              {"titlesIncluded", Value(titles)},
                              {"system", Value(system)},
                              {"user", std::move(user)}});
}

}  // namespace

Result<Value> payload_preview(std::string_view kind, const settings::Settings& s, const AiWorld& world) {
    const bool titles = s.ai.sendTitles;
    // Wallpaper ignores the configured provider and model, and its system text is empty.
    if (kind == "wallpaper") {
        Value user = sorted_object(
            {{"model", Value("gpt-image-2")},
             {"n", Value(std::int64_t{1})},
             {"prompt", Value("Desktop wallpaper for a 2560x1440 landscape monitor. <style>. <your prompt>. No text, "
                              "no logos, no watermarks.")},
             {"size", Value("1536x1024")}});
        return answer("openai", "gpt-image-2", kOpenAiHost, titles, "", std::move(user));
    }
    std::string system;
    Value context;
    if (kind == "schedule") {
        system = task_prompt_for_kind(kind);
        context = build_schedule_context(world.monitors, s);
    } else if (kind == "diagnose") {
        system = std::string(diagnosis_system_text());
        const auto issues = diagnose_display_setup(world.monitors, {}, s.cursor.stickyEdgeFix);
        context = sorted_object({{"monitors", monitors_for_ai(world.monitors, s)}, {"issues", findings_for_ai(issues)}});
    } else if (kind == "titleMatch") {
        system = std::string(title_match_system_text());
        // With sendTitles off, the title placeholder becomes "", so the preview shows that the
        // title is left out.
        context = sorted_object({{"exe", Value("<app.exe>")}, {"title", Value(titles ? "<window title>" : "")}});
    } else if (std::ranges::find(kPlanKinds, kind) != kPlanKinds.end()) {
        system = task_prompt_for_kind(kind);
        context = build_ai_context(world, s, kind);
    } else {
        return fail("Unknown AI feature");
    }
    // Every text kind ends in the same user message, with placeholders for the request and the UI
    // language.
    Value user = build_user_message("<your request>", std::move(context),
                                    sorted_object({{"uiLanguage", Value("<ui language>")}}));
    return answer(s.ai.provider, effective_model(s.ai), host_of(s.ai.provider), titles, system, std::move(user));
}

}  // namespace corvane::ai
