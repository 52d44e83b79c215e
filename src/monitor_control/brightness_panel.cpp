/*
 * Runs the brightness panel, a small borderless on-top window listing up to sixteen monitors, each
 * with its own slider, or one shared slider when linked. show_brightness_panel gathers monitors
 * and settings, encodes them into the page's URL fragment, stores the listed ids, scale and side
 * in panel state, and then opens and places the window. Page navigations come back through
 * handle_panel_query, which closes the panel, opens the main window, saves the link setting or
 * starts per-monitor brightness workers. Panel state, workers and blur time each have their own
 * mutex, and cleared panel state is how later steps learn that the panel has closed.
 */
#include "monitor_control/brightness_panel.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include "display/monitors.h"
#include "json/writer.h"
#include "monitor_control/brightness.h"
#include "monitor_control/overlays.h"
#include "store/logging.h"
#include "store/state.h"
#include "text/panel_answer.h"
#include "text/redaction.h"

namespace corvane::monitor_control {

namespace {

constexpr std::string_view kBrightnessPanelLog = "corvane_lib::brightness_panel";
// The payload and the record hold at most this many monitors, cut after sorting by index.
constexpr std::size_t kPanelMonitorLimit = 16;

// Clamps to the int32 range, with NaN as 0, before casting, so the cast never sees an out-of-range
// value.
std::int32_t saturate(double v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}
std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// A scale that is zero, negative, NaN or infinite counts as 1.0.
double usable_scale(double s) {
    return std::isfinite(s) && s > 0 ? s : 1.0;
}

// Counts UTF-8 code points by skipping continuation bytes and cuts at the first byte of the code
// point after limit, so a character is never split. "Écran" with limit 2 keeps "Éc", three bytes.
std::string first_chars(std::string_view text, std::size_t limit) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == limit) return std::string(text.substr(0, i));
        ++chars;
    }
    return std::string(text);
}

void destroy_panel_window(const SmallWindowOps& windows) {
    if (windows.exists && windows.exists(kPanelLabel) && windows.destroy) (void)windows.destroy(kPanelLabel);
}

// True only when a double click was recorded at or after t0; without the callback, nothing counts.
bool double_clicked_since(MonitorControlState& control, platform::MonoTime t0) {
    if (!control.panel.double_click_at) return false;
    auto at = control.panel.double_click_at();
    return at && *at >= t0;
}

void clear_panel_state(MonitorControlState& control) {
    std::lock_guard lock(control.panel.state_mutex);
    control.panel.state.reset();
}

void emit_panel_event(MonitorControlState& control) {
    if (control.emit) control.emit("brightness-panel", "null");
}

// After each write it checks under workers_mutex for a value queued meanwhile and loops with it,
// so slider moves during a write collapse to the newest value. The slot is erased in the same
// locked step that finds nothing pending, so brightness_worker_for either queues into a live
// worker or starts a new one. Only the last status is logged, and the page is told once at the
// end.
void brightness_worker(const CommandContext& c, const std::string& id, std::uint32_t v) {
    Status last;
    for (;;) {
        last = set_brightness_percent(c.control->ddc, id, v);
        std::lock_guard lock(c.control->panel.workers_mutex);
        auto it = c.control->panel.workers.find(id);
        if (it != c.control->panel.workers.end() && it->second.pending) {
            v = it->second.value;
            it->second.pending = false;
            continue;
        }
        if (it != c.control->panel.workers.end()) c.control->panel.workers.erase(it);
        break;
    }
    if (!last) CV_WARN(kBrightnessPanelLog, "brightness panel: {}", redact_error_text(last.error()));
    emit_panel_event(*c.control);
}

// Works on a copy of the record taken under the lock. The new height is the base height for one
// row when linked, else one row per listed id, times the saved scale; 3 rows at scale 1.5 give 306
// × 1.5 = 459. A bottom panel keeps its bottom edge by moving y.
void resize_for_link(const CommandContext& c, bool linked) {
    std::optional<PanelRecord> record;
    {
        std::lock_guard lock(c.control->panel.state_mutex);
        record = c.control->panel.state;
    }
    const SmallWindowOps& windows = c.control->windows;
    if (!record || !windows.frame || !windows.set_frame) return;
    auto frame = windows.frame(kPanelLabel);
    if (!frame) return;
    const std::size_t rows = linked ? 1 : record->ids.size();
    const std::int32_t h2 = saturate(std::round(usable_scale(record->scale) * static_cast<double>(panel_base_height(rows))));
    const std::int32_t y = record->atTop ? frame->y : saturate(std::int64_t{frame->y} + frame->height - h2);
    (void)windows.set_frame(kPanelLabel, frame->x, y, frame->width, h2);
}

}  // namespace

