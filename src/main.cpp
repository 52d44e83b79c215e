// Process entry of tessaly: the shell core with the stand-in as its window host and page server.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"
#include "shell/app_context.h"
#include "shell/browser.h"
#include "shell/dispatcher.h"
#include "shell/exit.h"
#include "shell/facilities.h"
#include "shell/lib.h"
#include "shell/standin.h"
#include "shell/windows.h"

namespace {

using namespace corvane;
using namespace corvane::shell;

// The dispatcher answers with JSON texts; the stand-in sends values.
void hand_to_dispatcher(std::string label, std::string command, json::Value args, PageCommandReply reply) {
    if (auto answer = run_facility_request(label, command, args)) return reply(std::move(*answer));
    PageCall call{std::move(label), command, std::move(args), [reply](bool ok, std::string text) {
                      auto value = json::parse(text);
                      if (!value) return reply(fail("The answer could not be read: " + value.error()));
                      if (ok) return reply(std::move(*value));
                      reply(fail(value->is_string() ? value->as_string() : text));
                  }};
    if (!invoke_handler(call)) reply(fail(not_found_text(command)));
}

bool set_main_window(Standin& s, std::string_view label, void (*change)(WindowRecord&)) {
    return update_window(standin_windows(s), label, change);
}

WindowHost host_for(Standin& s, bool open) {
    WindowHost h;
    h.reopen = [&s, open](std::string_view label) {
        if (label != kMainLabel || !reopen_main_window(s)) return false;
        show_window_to_user(s, label, open);
        return true;
    };
    h.exists = [&s](std::string_view label) { return find_window(standin_windows(s), label).has_value(); };
    h.unminimize = [&s](std::string_view label) {
        return set_main_window(s, label, [](WindowRecord& w) { w.minimized = false; });
    };
    h.show = [&s](std::string_view label) {
        return set_main_window(s, label, [](WindowRecord& w) { w.visible = true; });
    };
    h.focus = [&s](std::string_view label) {
        return set_main_window(s, label, [](WindowRecord& w) { w.focused = true; });
    };
    h.emit = [&s](std::string_view name, std::string payload) {
        auto value = json::parse(payload);
        if (value) (void)corvane::shell::emit_event(s, name, *value);
    };
    return h;
}

// Moves and resizes of the main window become its place, saved every 2 s and at exit.
void follow_main_window_place(Standin& s) {
    auto last = std::make_shared<std::optional<MainWindowPlace>>();
    // Showing or hiding the window is no move: compare with where it was created.
    if (auto w = find_window(standin_windows(s), kMainLabel))
        *last = MainWindowPlace{w->x, w->y, w->width, w->height, false};
    add_window_observer(standin_windows(s), [last](WindowChange change, const WindowRecord& w) {
        if (change != WindowChange::changed || w.label != kMainLabel) return;
        MainWindowPlace place{w.x, w.y, w.width, w.height, false};
        if (*last && (*last)->x == place.x && (*last)->y == place.y && (*last)->width == place.width &&
            (*last)->height == place.height)
            return;
        *last = place;
        record_main_window_place(place);
    });
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::unique_ptr<Standin> standin;
    FrontEnd front_end;
    front_end.start = [&](const SimOptions& options) -> Status {
        StandinOptions o;
        o.on_command = hand_to_dispatcher;
        o.is_allowed = page_request_permitted;
        auto started = start_standin(std::move(o));
        if (!started) return fail(started.error());
        standin = std::move(*started);
        attach_window_host(host_for(*standin, options.open));
        follow_main_window_place(*standin);
        register_standin_control_routes(*standin);
        show_window_to_user(*standin, kMainLabel, options.open);
        return {};
    };
    front_end.stop = [&] {
        attach_window_host({});
        if (standin) stop_standin(*standin);
        standin.reset();
    };
    return run_main(std::move(args), front_end);
}
