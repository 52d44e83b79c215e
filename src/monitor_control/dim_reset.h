// The way back from software darkening: a reset of one monitor or all (dim levels, black-outs and, for
// all, focus fade) into a one-step undo record, the undo itself, and the dimming state the brightness
// page shows. Reset and undo tell every page through "dim-changed".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "monitor_control/monitor_control_state.h"
#include "result.h"
#include "settings/settings.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::monitor_control {

inline constexpr std::string_view kNoDimUndo = "There is no dimming reset to undo";

struct DimmedEntry {
    std::string stableId;
    std::optional<std::string> id;
    std::optional<std::uint32_t> index;
    double level = 0;
    bool operator==(const DimmedEntry&) const = default;
};

struct DimState {
    std::vector<DimmedEntry> dimmed;
    std::vector<std::string> blackout;
    bool focusFade = false;
    bool undoAvailable = false;
    std::optional<std::string> undoReason;
    std::uint32_t undoMonitors = 0;
    bool usesGamma = false;
    std::string hotkey;
    bool operator==(const DimState&) const = default;
};
json::Value dim_state_json(const DimState& state);

// What a reset of one monitor (its stableId) or of all (none) would take away.
DimResetContent collect_dim_reset(const settings::DimLevels& levels, const std::set<std::string>& blackouts,
                                  bool focus_fade, const std::optional<std::string>& stable_id);

// `monitor`: a stableId, a number or a GDI name; none resets all monitors. Errors: those of
// find_monitor and the settings save.
[[nodiscard]] Result<DimState> reset_dimming(store::AppState& state, MonitorControlState& control,
                                             const std::optional<std::string>& monitor);
// Errors: "There is no dimming reset to undo", the settings save.
[[nodiscard]] Result<DimState> undo_dim_reset(store::AppState& state, MonitorControlState& control);
DimState dim_state(store::AppState& state, MonitorControlState& control);

// "dim-changed" with the reason, then the tray menu is rebuilt.
void emit_dim_changed(MonitorControlState& control, std::string_view reason);

// Empties dim.levels and turns focus fade off through the settings write path.
[[nodiscard]] Status clear_dim_settings(store::AppState& state);

}  // namespace corvane::monitor_control