// Hands store::start_detached a spawner that runs the body on a detached std::thread and ignores
// the name. Exceptions derived from std::exception are logged inside the thread, and a failure to
// create the thread comes back as the Status.
Status start_unnamed_thread(MonitorControlState& control, std::function<void()> body) {
    const store::SpawnDetached unnamed = [](std::string, std::function<void()> b) -> Status {
        try {
            std::thread([b = std::move(b)] {
                try {
                    b();
                } catch (const std::exception& e) {
                    CV_ERROR(kBrightnessPanelLog, "Internal error: {}", e.what());
                }
            }).detach();
        } catch (const std::system_error& e) {
            return fail(e.what());
        }
        return {};
    };
    return store::start_detached(unnamed, control.threads, "", std::move(body));
}

// Unscaled height: 76 per row for at most 8 rows plus 78, and 154 with no rows. One row also gives
// 154, 3 rows give 306, and 12 rows give 686.
std::int64_t panel_base_height(std::size_t rows) {
    if (rows == 0) return 154;
    return static_cast<std::int64_t>(std::min<std::size_t>(rows, 8)) * 76 + 78;
}

// Width 400 and the base height, both times the scale, are capped by the work area and kept at
// least 1. The panel centres on ax and stays a margin of 12 × scale inside the work area, with the
// left bound winning when space is short. With a 1920x1040 work area at 0,0, scale 1, 2 rows and
// the anchor at 1900,1030, this gives w 400, h 230, x 1508 and y 798 at the bottom.
PanelGeometry panel_geometry(const display::MonitorInfo& a, std::int32_t ax, std::int32_t ay, bool linked,
                             std::size_t monitor_count) {
    const double s = usable_scale(a.scale);
    const std::size_t rows = linked ? 1 : monitor_count;
    const std::int64_t work_x = a.workX, work_y = a.workY, work_w = a.workWidth, work_h = a.workHeight;
    const std::int64_t w = std::min<std::int64_t>(std::max<std::int64_t>(work_w, 1), saturate(std::round(400 * s)));
    const std::int64_t h = std::min<std::int64_t>(std::max<std::int64_t>(work_h, 1),
                                                   saturate(std::round(static_cast<double>(panel_base_height(rows)) * s)));
    const std::int64_t m = saturate(std::round(12 * s));
    std::int64_t x = std::int64_t{ax} - w / 2;
    x = std::min(std::max(x, work_x + m), std::max(work_x + m, work_x + work_w - m - w));
    std::int64_t y = ay < work_y + work_h / 2 ? work_y + m : work_y + work_h - m - h;
    y = std::max(y, work_y);
    // atTop comes from the final y, so a bottom panel pushed up to the work area's top counts as
    // top.
    return PanelGeometry{saturate(x), saturate(y), saturate(w), saturate(h), y < work_y + work_h / 2};
}

// Picks the monitor containing the point, with right and bottom edges exclusive and sums in 64
// bits; otherwise the primary, otherwise the first. It returns nullopt only for an empty list.
std::optional<display::MonitorInfo> panel_anchor_monitor(const std::vector<display::MonitorInfo>& monitors,
                                                         std::int32_t ax, std::int32_t ay) {
    for (const display::MonitorInfo& m : monitors)
        if (m.x <= ax && std::int64_t{ax} < std::int64_t{m.x} + m.width && m.y <= ay &&
            std::int64_t{ay} < std::int64_t{m.y} + m.height)
            return m;
    for (const display::MonitorInfo& m : monitors)
        if (m.primary) return m;
    if (!monitors.empty()) return monitors.front();
    return std::nullopt;
}

// A non-empty published name for the stable id wins over the system name.
std::string monitor_display_name(store::AppState& state, const display::MonitorInfo& monitor) {
    if (auto name = store::published_monitor_name(state, monitor.stableId); name && !name->empty()) return *name;
    return monitor.name;
}

