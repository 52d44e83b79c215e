// Process entry of tessaly: the shell core with the stand-in as its window host and page server. The
// simulated build runs on the simulated desk (with its control endpoint for test processes); the Windows
// build shows its windows' pages in the user's browser and keeps its icon in the notification area.
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "display/monitors.h"
#include "json/reader.h"
#include "shell/app.h"
#include "shell/app_context.h"
#include "shell/dispatcher.h"
#include "shell/facilities.h"
#include "shell/lib.h"
#include "shell/main_window.h"
#include "store/state.h"
#include "shell/standin.h"
#include "shell/windows.h"
#if TESSALY_SIMULATED
#include "platform/sim/control.h"
#include "platform/sim/world.h"
#include "shell/sim/browser.h"
#include "shell/sim/control_routes.h"
#include "shell/sim/sim_options.h"
#include "shell/sim/standin_desk.h"
#include "shell/sim/standin_routes.h"
#else
#include "platform/utf16.h"
#include "shell/win32/app_window.h"
#include "shell/win32/overlay_windows.h"
#include "shell/win32/tray_window.h"
#include "shell/win32/webview_host.h"
#include "store/logging.h"
#endif

namespace {

using namespace corvane;
using namespace corvane::shell;

PageCommandHandler dispatch_to(App& app) {
    return [&app](std::string label, std::string command, json::Value args, PageCommandReply reply) {
        // Neither leaves the call moved from when it gives false.
        PageCall call{std::move(label), std::move(command), std::move(args), std::move(reply)};
        if (invoke_facility(app, call)) return;
        if (!invoke_handler(app, call)) call.reply(fail(not_found_text(call.command)));
    };
}

bool set_window(Standin& s, std::string_view label, void (*change)(WindowRecord&)) {
    return update_window(standin_windows(s), label, change);
}

// The window host on the stand-in's window table. `present` shows a window's page to the user: when the
// main window is opened again, or, with `show_presents`, whenever it is shown (a browser window the user
// closed cannot be told from one that is still there).
WindowHost host_for(Standin& s, std::function<void(std::string_view)> present, bool show_presents) {
    WindowHost h;
    h.reopen = [&s, present, show_presents](std::string_view label) {
        if (label != kMainLabel || !reopen_main_window(s)) return false;
        if (!show_presents) present(label);
        return true;
    };
    h.exists = [&s](std::string_view label) { return find_window(standin_windows(s), label).has_value(); };
    h.unminimize = [&s](std::string_view label) {
        return set_window(s, label, [](WindowRecord& w) { w.minimized = false; });
    };
    h.show = [&s, present, show_presents](std::string_view label) {
        const bool shown = set_window(s, label, [](WindowRecord& w) { w.visible = true; });
        if (shown && show_presents && label == kMainLabel) present(label);
        return shown;
    };
    h.focus = [&s](std::string_view label) {
        return set_window(s, label, [](WindowRecord& w) { w.focused = true; });
    };
    h.read = [&s](std::string_view label) { return find_window(standin_windows(s), label); };
    h.place = [&s](std::string_view label, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
        return update_window(standin_windows(s), label, [&](WindowRecord& w) {
            w.x = x;
            w.y = y;
            w.width = width;
            w.height = height;
        });
    };
    h.maximize = [&s](std::string_view label) {
        return set_window(s, label, [](WindowRecord& w) { w.maximized = true; w.minimized = false; });
    };
    h.unmaximize = [&s](std::string_view label) { return set_window(s, label, [](WindowRecord& w) { w.maximized = false; }); };
    h.minimize = [&s](std::string_view label) { return set_window(s, label, [](WindowRecord& w) { w.minimized = true; }); };
    h.hide = [&s](std::string_view label) {
        return set_window(s, label, [](WindowRecord& w) { w.visible = false; w.focused = false; });
    };
    h.set_on_top = [&s](std::string_view label, bool on) {
        return update_window(standin_windows(s), label, [on](WindowRecord& w) { w.onTop = on; });
    };
    h.close = [&s](std::string_view label) { return close_window(standin_windows(s), label); };
    h.emit = [&s](std::string_view name, std::string payload) {
        auto value = json::parse(payload);
        if (value) (void)corvane::shell::emit_event(s, name, *value);
    };
    return h;
}

// Moves and resizes of the main window become its place, saved every 2 s and at exit.
void follow_main_window_place(App& app, Standin& s) {
    using Frame = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, bool>;
    auto last = std::make_shared<std::optional<Frame>>();
    // Showing, hiding or focusing the window is no move: only a changed frame counts.
    if (auto w = find_window(standin_windows(s), kMainLabel)) *last = Frame{w->x, w->y, w->width, w->height, w->maximized};
    add_window_observer(standin_windows(s), [&app, last](WindowChange change, const WindowRecord& w) {
        if (change != WindowChange::changed || w.label != kMainLabel) return;
        const Frame frame{w.x, w.y, w.width, w.height, w.maximized};
        if (*last == frame) return;
        *last = frame;
        record_main_window_place(app);
    });
}

}  // namespace

