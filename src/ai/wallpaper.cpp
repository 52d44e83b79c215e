/*
 * Generates desktop wallpapers with the OpenAI image call and puts a generated set on the desktop.
 * `ai_generate_wallpaper` checks the settings, key, prompt, mode and style, and takes at most
 * kWallpaperMonitorLimit monitors. It then runs either `per_monitor`, which saves one whole
 * picture per monitor, or `panorama`, which cuts one picture into a piece per monitor; both send
 * progress events, record usage and hand the picture bytes with their decode share to the save
 * step. Only after every save succeeds does the set replace `ai.last_generated` under
 * `generated_lock`. `apply_generated_wallpapers` later reads that slot by id, so a newer
 * generation makes an older id unusable.
 */
#include "ai/wallpaper.h"

#include <fmt/format.h>

#include <chrono>

#include "ai/assistant_commands.h"
#include "ai/commands.h"
#include "ai/keys.h"
#include "ai/providers.h"
#include "ai/usage.h"
#include "ai/wallpaper_cut.h"
#include "ai/wallpaper_image.h"
#include "ai/wallpaper_save.h"
#include "desktop/wallpaper.h"
#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "image/image_header.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "store/logging.h"
#include "store/state.h"
#include "text/redaction.h"

namespace corvane::ai {

namespace {

using json::Value;

// Appended last to both the per-monitor and the panorama prompt.
constexpr std::string_view kClosing = "No text, no letters, no logos, no watermarks.";

// A blocking step's failure is logged under its own name; the command's line follows from its row.
template <class T>
Result<T> step(std::string_view name, Result<T> result) {
    // Only the logged text is passed through redact_error_text; the result goes back unchanged, so
    // the caller still fails with the original error.
    if (!result) CV_WARN(kAiCommandsLog, "command {} failed: {}", name, redact_error_text(result.error()));
    return result;
}

// Without an emitter nothing is reported. For three monitors in perMonitor mode the events run
// generatingImage 1/3, scaling 1/3, generatingImage 2/3 and so on; a panorama sends 1/1 for each
// stage.
void emit_wallpaper_progress(AiState& ai, std::string_view stage, std::uint32_t current, std::uint32_t total) {
    if (!ai.emit_event) return;
    try {
        ai.emit_event("ai-progress", json::to_compact(Value(json::Object{{"kind", Value("wallpaper")},
                                                                         {"stage", Value(stage)},
                                                                         {"current", Value(std::uint64_t{current})},
                                                                         {"total", Value(std::uint64_t{total})}})));
    } catch (...) {
        // Only a report to the pages: the command goes on.
    }
}

std::vector<display::MonitorInfo> wallpaper_monitors(const PlanDeps& deps) {
    auto monitors = display::enumerate_monitors(display::monitor_numbering(deps.state->published));
    // With ten monitors, only the first eight in enumeration order get a picture.
    if (monitors.size() > kWallpaperMonitorLimit) monitors.resize(kWallpaperMonitorLimit);
    return monitors;
}

// The picture's bytes with the share that holds them, for the save step to take over.
image::HeldBytes held_picture(OpenAiImage& picture) {
    // Both members are moved out, so the caller must read anything it needs from the picture (its
    // header, its token counts) before this call.
    image::HeldBytes held;
    held.share = std::move(picture.share);
    held.bytes = std::move(picture.bytes);
    return held;
}

// Every saved image across the monitors, with token usage summed over every picture requested.
struct Generated {
    std::vector<SavedImage> images;
    CallUsage usage;
};

// Stops at the first failure. The usage of pictures already returned has been recorded by then,
// and nothing reaches the remembered slot.
Result<Generated> per_monitor(AiState& ai, const std::vector<display::MonitorInfo>& monitors, std::string_view key,
                              std::string_view style, std::string_view prompt, const std::string& set_id) {
    Generated out;
    // The monitor list is capped at eight, so the count fits.
    const auto total = static_cast<std::uint32_t>(monitors.size());
    for (std::uint32_t i = 0; i < total; ++i) {
        const display::MonitorInfo& m = monitors[i];
        emit_wallpaper_progress(ai, "generatingImage", i + 1, total);
        // A 2560x1440 monitor has a ratio of 1.78, so it asks for 1536x1024.
        const auto [w, h] = image_size_for_monitor(m);
        auto picture = generate_openai_image(*ai.decode_budget, provider_base_url(), key,
                                             monitor_wallpaper_prompt(m, style, prompt), w, h);
        if (!picture) return fail(picture.error());
        // Recorded as soon as each picture arrives, so a later failure still counts the pictures
        // already returned.
        record_ai_usage(ai, picture->inputTokens, picture->outputTokens, 1);
        out.usage.inputTokens += picture->inputTokens;
        out.usage.outputTokens += picture->outputTokens;
        emit_wallpaper_progress(ai, "scaling", i + 1, total);
        // One job with no crop, so the whole picture is used for this monitor.
        auto saved = step("ai_wallpaper_save", save_generated_wallpaper(held_picture(*picture), {MonitorImageJob{m, {}}},
                                                                        set_id));
        if (!saved) return fail(saved.error());
        out.images.insert(out.images.end(), saved->begin(), saved->end());
    }
    return out;
}

// One 1536x1024 request, whatever the number of monitors.
Result<Generated> panorama(AiState& ai, const std::vector<display::MonitorInfo>& monitors, std::string_view key,
                           std::string_view style, std::string_view prompt, const std::string& set_id) {
    emit_wallpaper_progress(ai, "generatingImage", 1, 1);
    auto picture = generate_openai_image(*ai.decode_budget, provider_base_url(), key,
                                         panorama_wallpaper_prompt(monitors.size(), style, prompt), 1536, 1024);
    if (!picture) return fail(picture.error());
    record_ai_usage(ai, picture->inputTokens, picture->outputTokens, 1);
    Generated out;
    out.usage = {picture->inputTokens, picture->outputTokens};
    emit_wallpaper_progress(ai, "scaling", 1, 1);
    const auto pieces = wallpaper_monitor_layout(monitors);
    // The size from the header alone: the save step decodes the picture, once. An unreadable header
    // takes the size asked for, and the save step then refuses the picture.
    std::uint32_t width = 1536, height = 1024;
    // Must come before held_picture on the next steps, which moves the bytes away.
    if (auto header = image::read_image_header(picture->bytes)) {
        width = header->width;
        height = header->height;
    }
    // Pieces are laid out in frame units and scaled to the real picture. A 3072x2048 header would
    // double every piece.
    const auto jobs = pair_monitors_with_images(monitors, pieces, width, height);
    auto saved = step("ai_wallpaper_save", save_generated_wallpaper(held_picture(*picture), jobs, set_id));
    if (!saved) return fail(saved.error());
    out.images = std::move(*saved);
    return out;
}

// Copied by value into each command body, so the shared pointers keep the AI and wallpaper states
// alive while a body is pending.
struct WallpaperCommandContext {
    PlanDeps deps;
    std::shared_ptr<AiState> ai;
    std::shared_ptr<desktop::WallpaperState> wallpaper;
};

// All three arguments are read before any work, so an argument that args.text rejects fails the
// command before the body exists.
Result<CommandBody> generate_reader(const WallpaperCommandContext& c, const CommandArgs& args) {
    auto prompt = args.text("prompt");
    if (!prompt) return fail(prompt.error());
    auto mode = args.text("mode");
    if (!mode) return fail(mode.error());
    auto style = args.text("style");
    if (!style) return fail(style.error());
    // The arguments are copied into the body, which may run after `args` is gone.
    return CommandBody([c, prompt = *prompt, mode = *mode, style = *style]() -> Result<Answer> {
        auto result = ai_generate_wallpaper(c.deps, *c.ai, prompt, mode, style);
        if (!result) return fail(result.error());
        return Answer(std::move(*result));
    });
}

Result<CommandBody> apply_reader(const WallpaperCommandContext& c, const CommandArgs& args) {
    auto id = args.text("id");
    if (!id) return fail(id.error());
    return CommandBody([c, id = *id]() -> Result<Answer> {
        auto count = apply_generated_wallpapers(*c.deps.state, *c.wallpaper, *c.ai, id);
        if (!count) return fail(count.error());
        // The number of monitors set, as an unsigned JSON number.
        return Answer(Value(std::uint64_t{*count}));
    });
}

}  // namespace

std::optional<std::string_view> find_wallpaper_style(std::string_view name) {
    for (const auto& [style, phrase] : kWallpaperStyles)
        if (style == name) return phrase;
    return std::nullopt;
}

std::string monitor_wallpaper_prompt(const display::MonitorInfo& monitor, std::string_view style_phrase,
                                     std::string_view prompt) {
    // A square monitor counts as landscape; 1080x1920 counts as portrait.
    const std::string_view orientation = monitor.width < monitor.height ? "portrait" : "landscape";
    return fmt::format("Desktop wallpaper for a {}x{} {} monitor. {}. {}. {}", monitor.width, monitor.height,
                       orientation, style_phrase, prompt, kClosing);
}

std::string panorama_wallpaper_prompt(std::size_t monitors, std::string_view style_phrase, std::string_view prompt) {
    return fmt::format(
        "Ultra-wide panoramic desktop wallpaper that will be split across {} monitors side by side. {}. {}. Keep the "
        "main subjects away from the seams between screens, continuous scenery. {}",
        monitors, style_phrase, prompt, kClosing);
}

std::pair<std::uint32_t, std::uint32_t> image_size_for_monitor(const display::MonitorInfo& monitor) {
    // Height is clamped to at least 1, so a zero or negative height cannot divide by zero.
    // 1920x1200 gives 1.6 (wide), 1280x1024 gives 1.25 (square) and 1080x1920 gives 0.56 (tall).
    // The thresholds are near reciprocals of each other, so portrait and landscape are treated
    // alike.
    const double a = static_cast<double>(monitor.width) / std::max<std::int32_t>(monitor.height, 1);
    if (a > 1.3) return {1536, 1024};
    if (a < 0.77) return {1024, 1536};
    return {1024, 1024};
}

std::string wallpaper_set_id() {
    const auto since = platform::wall_now().time_since_epoch();
    if (since.count() < 0) return "0";
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

Result<Value> ai_generate_wallpaper(const PlanDeps& deps, AiState& ai, std::string_view prompt_arg,
                                    std::string_view mode, std::string_view style) {
    // The cheap checks run first (settings, provider, key, prompt, mode, style), so nothing
    // reaches monitor enumeration or the network until they all pass.
    auto settings = ensure_ai_enabled(*deps.state);
    if (!settings) return fail(settings.error());
    if (settings->ai.imageProvider != "openai") return fail("Choose OpenAI as the image provider first");
    const std::optional<SecretText> key = read_api_key("openai");
    if (!key) return fail("Add your OpenAI API key first (images use gpt-image-2)");
    const std::string prompt = clip_text(prompt_arg, kWallpaperPromptChars);
    // The emptiness check is made on the clipped text.
    if (prompt.empty()) return fail("Describe the wallpaper first");
    if (mode != "perMonitor" && mode != "panorama") return fail("Mode must be perMonitor or panorama");
    // An empty style means no phrase; a non-empty name that is not in kWallpaperStyles fails.
    std::string_view phrase;
    if (!style.empty()) {
        const auto found = find_wallpaper_style(style);
        if (!found) return fail("Unknown style");
        phrase = *found;
    }
    const std::vector<display::MonitorInfo> monitors = wallpaper_monitors(deps);
    if (monitors.empty()) return fail("No monitors detected");
    const std::string set_id = wallpaper_set_id();

    // The mode is already limited to two values, so anything not perMonitor here is panorama.
    auto generated = mode == "perMonitor" ? per_monitor(ai, monitors, key->text, phrase, prompt, set_id)
                                          : panorama(ai, monitors, key->text, phrase, prompt, set_id);
    if (!generated) return fail(generated.error());
    CV_INFO(kAiCommandsLog, "ai wallpaper generated ({}, {} image(s))", mode, generated->images.size());

    // Entries follow the order of the saved images, which in perMonitor mode is monitor order.
    GeneratedWallpaperSet set{set_id, {}};
    json::Array images;
    for (const SavedImage& image : generated->images) {
        set.entries.push_back({image.monitorId, image.path});
        images.push_back(generated_image_json(image));
    }
    {
        // The slot is replaced only here, after every picture was saved. The lock guards against
        // apply reading it at the same time.
        std::lock_guard lock(ai.generated_lock);
        ai.last_generated = std::move(set);
    }
    return Value(json::Object{{"id", Value(set_id)},
                              {"mode", Value(mode)},
                              {"images", Value(std::move(images))},
                              {"usage", call_usage_json(generated->usage)}});
}

Result<std::uint32_t> apply_generated_wallpapers(store::AppState& state, desktop::WallpaperState& wallpaper, AiState& ai,
                                                 std::string_view id) {
    GeneratedWallpaperSet set;
    {
        // The set is copied under the lock, and the lock is released before the slow file work. A
        // concurrent generation can then replace the slot without waiting, while this copy stays
        // whole.
        std::lock_guard lock(ai.generated_lock);
        // Fails when nothing was generated yet or a newer set has replaced this id.
        if (!ai.last_generated || ai.last_generated->id != id) return fail("These wallpapers are no longer available");
        set = *ai.last_generated;
    }
    // The mode is stored before any entry is looked at. If storing the settings fails, no file is
    // applied.
    if (auto stored = store::modify_settings(state, [](settings::Settings& s) { s.wallpaper.mode = "perMonitor"; });
        !stored)
        return fail(stored.error());
    if (set.entries.empty()) return fail("No wallpaper was applied");
    std::uint32_t applied = 0;
    std::string last_failure;
    // Partial success counts: with three entries and one failure the answer is 2, and the error is
    // dropped. Only when every entry fails is the last failure returned.
    for (const GeneratedWallpaperEntry& entry : set.entries) {
        if (auto done = desktop::apply_wallpaper_files(state, wallpaper, entry.monitorId, entry.path); done) {
            ++applied;
        } else {
            last_failure = done.error();
        }
    }
    if (applied == 0) return fail(last_failure);
    return applied;
}

CommandRows wallpaper_generation_command_rows(PlanDeps deps, std::shared_ptr<AiState> ai,
                                              std::shared_ptr<desktop::WallpaperState> wallpaper) {
    // Both rows are built from this one context.
    const WallpaperCommandContext context{std::move(deps), std::move(ai), std::move(wallpaper)};
    CommandRows rows;
    for (auto [name, reader] : {std::pair{std::string_view("ai_generate_wallpaper"), &generate_reader},
                                std::pair{std::string_view("ai_apply_wallpaper"), &apply_reader}}) {
        CommandRow row = make_row(name, kAiCommandsLog, context, reader);
        // The assistant's commands log their own failure line and leave no crash note.
        row.crash_note = false;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace corvane::ai