// Builds the page's JSON by hand, with text fields written through write_string. b is null when
// the brightness is unknown.
std::string panel_payload_json(std::string_view lang, std::string_view theme, bool linked,
                               const std::vector<PanelMonitor>& monitors) {
    std::string out = "{\"v\":1,\"lang\":";
    json::write_string(out, lang);
    out += ",\"theme\":";
    json::write_string(out, theme);
    out += linked ? ",\"linked\":true,\"mons\":[" : ",\"linked\":false,\"mons\":[";
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const PanelMonitor& m = monitors[i];
        if (i) out += ',';
        out += fmt::format("{{\"n\":{},\"name\":", m.n);
        json::write_string(out, m.name);
        out += m.b ? fmt::format(",\"b\":{}", *m.b) : std::string(",\"b\":null");
        out += m.ok ? ",\"ok\":true}" : ",\"ok\":false}";
    }
    out += "]}";
    return out;
}

// Only one opening runs at a time: the exchange returns early while another is in progress, and
// the guard resets the flag on every return path. An existing window also counts as success with
// nothing done.
Status show_brightness_panel(const CommandContext& c, std::int32_t ax, std::int32_t ay) {
    MonitorControlState& control = *c.control;
    if (control.panel.opening.exchange(true)) return {};
    struct Opening {
        std::atomic<bool>& flag;
        ~Opening() { flag = false; }
    } opening{control.panel.opening};
    const platform::MonoTime t0 = platform::mono_now();
    const SmallWindowOps& windows = control.windows;
    if (windows.exists && windows.exists(kPanelLabel)) return {};

    const display::DdcCacheView view = ddc_cache_view(control.ddc);
    std::vector<display::MonitorInfo> monitors = display::enumerate_monitors(c.numbering(), &view);
    // Fresh DDC/CI reads happen only when some monitor lacks a cached brightness, and then for
    // every monitor.
    if (std::any_of(monitors.begin(), monitors.end(), [](const auto& m) { return !m.brightness; }))
        fill_monitor_brightness(control.ddc, monitors);
    std::vector<display::MonitorInfo> listed = monitors;
    // The anchor lookup below uses the unsorted, uncut list, so the anchor is found even when the
    // limit dropped it from the panel.
    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    if (listed.size() > kPanelMonitorLimit) listed.resize(kPanelMonitorLimit);

    const settings::Settings s = store::settings_snapshot(*c.state);
    std::vector<PanelMonitor> payload;
    for (const display::MonitorInfo& m : listed)
        payload.push_back({m.index, first_chars(monitor_display_name(*c.state, m), 80),
                           m.ddcSupported ? m.brightness : std::nullopt, m.ddcSupported});
    // Names are cut to 80 code points, and a brightness is sent only for monitors with DDC/CI. The
    // JSON travels percent-encoded in the fragment.
    const std::string fragment = percent_encode(panel_payload_json(s.language, s.theme, s.brightnessLinked, payload));

    auto anchor = panel_anchor_monitor(monitors, ax, ay);
    if (!anchor) return fail("No monitor found");
    const PanelGeometry g = panel_geometry(*anchor, ax, ay, s.brightnessLinked, payload.size());

    // Stored before the window opens, so callbacks fired during opening find the ids and openedAt;
    // a failed open clears it again.
    PanelRecord record;
    for (const display::MonitorInfo& m : listed)
        record.ids.push_back(m.id);
    record.openedAt = platform::mono_now();
    record.scale = anchor->scale;
    record.atTop = g.atTop;
    {
        std::lock_guard lock(control.panel.state_mutex);
        control.panel.state = std::move(record);
    }

    automation::SmallWindowSpec spec;
    spec.label = std::string(kPanelLabel);
    spec.page = "panel.html";
    spec.fragment = fragment;
    spec.title = "Tessaly";
    spec.visible = false;
    spec.decorations = false;
    spec.resizable = false;
    spec.transparent = true;
    spec.onTop = true;
    spec.taskbarEntry = false;
    spec.focusable = true;
    automation::SmallWindowEvents events;
    // The callbacks hold weak pointers only. Once either object is gone, navigation is let through
    // and focus loss is ignored.
    std::weak_ptr<store::AppState> weak_state = c.state;
    std::weak_ptr<MonitorControlState> weak_control = c.control;
    auto context_of = [weak_state, weak_control]() -> std::optional<CommandContext> {
        auto st = weak_state.lock();
        auto co = weak_control.lock();
        if (!st || !co) return std::nullopt;
        return CommandContext{st, co};
    };
    events.on_navigation = [context_of](const std::string& query) {
        auto ctx = context_of();
        return ctx ? handle_panel_query(*ctx, query) : true;
    };
    events.on_focus_lost = [context_of] {
        if (auto ctx = context_of()) on_panel_focus_lost(*ctx);
    };
    Status opened = windows.open ? windows.open(spec, std::move(events)) : fail("no window host is running");
    if (!opened) {
        clear_panel_state(control);
        return fail(fmt::format("Cannot open the brightness panel: {}", opened.error()));
    }
    // The frame is set twice, 30 ms apart, while the window is still hidden.
    if (windows.set_frame) {
        (void)windows.set_frame(kPanelLabel, g.x, g.y, g.width, g.height);
        platform::sleep_for(std::chrono::milliseconds(30));
        (void)windows.set_frame(kPanelLabel, g.x, g.y, g.width, g.height);
    }
    // A double click recorded since t0 cancels the panel before it is ever shown.
    if (double_clicked_since(control, t0)) {
        clear_panel_state(control);
        destroy_panel_window(windows);
        return {};
    }
    if (windows.show) (void)windows.show(kPanelLabel);
    if (windows.set_on_top) (void)windows.set_on_top(kPanelLabel);
    if (windows.focus) (void)windows.focus(kPanelLabel);
    // The window may still be taking its monitor's scale; put it back where it belongs while it settles.
    for (int i = 0; i < 5; ++i) {
        // Up to five checks 40 ms apart. The loop stops once the state is cleared or the frame
        // cannot be read, and it sets the frame again whenever the width differs.
        platform::sleep_for(std::chrono::milliseconds(40));
        {
            std::lock_guard lock(control.panel.state_mutex);
            if (!control.panel.state) break;
        }
        if (!windows.frame) break;
        auto frame = windows.frame(kPanelLabel);
        if (!frame) break;
        if (frame->width != g.width && windows.set_frame) (void)windows.set_frame(kPanelLabel, g.x, g.y, g.width, g.height);
    }
    // Checked again because a double click may land during the settling loop; this time the close
    // goes through the delayed path.
    if (double_clicked_since(control, t0))
        close_brightness_panel(c);
    else
        CV_INFO(kBrightnessPanelLog, "brightness panel: {} monitor(s)", payload.size());
    return {};
}