#if TESSALY_SIMULATED

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto options = take_sim_options(args);
    if (!options) {
        std::fprintf(stderr, "Tessaly: %s\n", options.error().c_str());
        return 2;
    }

    std::unique_ptr<Standin> standin;
    std::shared_ptr<DeskMirror> desk_mirror;
    FrontEnd front_end;
    // The control endpoint runs from the claim on: a test that holds the start-up moves its clock there.
    bool control_started = false;
    const bool announce_at_claim =
        platform::sim::with_world([](platform::sim::World& w) { return w.announceControlAtClaim; });
    auto announce_control = [] {
        if (auto announced = platform::sim::announce_control_endpoint(); !announced)
            std::fprintf(stderr, "Tessaly: cannot announce the control endpoint: %s\n", announced.error().c_str());
    };
    front_end.claimed = [&](App&) {
        auto control = platform::sim::start_control_endpoint();
        if (!control) {
            std::fprintf(stderr, "Tessaly: cannot start the control endpoint: %s\n", control.error().c_str());
            return;
        }
        control_started = true;
        if (announce_at_claim) announce_control();
    };
    front_end.start = [&](App& app) -> Status {
        StandinOptions o;
        o.on_command = dispatch_to(app);
        o.is_allowed = page_request_permitted;
        std::tie(o.main_window_area, o.main_window_scale) =
            main_window_area(display::enumerate_monitors(display::monitor_numbering(app.state->published)));
        auto started = start_standin(std::move(o));
        if (!started) return fail(started.error());
        standin = std::move(*started);
        desk_mirror = mirror_windows_on_desk(standin_windows(*standin));
        attach_small_windows(app.small_windows, &standin_windows(*standin));
        WindowHost host = host_for(
            *standin,
            [&standin, open = options->open](std::string_view label) { show_window_to_user(*standin, label, open); },
            false);
        // The desk's window of a page is its native window.
        host.native_window = [mirror = std::weak_ptr<DeskMirror>(desk_mirror)](std::string_view label) {
            auto m = mirror.lock();
            return m ? desk_window_of(*m, label).value_or(0) : platform::Hwnd{0};
        };
        attach_window_host(app.windows, std::move(host));
        follow_main_window_place(app, *standin);
        // The window host is there: the main window's saved place and whether it shows.
        place_main_window_at_start(app, app.quiet_start, store::settings_snapshot(*app.state));
        if (control_started) {
            register_shell_control_routes(app);
            register_standin_control_routes(*standin);
            // The control file tells a test process that every route answers.
            if (!announce_at_claim) announce_control();
        }
        show_window_to_user(*standin, kMainLabel, options->open);
        return {};
    };
    // Nothing here waits on a window's modal loop or another program: it always ends.
    front_end.stop = [&](App& app, platform::MonoTime) -> std::vector<std::string> {
        attach_window_host(app.windows, {});
        attach_small_windows(app.small_windows, nullptr);
        if (standin) stop_standin(*standin);
        desk_mirror.reset();
        standin.reset();
        platform::sim::stop_control_endpoint();
        return {};
    };
    const int code = run_main(std::move(args), front_end);
    // A start that failed before its front end ran still lets go of the endpoint.
    platform::sim::stop_control_endpoint();
    return code;
}

