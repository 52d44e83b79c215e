// Generated wallpapers: `ai_generate_wallpaper` asks the image provider for one picture per monitor (or
// one panorama cut across them), saves each monitor's file and remembers the newest set;
// `ai_apply_wallpaper` puts a remembered set on the desktop.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ai/ai_state.h"
#include "ai/executor.h"
#include "command_row.h"
#include "display/monitor_info.h"
#include "json/value.h"
#include "result.h"

namespace corvane::desktop {
struct WallpaperState;
}

namespace corvane::ai {

inline constexpr std::size_t kWallpaperPromptChars = 1000;
inline constexpr std::size_t kWallpaperMonitorLimit = 8;

// The style names and the phrase each puts into the image prompt.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kWallpaperStyles{{
    {"photo", "photorealistic, natural light, high detail"},
    {"painterly", "painterly digital art, soft brush strokes"},
    {"abstract", "abstract shapes and smooth gradients"},
    {"minimal", "minimalist, calm, lots of negative space, muted colors"},
    {"neon", "neon-lit night scene, cinematic"},
    {"nature", "serene landscape, nature photography"},
}};

// The phrase of a style name (exact, case-sensitive), or none.
std::optional<std::string_view> find_wallpaper_style(std::string_view name);

// The image prompt for one monitor, and for a panorama over `monitors` monitors.
std::string monitor_wallpaper_prompt(const display::MonitorInfo& monitor, std::string_view style_phrase,
                                     std::string_view prompt);
std::string panorama_wallpaper_prompt(std::size_t monitors, std::string_view style_phrase, std::string_view prompt);

// The size a monitor's picture is asked for: 1536x1024 wider than 1.3, 1024x1536 narrower than 0.77,
// else square.
std::pair<std::uint32_t, std::uint32_t> image_size_for_monitor(const display::MonitorInfo& monitor);

// The set id: whole milliseconds since 1970 of the wall clock, "0" before 1970.
std::string wallpaper_set_id();

// The whole generation; the answer is {"id", "mode", "images", "usage"}. Blocks on the network and the
// files. The slot changes only when every step succeeded.
[[nodiscard]] Result<json::Value> ai_generate_wallpaper(const PlanDeps& deps, AiState& ai, std::string_view prompt,
                                                        std::string_view mode, std::string_view style);

// Sets the newest set's pictures as the monitors' wallpapers (mode perMonitor first); the number set.
[[nodiscard]] Result<std::uint32_t> apply_generated_wallpapers(store::AppState& state,
                                                               desktop::WallpaperState& wallpaper, AiState& ai,
                                                               std::string_view id);

// The rows of ai_generate_wallpaper and ai_apply_wallpaper.
CommandRows wallpaper_generation_command_rows(PlanDeps deps, std::shared_ptr<AiState> ai,
                                              std::shared_ptr<desktop::WallpaperState> wallpaper);

}  // namespace corvane::ai