// On failure the main window is shown instead; success, including the quiet early returns, does
// nothing more.
void open_brightness_panel_thread(const CommandContext& c, std::int32_t ax, std::int32_t ay) {
    const Status opened = show_brightness_panel(c, ax, ay);
    if (opened) return;
    CV_WARN(kBrightnessPanelLog, "brightness panel: {}", opened.error());
    if (c.control->show_main_window) c.control->show_main_window();
}

// Clears the state at once, so handlers and the settling loop see the panel as closed, then
// destroys the window about 20 ms later on another thread. If that thread cannot start, the window
// is destroyed here.
void close_brightness_panel(const CommandContext& c) {
    clear_panel_state(*c.control);
    auto started = start_unnamed_thread(*c.control, [c] {
        // Cut short when the program ends; the window goes either way.
        (void)platform::sleep_for(std::chrono::milliseconds(20), store::detached_stop_token(c.control->threads));
        destroy_panel_window(c.control->windows);
    });
    if (!started) destroy_panel_window(c.control->windows);
}

// Synchronous close that returns false, leaving the state untouched, when no panel window exists.
bool close_panel_now(const CommandContext& c) {
    const SmallWindowOps& windows = c.control->windows;
    if (!windows.exists || !windows.exists(kPanelLabel)) return false;
    clear_panel_state(*c.control);
    if (windows.destroy) (void)windows.destroy(kPanelLabel);
    return true;
}