#else

// The Windows build: the pages in WebView2 windows when the runtime is installed, else in the user's
// browser; the tray icon on a window of its own. wmain takes the command line as Windows gives it, in
// UTF-16.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view arg(argv[i]);
        args.push_back(platform::utf8_from_utf16(
            std::u16string_view(reinterpret_cast<const char16_t*>(arg.data()), arg.size())));
    }

    std::unique_ptr<Standin> standin;
    std::shared_ptr<WebViewHost> webview;
    FrontEnd front_end;
    front_end.start = [&](App& app) -> Status {
        StandinOptions o;
        o.on_command = dispatch_to(app);
        o.is_allowed = page_request_permitted;
        auto started = start_standin(std::move(o));
        if (!started) return fail(started.error());
        standin = std::move(*started);
        attach_small_windows(app.small_windows, &standin_windows(*standin));
        // The browser's own data beside the log folder, in the user's local application data.
        std::string browser_data = app.data_folder + "\\WebView2";
        if (app.log_folder) {
            const auto cut = app.log_folder->find_last_of("\\/");
            if (cut != std::string::npos) browser_data = app.log_folder->substr(0, cut) + "\\WebView2";
        }
        // A runtime whose browser keeps failing leaves the pages to the browser, as no runtime does: the
        // main window's page opens there when the window was showing.
        auto fall_back = [&app, &standin] {
            attach_window_host(app.windows,
                               host_for(*standin, [&standin](std::string_view) { present_main_window(*standin); }, true));
            if (auto main = find_window(standin_windows(*standin), kMainLabel); main && main->visible)
                present_main_window(*standin);
        };
        if (auto host = start_webview_host(app, *standin, browser_data, fall_back)) {
            webview = std::move(*host);
        } else {
            CV_INFO("corvane_lib::webview", "the pages open in the browser: {}", host.error());
        }
        // A web view shows a window as its record says; a browser is started for the main window.
        if (webview) {
            WindowHost host = host_for(*standin, [](std::string_view) {}, false);
            host.native_window = [view = std::weak_ptr<WebViewHost>(webview)](std::string_view label) {
                auto v = view.lock();
                return v ? webview_native_window(*v, label) : platform::Hwnd{0};
            };
            attach_window_host(app.windows, std::move(host));
        } else {
            // A browser, another program, shows the pages: their dialogs have no window of ours to belong to.
            attach_window_host(app.windows,
                               host_for(*standin, [&standin](std::string_view) { present_main_window(*standin); }, true));
        }
        // The overlays are windows drawn natively; when they cannot be, they stay unseen.
        if (auto overlays = start_overlay_windows(standin_windows(*standin)); !overlays)
            CV_WARN("corvane_lib", "{}", overlays.error());
        follow_main_window_place(app, *standin);
        if (auto tray = start_tray_window(app); !tray) return tray;
        // The window host is there: the main window's saved place and whether it shows.
        place_main_window_at_start(app, app.quiet_start, store::settings_snapshot(*app.state));
        return {};
    };
    front_end.stop = [&](App& app, platform::MonoTime deadline) -> std::vector<std::string> {
        // All are asked at once, then waited for within the one bound: a modal loop on one of them (a
        // menu, a move) or a runtime that hangs holds only its own thread.
        ask_tray_window_to_stop();
        ask_overlay_windows_to_stop();
        if (webview) ask_webview_host_to_stop(*webview);
        std::vector<std::string> running;
        if (!join_tray_window_by(deadline)) running.push_back("tray window");
        if (!join_overlay_windows_by(deadline)) running.push_back("overlay windows");
        if (webview && !join_webview_host_by(*webview, deadline)) running.push_back("web view host");
        // The process ends without them: nothing they use (the host, the stand-in, the app) goes first.
        if (!running.empty()) return running;
        // The web view host has ended before the window host goes, as it may hand the windows to the browser.
        webview.reset();
        attach_window_host(app.windows, {});
        attach_small_windows(app.small_windows, nullptr);
        if (standin) stop_standin(*standin);
        standin.reset();
        return {};
    };
    return run_main(std::move(args), front_end);
}

#endif
