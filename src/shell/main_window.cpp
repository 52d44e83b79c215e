/*
 * Keeps the main window's remembered place and decides what closing it does.
 * parse_main_window_place reads the saved place file, is_usable_place checks the result against
 * the connected monitors, and place_main_window_at_start applies it before showing, minimising or
 * hiding the window by the start options. record_main_window_place keeps the current place in
 * app.exit.place under place_mutex and raises place_changed for save_main_window_place. Closing
 * records and saves the place first, then asks the page once, sends the window to the tray or lets
 * it close. A destroyed window or a quit choice posts end_program to the main loop, and two
 * command rows change pinning and the close choice through the settings store.
 */
#include "shell/main_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "json/reader.h"
#include "platform/fs.h"
#include "shell/app.h"
#include "shell/app_context.h"
#include "shell/windows.h"
#include "store/logging.h"
#include "store/state.h"

namespace corvane::shell {
namespace {

constexpr std::string_view kMainwin113Log = "corvane_lib::mainwin113";
constexpr std::string_view kCommandsTarget = "corvane_lib::commands113";

// The path is copied out while paths_mutex is held, so the caller keeps its own value rather than
// a reference into app.exit; it is none when no path has been set.
std::optional<std::string> place_path(App& app) {
    std::lock_guard lock(app.exit.paths_mutex);
    return app.exit.place_path;
}

// Hides the window, or minimises it when it should stay in the taskbar; failures are ignored.
void send_to_tray(const WindowHost& host, bool keep_in_taskbar) {
    if (keep_in_taskbar) {
        if (host.minimize) (void)host.minimize(kMainLabel);
    } else if (host.hide) {
        (void)host.hide(kMainLabel);
    }
}

// The exit sequence runs before the loop is asked to end, so it finishes before the event loop
// returns 0; both callers post this to the main loop rather than calling it directly.
void end_program(App& app) {
    run_exit_sequence(app.exit);
    request_exit(app.loop, 0);
}

}  // namespace

// next_key gives an error on malformed text and an empty inner value at the end of the object,
// which ends the loop. Seen keys are kept so that a repeat fails the parse: {"x":1,"x":2} fails at
// the second "x".
std::optional<MainWindowPlace> parse_main_window_place(std::string_view text) {
    json::Reader r(text);
    if (!r.begin_object()) return std::nullopt;
    MainWindowPlace place;
    std::vector<std::string> keys;
    while (true) {
        auto key = r.next_key();
        if (!key) return std::nullopt;
        if (!*key) break;
        if (std::find(keys.begin(), keys.end(), **key) != keys.end()) return std::nullopt;
        keys.push_back(**key);
        // Only these four keys map to integer fields; a null pointer sends the key on to the
        // maximized check or to being skipped.
        std::int32_t* field = **key == "x" ? &place.x : **key == "y" ? &place.y : **key == "width" ? &place.width
                              : **key == "height" ? &place.height : nullptr;
        if (field) {
            auto v = r.read_value();
            if (!v || v->kind() != json::Kind::integer) return std::nullopt;
            const std::int64_t n = v->as_i64();
            // The value is read as 64 bits and range-checked before narrowing: 3000000000 exceeds
            // 2147483647 and makes the file unreadable instead of wrapping.
            if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
                return std::nullopt;
            *field = static_cast<std::int32_t>(n);
        } else if (**key == "maximized") {
            auto v = r.read_value();
            if (!v || !v->is_bool()) return std::nullopt;
            place.maximized = v->as_bool();
        } else if (!r.skip_value()) {
            return std::nullopt;
        }
    }
    // finish must also succeed, so text the reader rejects after the closing brace makes the whole
    // file unreadable.
    if (!r.finish()) return std::nullopt;
    return place;
}

std::pair<DeskArea, double> main_window_area(const std::vector<display::MonitorInfo>& monitors) {
    if (monitors.empty()) return {DeskArea{}, 1.0};
    auto primary = std::find_if(monitors.begin(), monitors.end(), [](const display::MonitorInfo& m) { return m.primary; });
    // Without a primary monitor in the list, the first one listed is used.
    const display::MonitorInfo& m = primary != monitors.end() ? *primary : monitors.front();
    return {DeskArea{m.workX, m.workY, m.workWidth, m.workHeight}, m.scale};
}

bool is_usable_place(const MainWindowPlace& p, const std::vector<display::MonitorInfo>& monitors) {
    if (p.width < 640 || p.width > 32000 || p.height < 480 || p.height > 32000) return false;
    for (const auto& m : monitors) {
        const std::int64_t left = std::max<std::int64_t>(p.x, m.workX);
        // The sums are done in 64 bits because x plus width can exceed 32 bits, for example x =
        // 2147483000 with width 32000. Example: a work area from 0 to 1920 and a place at x =
        // 1850, 800 wide gives left 1850 and right 1920, an overlap of 70 pixels, which is below
        // 120, so that monitor does not count.
        const std::int64_t right = std::min<std::int64_t>(std::int64_t{p.x} + p.width, std::int64_t{m.workX} + m.workWidth);
        const std::int64_t bottom = std::int64_t{m.workY} + m.workHeight;
        // One monitor that passes the overlap and top checks is enough; an empty monitor list
        // never does.
        if (right - left >= 120 && p.y >= std::int64_t{m.workY} - 8 && p.y < bottom - 40) return true;
    }
    return false;
}

// Pinning reads the current settings rather than the snapshot it was given. The saved place is
// read only up to 1 MiB, and a missing path, an unreadable file or a failed parse all leave the
// window where it was created.
void place_main_window_at_start(App& app, bool quiet_start, const settings::Settings& snapshot) {
    const WindowHost host = window_host(app.windows);
    const bool exists = host.exists && host.exists(kMainLabel);
    if (exists) {
        if (store::settings_snapshot(*app.state).mainOnTop && host.set_on_top) (void)host.set_on_top(kMainLabel, true);
        std::optional<MainWindowPlace> saved;
        if (auto path = place_path(app))
            if (auto text = platform::read_file_prefix(*path, 1 << 20)) saved = parse_main_window_place(*text);
        if (saved) {
            const auto monitors =
                display::enumerate_monitors(display::monitor_numbering(app.state->published), &app.display->ddc);
            if (!is_usable_place(*saved, monitors)) {
                CV_INFO(kMainwin113Log, "main window: the saved place is not on a connected monitor; centring");
            } else {
                if (host.place) (void)host.place(kMainLabel, saved->x, saved->y, saved->width, saved->height);
                if (saved->maximized && host.maximize) (void)host.maximize(kMainLabel);
                std::lock_guard lock(app.exit.place_mutex);
                // Seeding app.exit.place lets record_main_window_place tell later moves from this
                // starting place and keep it as the normal place under a maximised window.
                app.exit.place = *saved;
            }
        }
    }
    if (!exists) return;
    // There are three outcomes. Not minimised and not quiet: shown and focused. Minimised with
    // keepInTaskbar and not quiet: shown and then minimised, so it appears in the taskbar. Any
    // other case leaves it hidden.
    if (!snapshot.startMinimized && !quiet_start) {
        if (host.show) (void)host.show(kMainLabel);
        if (host.focus) (void)host.focus(kMainLabel);
    } else if (snapshot.startMinimized && snapshot.keepInTaskbar && !quiet_start) {
        if (host.show) (void)host.show(kMainLabel);
        if (host.minimize) (void)host.minimize(kMainLabel);
    }
}

void record_main_window_place(App& app) {
    const WindowHost host = window_host(app.windows);
    if (!host.read) return;
    const std::optional<WindowRecord> w = host.read(kMainLabel);
    if (!w || w->minimized || !w->visible) return;
    std::lock_guard lock(app.exit.place_mutex);
    MainWindowPlace candidate;
    // A maximised window keeps the last normal place and only sets the flag. With no place
    // recorded yet, the default place is used, and its width of zero is turned away below.
    if (w->maximized) {
        if (app.exit.place) candidate = *app.exit.place;
        candidate.maximized = true;
    } else {
        candidate = {w->x, w->y, w->width, w->height, false};
    }
    const auto& now = app.exit.place;
    // An unchanged place returns early, so place_changed is raised only by a real change.
    if (now && now->x == candidate.x && now->y == candidate.y && now->width == candidate.width &&
        now->height == candidate.height && now->maximized == candidate.maximized)
        return;
    // A maximised window that was never placed normally has no place to remember.
    if (candidate.width <= 0) return;
    app.exit.place = candidate;
    // place_changed tells the saver there is something new to write.
    app.exit.place_changed.store(true);
}

bool on_main_window_close_requested(App& app) {
    const WindowHost host = window_host(app.windows);
    // With no main window or no application state, the close goes ahead unasked.
    if (!host.exists || !host.exists(kMainLabel)) return true;
    record_main_window_place(app);
    save_main_window_place(app.exit);
    if (!app.state) return true;
    const settings::Settings s = store::settings_snapshot(*app.state);
    // The first close is cancelled and the page is asked instead. Its answer comes back through
    // main_close_choice, which sets closeAsked so this branch runs once.
    if (!s.closeAsked) {
        emit_event(app.windows, "close-ask", "null");
        return false;
    }
    if (!s.closeToTray) return true;
    send_to_tray(host, s.keepInTaskbar);
    return false;
}

void on_main_window_destroyed(App& app) {
    post_to_main(app.loop, [&app] { end_program(app); });
}

CommandRows main_window_command_rows(App& app) {
    App* a = &app;
    // Each row parses its flag when the command arrives and returns a body that does the work when
    // run.
    CommandRow on_top = make_row("main_set_on_top", kCommandsTarget, a, [](App* a, const CommandArgs& args) -> Result<CommandBody> {
        auto on = args.flag("on");
        if (!on) return fail(on.error());
        return CommandBody([a, on = *on]() -> Result<Answer> {
            if (auto saved = store::modify_settings(*a->state, [on](settings::Settings& s) { s.mainOnTop = on; }); !saved)
                return fail(saved.error());
            const WindowHost host = window_host(a->windows);
            // The setting is saved before the window is pinned, so a refusal still leaves
            // mainOnTop stored as requested.
            if (host.exists && host.exists(kMainLabel) && host.set_on_top && !host.set_on_top(kMainLabel, on))
                return fail(std::string("Cannot pin the window: the window refused it"));
            return json::Value(on);
        });
    });
    CommandRow close_choice = make_row("main_close_choice", kCommandsTarget, a, [](App* a, const CommandArgs& args) -> Result<CommandBody> {
        auto quit = args.flag("quit");
        if (!quit) return fail(quit.error());
        return CommandBody([a, quit = *quit]() -> Result<Answer> {
            CV_INFO(kCommandsTarget, "main window: X now {}", quit ? "quits" : "keeps running in the tray");
            if (auto saved = store::modify_settings(*a->state, [quit](settings::Settings& s) {
                    s.closeAsked = true;
                    s.closeToTray = !quit;
                });
                !saved)
                return fail(saved.error());
            const WindowHost host = window_host(a->windows);
            if (!host.exists || !host.exists(kMainLabel)) return json::Value();
            if (quit) {
                // Quitting is posted to the main loop rather than run inside the command body.
                post_to_main(a->loop, [a] { end_program(*a); });
                return json::Value();
            }
            send_to_tray(host, store::settings_snapshot(*a->state).keepInTaskbar);
            return json::Value();
        });
    });
    // A settings file that cannot be written is logged where it is written.
    close_choice.failure_line = false;
    return {std::move(on_top), std::move(close_choice)};
}

}  // namespace corvane::shell
