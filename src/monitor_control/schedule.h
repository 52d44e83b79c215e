// The brightness schedule: a day curve of (time of day, brightness) points, straight lines between them
// and across midnight, applied to every monitor over DDC/CI by one thread that works only when the
// minute or the settings changed, and talks to the monitors only when the percent changed.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include "monitor_control/monitor_control_state.h"
#include "settings/brightness_sections.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::monitor_control {

struct CurvePoint {
    unsigned minute = 0;  // 0..1439
    double brightness = 0;  // 0..100
};

// The points whose time parses, in settings order, with their values limited to 0..100.
std::vector<CurvePoint> valid_schedule_points(const std::vector<settings::SchedulePoint>& points);
// The curve's value at a minute of the day; `points` is not empty.
double schedule_value_at(const std::vector<CurvePoint>& points, unsigned minute);

struct ScheduleThreadState {
    std::optional<unsigned> last_minute;
    std::optional<std::uint64_t> last_counter;
    std::optional<std::uint32_t> last_applied;
};

// One evaluation after the 15 s sleep.
void schedule_pass(store::AppState& state, MonitorControlState& control, ScheduleThreadState& thread);
void brightness_schedule_thread(store::AppState& state, MonitorControlState& control, std::stop_token stop);

}  // namespace corvane::monitor_control
