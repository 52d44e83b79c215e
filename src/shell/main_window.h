// The main window's native side: its remembered place (main-window.json) and where it appears at start,
// what closing it does (ask once, then keep running in the tray or quit), and the two page commands that
// change its behaviour.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "command_row.h"
#include "shell/exit.h"
#include "shell/standin.h"
#include "settings/settings.h"

namespace corvane::display {
struct MonitorInfo;
}

namespace corvane::shell {

struct App;

// main-window.json as read: each key optional (0, false), other keys ignored; a repeated key, a wrong type
// or a number outside 32 bits makes the file unreadable (none).
std::optional<MainWindowPlace> parse_main_window_place(std::string_view text);

// Where the main window is created, centred: the work area of the primary monitor (else the first) and
// that monitor's scale; the stand-in's defaults without monitors.
std::pair<DeskArea, double> main_window_area(const std::vector<display::MonitorInfo>& monitors);

// A place the user can reach: 640 to 32000 wide, 480 to 32000 high, and on one monitor's work area at
// least 120 pixels across, its top no higher than 8 pixels above the work area and at least 40 above its
// bottom.
bool is_usable_place(const MainWindowPlace& place, const std::vector<display::MonitorInfo>& monitors);

// Start: pins the window when asked, puts it at its saved place when that is usable (else it stays
// centred, with an info line), then shows, minimises or leaves it hidden by the start options. A quiet
// start (an accepted command line, the bridge's start) leaves it hidden.
void place_main_window_at_start(App& app, bool quiet_start, const settings::Settings& snapshot);

// A move or resize of the main window: records its place unless it is minimised or hidden; a maximised
// window keeps its normal place with the maximised flag.
void record_main_window_place(App& app);

// The user closes the main window: its place is saved first; then the first close asks the page
// ("close-ask"), later ones send it to the tray or let it close. True when the close goes ahead.
bool on_main_window_close_requested(App& app);
// The main window is gone: the exit sequence runs and the program ends with 0.
void on_main_window_destroyed(App& app);

// main_set_on_top and main_close_choice.
CommandRows main_window_command_rows(App& app);

}  // namespace corvane::shell
