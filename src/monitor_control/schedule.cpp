/*
 * Turns the settings' schedule points into a curve over the minutes of the day and applies its
 * rounded value to every connected monitor. The thread wakes every 15 s and calls schedule_pass.
 * ScheduleThreadState carries the last minute, the last published-settings counter and the last
 * applied percent between passes, so passes with nothing new return early. A new settings publish
 * clears the last percent, which makes the value be sent again.
 */
#include "monitor_control/schedule.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "monitor_control/brightness.h"
#include "monitor_control/dimming.h"
#include "platform/clock.h"
#include "platform/locale_time.h"
#include "store/sanitize_text.h"
#include "store/state.h"

namespace corvane::monitor_control {

std::vector<CurvePoint> valid_schedule_points(const std::vector<settings::SchedulePoint>& points) {
    std::vector<CurvePoint> out;
    for (const settings::SchedulePoint& p : points) {
        auto minute = store::parse_time_of_day(p.time);
        // Points whose time does not parse are dropped silently.
        if (!minute) continue;
        // NaN cannot come through the settings reader; treat it as 0 all the same.
        const double v = std::isnan(p.value) ? 0.0 : std::clamp(p.value, 0.0, 100.0);
        out.push_back({*minute, v});
    }
    return out;
}

double schedule_value_at(const std::vector<CurvePoint>& points, unsigned now) {
    // One point gives a flat curve. An empty vector is a precondition breach.
    if (points.size() == 1) return points[0].brightness;
    // The stable sort works on a copy and keeps settings order among points at the same minute.
    std::vector<CurvePoint> sorted = points;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.minute < b.minute; });
    // Starting at the last point means a time before the first point wraps back to the previous
    // day's last point.
    const CurvePoint* prev = &sorted.back();
    for (const CurvePoint& p : sorted)
        if (p.minute <= now) prev = &p;
    // Starting at the first point means a time after the last point looks ahead to the next day's
    // first point.
    const CurvePoint* next = &sorted.front();
    for (const CurvePoint& p : sorted)
        if (p.minute > now) {
            next = &p;
            break;
        }
    // Example: with points (1320, 20) and (360, 80) and now = 0, prev is 1320 and next is 360. The
    // span is 480, elapsed is 120, and the value is 20 + 60·120/480 = 35.
    const unsigned span = (next->minute + 1440 - prev->minute) % 1440;
    // The span is zero only when prev and next share a minute, for example when every point sits
    // at the same minute.
    if (span == 0) return prev->brightness;
    const unsigned elapsed = (now + 1440 - prev->minute) % 1440;
    return prev->brightness + (next->brightness - prev->brightness) * elapsed / span;
}

void schedule_pass(store::AppState& state, MonitorControlState& control, ScheduleThreadState& t) {
    const platform::SystemTime local = platform::get_local_time();
    const unsigned minute = local.wHour * 60u + local.wMinute;
    const std::uint64_t counter = state.published_count.load();
    // The same minute with no new settings publish means there is nothing to recompute.
    if (t.last_minute == minute && t.last_counter == counter) return;
    // After a publish, the percent is sent again even if it has not changed.
    if (t.last_counter != counter) t.last_applied.reset();
    t.last_minute = minute;
    t.last_counter = counter;
    settings::BrightnessSchedule schedule;
    {
        std::lock_guard lock(state.settings_mutex);
        schedule = state.settings.brightnessSchedule;
    }
    // Because minute and counter were already recorded, a disabled schedule is not looked at again
    // until one of them changes.
    if (!schedule.enabled) return;
    const std::vector<CurvePoint> points = valid_schedule_points(schedule.points);
    if (points.empty()) return;
    const auto percent = static_cast<std::uint32_t>(std::round(schedule_value_at(points, minute)));
    if (t.last_applied == percent) return;
    for (const display::MonitorInfo& m : connected_monitors(state))
        (void)set_brightness_percent(control.ddc, m.id, percent);
    t.last_applied = percent;
}

void brightness_schedule_thread(store::AppState& state, MonitorControlState& control, std::stop_token stop) {
    ScheduleThreadState t;
    // The first pass comes only after the first 15 s sleep.
    while (platform::sleep_for(std::chrono::seconds(15), stop))
        schedule_pass(state, control, t);
}

}  // namespace corvane::monitor_control