// Returning true lets the navigation proceed. Only a path that ends in /panel.html, with any
// fragment removed, and that has a query is handled: "x/panel.html?a=1#f" passes "a=1".
bool handle_panel_navigation(const CommandContext& c, std::string_view address) {
    const auto q = address.find('?');
    if (q == std::string_view::npos) return true;
    std::string_view path = address.substr(0, q);
    if (auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
    if (!path.ends_with("/panel.html")) return true;
    std::string_view query = address.substr(q + 1);
    if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
    return handle_panel_query(c, query);
}

// Every answer except none returns false, which stops the navigation. open also closes the panel
// before showing the main window on its own thread.
bool handle_panel_query(const CommandContext& c, std::string_view query) {
    const PanelAnswer answer = parse_panel_answer(query);
    switch (answer.kind) {
        case PanelAnswer::Kind::none:
            return true;
        case PanelAnswer::Kind::close:
            close_brightness_panel(c);
            return false;
        case PanelAnswer::Kind::open: {
            close_brightness_panel(c);
            if (auto show = c.control->show_main_window) (void)start_unnamed_thread(*c.control, show);
            return false;
        }
        case PanelAnswer::Kind::link: {
            const bool linked = answer.linked;
            resize_for_link(c, linked);
            if (auto s = start_unnamed_thread(*c.control, [c, linked] { save_panel_link(c, linked); }); !s)
                CV_WARN(kBrightnessPanelLog, "brightness panel: cannot save the lock: {}", s.error());
            return false;
        }
        // The ids are copied under the lock, then each one the DDC cache reports as supported gets
        // the same percent.
        case PanelAnswer::Kind::all: {
            std::vector<std::string> ids;
            {
                std::lock_guard lock(c.control->panel.state_mutex);
                if (c.control->panel.state) ids = c.control->panel.state->ids;
            }
            const display::DdcCacheView view = ddc_cache_view(c.control->ddc);
            for (const std::string& id : ids)
                if (display::cached_ddc_state(&view, id).supported) brightness_worker_for(c, id, answer.percent);
            return false;
        }
        case PanelAnswer::Kind::one: {
            // Here the worker is started while state_mutex is held; an index beyond the listed ids
            // is ignored.
            std::lock_guard lock(c.control->panel.state_mutex);
            if (c.control->panel.state && answer.index < c.control->panel.state->ids.size())
                brightness_worker_for(c, c.control->panel.state->ids[answer.index], answer.percent);
            return false;
        }
    }
    return true;
}

void on_panel_focus_lost(const CommandContext& c) {
    {
        std::lock_guard lock(c.control->panel.state_mutex);
        // The window takes and loses the focus while it is being shown.
        if (c.control->panel.state && platform::mono_now() - c.control->panel.state->openedAt < std::chrono::milliseconds(250))
            return;
    }
    {
        // Stores when blur closed the panel, which panel_blur_closed_at reads back.
        std::lock_guard lock(c.control->panel.blur_mutex);
        c.control->panel.blur_closed_at = platform::mono_now();
    }
    close_brightness_panel(c);
}

std::optional<platform::MonoTime> panel_blur_closed_at(const CommandContext& c) {
    std::lock_guard lock(c.control->panel.blur_mutex);
    return c.control->panel.blur_closed_at;
}

// One worker per monitor id. If one is running, the new percent replaces any queued value and that
// worker applies it next; otherwise the slot is placed before the thread starts, so a second call
// queues instead of starting another worker.
void brightness_worker_for(const CommandContext& c, const std::string& id, std::uint32_t percent) {
    {
        std::lock_guard lock(c.control->panel.workers_mutex);
        auto it = c.control->panel.workers.find(id);
        if (it != c.control->panel.workers.end()) {
            it->second.pending = true;
            it->second.value = percent;
            return;
        }
        c.control->panel.workers.emplace(id, PanelWorkerSlot{});
    }
    auto started = start_unnamed_thread(*c.control, [c, id, percent] { brightness_worker(c, id, percent); });
    if (!started) {
        // Without this the monitor's entry would stay and its slider would be dead until a restart.
        {
            std::lock_guard lock(c.control->panel.workers_mutex);
            c.control->panel.workers.erase(id);
        }
        CV_WARN(kBrightnessPanelLog, "brightness panel: cannot start a brightness worker: {}", started.error());
    }
}

// Runs on its own thread from handle_panel_query, and the page is notified whether or not the save
// worked.
void save_panel_link(const CommandContext& c, bool linked) {
    auto saved = store::modify_settings(*c.state, [linked](settings::Settings& s) { s.brightnessLinked = linked; });
    if (!saved) CV_WARN(kBrightnessPanelLog, "brightness panel: cannot save the lock: {}", saved.error());
    emit_panel_event(*c.control);
}

}  // namespace corvane::monitor_control
