// What tests see of this program's windows on the simulated desk: the draw operations of each window's
// last paint (rectangles, colours, text with its format flags, icons; not pixels), the popup menus shown
// and the answers they are given from a queue the test fills, mouse input, the queues of the threads
// that own windows, and the shell's full-screen notification to app bars.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "platform/gdi.h"
#include "platform/menus.h"
#include "platform/sim/process_objects.h"
#include "platform/ui.h"

namespace corvane::platform::sim {

// The draw operations of the window's last completed paint; none before its first (kept after the
// window is destroyed).
std::optional<std::vector<DrawOp>> last_paint(Hwnd window);
// Paints completed for the window so far.
std::uint64_t paint_count(Hwnd window);

struct MenuItemView {
    std::uint32_t flags = 0;
    std::uint64_t id = 0;
    std::string text;
    std::vector<MenuItemView> submenu;
};

struct ShownMenu {
    Hwnd owner = 0;
    PointL at;
    std::uint32_t flags = 0;
    std::vector<MenuItemView> items;
};

// Queues the choice for the next menu shown: a command id (0: dismissed). An id that names no enabled
// item of that menu dismisses it, as a user cannot pick a greyed item. With the queue empty a menu is
// dismissed.
void queue_menu_answer(std::uint32_t command);
// Menus shown since the last call, oldest first; the list is emptied.
std::vector<ShownMenu> take_shown_menus();

// Mouse input at a point in the window (client coordinates): moves the cursor there and posts the
// message; leaving posts WM_MOUSELEAVE when the window asked for it.
void mouse_move(Hwnd window, int x, int y);
void mouse_click(Hwnd window, int x, int y, bool right);
void mouse_leave(Hwnd window);
// The left button pressed or released at a point in the window (WM_LBUTTONDOWN, WM_LBUTTONUP).
void mouse_button(Hwnd window, int x, int y, bool down);

// A move or size loop of a window begins or ends (EVENT_SYSTEM_MOVESIZESTART / END to the hooks that
// take it); false when the window is not on the desk.
bool begin_drag(Hwnd window);
bool end_drag(Hwnd window);
// WM_POWERBROADCAST with a code, as Windows broadcasts it: to every top-level window of this program
// and to the display-message listeners.
void power_broadcast(Wparam code);
// The window side of that broadcast.
void post_power_broadcast_to_windows(Wparam code);
// WM_WTSSESSION_CHANGE with a code to the windows registered for session notifications.
void session_change(Wparam code);
// The alpha a layered window of this program was given; none when never set.
std::optional<std::uint8_t> layered_alpha(Hwnd window);

// ABN_FULLSCREENAPP to every registered app bar of this program (lParam 1 when a full-screen window
// opens, 0 when it closes).
void notify_full_screen(bool opening);

// Waits (real time) until the thread that owns a queue blocks in GetMessage with nothing to deliver,
// with everything posted to it so far handled; false on time-out or when it has no queue.
bool wait_until_idle(std::uint32_t thread_id,
                     std::chrono::milliseconds real_timeout = std::chrono::seconds(60));

// Facts of one window of this program.
struct OwnWindowView {
    Hwnd hwnd = 0;
    std::uint32_t thread = 0;
    std::string className;
    bool invalid = false;  // waiting for a paint
    std::vector<std::uint64_t> timers;
    bool trackingLeave = false;
    bool messageOnly = false;
};
std::vector<OwnWindowView> own_windows();

// The same as JSON for the control endpoint: {"windows": [...], "menus": [...]} with each window's
// last paint.
json::Value ui_to_json();
// Registers the control routes: GET /ui, POST /ui/menu-answer {"command": N}, POST /ui/mouse
// {"hwnd", "x", "y", "action": "move"|"left"|"right"|"down"|"up"|"leave"}, POST /ui/drag {"hwnd",
// "phase": "start"|"end"}, POST /ui/power {"code"}, POST /ui/session {"code"}, POST /ui/full-screen
// {"opening": bool}.
void register_ui_control_routes();

// ---- the end of the session and the shell's broadcasts ------------------------------------------------

struct SessionEnd {
    Lparam flags = endsession_logoff;  // the lParam of both messages
    // The user cancels on the screen that lists the programs the end waits for, after every window agreed.
    bool cancel = false;
};
struct SessionEndResult {
    bool ended = false;                // WM_ENDSESSION said TRUE
    std::optional<Hwnd> refused;       // the window that answered WM_QUERYENDSESSION with FALSE
    std::vector<Hwnd> unanswered;      // windows whose thread gave no answer in time
};
// The session ends as Windows ends it for this program: WM_QUERYENDSESSION sent to each of its top-level
// windows in turn (handled on the owning thread inside its GetMessage or PeekMessage), the asking stopped
// at the first refusal, then WM_ENDSESSION to every window that agreed, TRUE unless refused or cancelled.
// Returns once every window has answered: from then on Windows may end the process at any moment.
SessionEndResult end_session(const SessionEnd& how,
                             std::chrono::milliseconds real_timeout = std::chrono::seconds(60));
// The reason a window of this program registered with ShutdownBlockReasonCreate; none when it has none.
std::optional<std::string> shutdown_block_reason(Hwnd window);
// A message the shell, a program of ordinary integrity, posts to every top-level window (Explorer's
// "TaskbarCreated" once it has started again): posted to each window of this program that it can reach.
// When this program runs as administrator, a message from WM_USER on reaches only the windows whose
// message filter allows it. Gives the number of windows reached.
std::size_t post_from_shell(std::uint32_t message, Wparam wparam, Lparam lparam);

}  // namespace corvane::platform::sim
