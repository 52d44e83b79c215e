// The shell stand-in: a loopback HTTP server that plays the desktop application shell for the pages.
// It serves the stored pages as the custom protocol does, takes page commands and event subscriptions
// from the windows of its window table, and takes the small windows' answers.
//
// Addresses (origin http://127.0.0.1:PORT; every request must name exactly that in its Host header):
//   GET  /<path>                    a stored page, with the fallbacks of the custom protocol
//   GET  /open/<ticket>             a single-use launch address: redirects to the window's own address
//   GET  /w/<key>/<path>            the same for the open window whose key this is; a query on the
//                                   window's own page is that window's answer (204, page stays loaded)
//   POST /ipc/invoke/<command>      a page command; body: the arguments object
//   POST /ipc/events                the event stream (text/event-stream); body: {"events": [names]} or
//                                   empty for every event
// Page commands and event streams need the header "X-Tessaly-Key" with the calling window's key and the
// header "Origin" with the shell's origin; a repeated Host or Origin is refused. Everything the header
// decides is checked before the body is read, and a body larger than its address takes is refused (413). A
// command answers 200 with its JSON value, or a status of 400 and up with the rejection as a JSON string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "command_row.h"
#include "json/value.h"
#include "result.h"
#include "shell/window_table.h"

namespace corvane::shell {

// The answer to one page command: the answer, or the rejection text. Exactly one call per command; it may
// come from any thread, now or later.
using PageCommandReply = std::function<void(Result<Answer>)>;
// Receives every page command that the permission check let through, on the server's thread; it must
// not block (bodies belong on a blocking pool) and answers through `reply`.
using PageCommandHandler =
    std::function<void(std::string label, std::string command, json::Value args, PageCommandReply reply)>;
// Whether the window `label` may call `command` (a page command or a facility operation such as
// "plugin:event|listen").
using PermissionCheck = std::function<bool(std::string_view label, std::string_view command)>;

// Open connections the stand-in keeps at most, far below the process's descriptor limit. At the cap the
// oldest connection that waits for a header makes room for a new one; with none such, a new one is
// closed at once.
inline constexpr std::size_t max_standin_connections = 256;

// The facility operation that an event stream needs.
inline constexpr std::string_view listen_operation = "plugin:event|listen";

// A rectangle of the desk in physical pixels.
struct DeskArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 1920;
    std::int32_t height = 1080;
};

struct StandinOptions {
    PageCommandHandler on_command;
    PermissionCheck is_allowed;  // empty: nothing is allowed
    // The work area that the hidden main window is centred in when it is created, and the scale of its
    // monitor: the window's 1180 x 780 logical pixels are that many physical pixels times the scale.
    DeskArea main_window_area;
    double main_window_scale = 1.0;
    // The connections' time limits (a header's 15 s, a body's and an answer's 30 s) run on the machine's
    // steady clock, whatever clock the program runs on: a browser's kept connections do not end when a
    // test moves a virtual clock on. A test of the limits themselves puts them on the platform clock.
    bool limits_on_platform_clock = false;
};

struct StandinCore;

// A running stand-in. Stops when destroyed.
struct Standin {
    std::shared_ptr<StandinCore> core;
    Standin() = default;
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;
    ~Standin();
};

// Starts listening on 127.0.0.1 on a free port and opens the hidden main window "main" (page
// index.html, 1180 x 780 logical pixels, centred in the main window's area). Requests are served on the stand-in's own thread.
[[nodiscard]] Result<std::unique_ptr<Standin>> start_standin(StandinOptions options);
// Stops serving: open event streams end, pending commands are answered to nobody. Must not be called
// from a handler that the stand-in runs.
void stop_standin(Standin& standin);

// Opens the main window again, hidden at its first place with a new key, when it was closed; an open
// main window stays as it is.
[[nodiscard]] Status reopen_main_window(Standin& standin);

// "http://127.0.0.1:PORT".
std::string standin_origin(const Standin& standin);
WindowTable& standin_windows(Standin& standin);

// The address that shows an open window's page: origin, "/w/<key>/", the page and "#<fragment>" when
// one is given. None when the window is not open.
std::optional<std::string> window_address(const Standin& standin, std::string_view label,
                                          std::string_view fragment = {});

// A single-use address that leads a browser to an open window's page (GET /open/<ticket>, answered
// with a redirect to the window's own address); for starting a browser. None when it is not open.
std::optional<std::string> launch_address(Standin& standin, std::string_view label);

// What a helper that must not keep the stand-in running holds (a route of a test endpoint).
using StandinHandle = std::weak_ptr<StandinCore>;
StandinHandle standin_handle(const Standin& standin);
// An open window's key, the shell's origin and the window's address; none when the window is not open
// or the stand-in is gone.
struct WindowAccess {
    std::string key;
    std::string origin;
    std::string address;
};
std::optional<WindowAccess> window_access(const StandinHandle& handle, std::string_view label);
// Changes a window as the user would (moving, resizing): whether the window is open; none once the
// stand-in is gone.
std::optional<bool> change_standin_window(const StandinHandle& handle, std::string_view label,
                                          const std::function<void(WindowRecord&)>& change);
// The window table as it is now; none once the stand-in is gone.
std::optional<std::vector<WindowRecord>> standin_window_list(const StandinHandle& handle);

// A page address read in the program itself, for a web view that takes its pages from the program
// rather than over loopback: the answer a GET of `target` (path and query as sent, e.g.
// "/w/<key>/panel.html?close") gets from the loopback server, small windows' answers included. The
// caller stands for the Host check: only addresses of the shell's origin come here. Commands, event
// streams and launch addresses are loopback requests only (404 here).
struct PageRead {
    int status = 200;
    std::string contentType;  // none with 204
    std::string policy;       // the Content-Security-Policy of an HTML answer, else empty
    std::string body;
};
PageRead read_page(const Standin& standin, std::string_view target);

// Sends an event to every open stream that listens to it; gives how many streams it went to.
std::size_t emit_event(Standin& standin, std::string_view name, const json::Value& payload);


}  // namespace corvane::shell
