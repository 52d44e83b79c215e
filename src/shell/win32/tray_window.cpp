/*
 * Runs the tray icon on a thread of its own. start_tray_window spawns tray_thread and blocks until
 * that thread has registered the class, made the hidden window, added the icon and started the
 * tooltip timer, or has failed. tray_proc then turns icon callbacks, menu choices, timer ticks,
 * shell restarts and the end of the session into calls on the App and the tray model. The single
 * TrayWindow is shared by both threads. Stopping posts WM_CLOSE, whose WM_DESTROY removes the icon
 * and ends the loop; the thread then clears its window and marks its end for join_tray_window_by.
 */
#include "shell/win32/tray_window.h"

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/menus.h"
#include "platform/notify_icon.h"
#include "platform/ui.h"
#include "shell/app.h"
#include "shell/session_end.h"
#include "shell/tray.h"
#include "shell/win32/thread_end.h"
#include "store/logging.h"

namespace corvane::shell {
namespace {

// Timer id of the tooltip refresh; each tick re-reads the model's tooltip, and retries adding the
// icon if that failed.
constexpr std::uint64_t kTipTimer = 1;
constexpr std::uint32_t kTipRefreshMs = 1000;

// What the window procedure reaches: one tray window per process.
struct TrayWindow {
    // Set by start_tray_window and cleared only once the thread is joined, so tray_proc always
    // finds it while the loop runs.
    App* app = nullptr;
    std::thread thread;
    std::atomic<std::uint32_t> thread_id{0};
    // Made and zeroed on the tray thread, read by the thread that stops it, whose stop may come after the
    // loop ended (a WM_CLOSE from another program destroys the window).
    std::atomic<platform::Hwnd> window{0};
    // Set as the thread's last step, for a bounded wait on the platform clock.
    std::atomic<bool> ended{false};
    platform::NotifyIcon icon;
    // False until the notification area accepts the icon; while false, each refresh tries to add
    // it again.
    bool icon_added = false;
    // 0 when the broadcast could not be registered; tray_proc then never compares against it.
    std::uint32_t taskbar_created = 0;
    // The menu item ids of the menu shown last, by command id - 1.
    std::vector<std::string> menu_ids;
};

TrayWindow& tray_window() {
    // Allocated and never destroyed, so a tray thread left running at process exit still reaches
    // valid storage.
    static auto* t = new TrayWindow;
    return *t;
}

// Command ids are positions in `ids` counted from 1, assigned depth-first. Items A, a separator,
// then a submenu holding B get ids 1 and 2, with ids = {A, B}.
void append_entries(platform::Hmenu menu, const std::vector<TrayEntry>& entries, std::vector<std::string>& ids) {
    for (const TrayEntry& e : entries) {
        switch (e.kind) {
            case TrayEntry::Kind::separator:
                (void)platform::append_menu(menu, platform::mf_separator, 0, "");
                break;
            case TrayEntry::Kind::submenu: {
                const platform::Hmenu sub = platform::create_popup_menu();
                append_entries(sub, e.children, ids);
                const std::uint32_t flags = platform::mf_popup | (e.enabled ? 0 : platform::mf_grayed);
                // A submenu that could not be attached is destroyed here, because nothing else
                // would free it.
                if (!platform::append_menu(menu, flags, sub, e.text)) (void)platform::destroy_menu(sub);
                break;
            }
            case TrayEntry::Kind::item:
            case TrayEntry::Kind::check: {
                ids.push_back(e.id);
                std::uint32_t flags = platform::mf_string;
                if (!e.enabled) flags |= platform::mf_grayed;
                if (e.kind == TrayEntry::Kind::check && e.checked) flags |= platform::mf_checked;
                (void)platform::append_menu(menu, flags, ids.size(), e.text);
                break;
            }
        }
    }
}

// Rebuilds the menu on each right click and resets menu_ids, so WM_COMMAND ids always refer to the
// menu shown last.
void show_menu(TrayWindow& t, int x, int y) {
    const auto icon = tray_icon(t.app->tray);
    if (!icon) return;
    const platform::Hmenu menu = platform::create_popup_menu();
    if (!menu) return;
    t.menu_ids.clear();
    append_entries(menu, icon->menu, t.menu_ids);
    (void)platform::track_popup_menu(menu, platform::tpm_rightbutton, x, y, t.window.load());
    (void)platform::destroy_menu(menu);
}

void refresh_icon(TrayWindow& t) {
    const auto icon = tray_icon(t.app->tray);
    // No icon from the model leaves an empty tip, not a stale one.
    const std::string tip = icon ? icon->tooltip : std::string();
    if (!t.icon_added) {
        t.icon.tip = tip;
        t.icon_added = platform::add_notify_icon(t.icon);
        return;
    }
    // The tip is set only when it changed, so the one-second timer does not call the shell on
    // every tick.
    if (tip != t.icon.tip) {
        t.icon.tip = tip;
        (void)platform::set_notify_icon_tip(t.icon);
    }
}

platform::Lresult tray_proc(platform::Hwnd window, std::uint32_t message, platform::Wparam wparam,
                            platform::Lparam lparam) {
    TrayWindow& t = tray_window();
    if (message == kTrayCallbackMessage) {
        // The low word of lparam holds the event; wparam holds the anchor point, packed as an
        // lparam would be.
        const auto event = static_cast<std::uint32_t>(lparam & 0xFFFF);
        const int x = platform::x_of_lparam(static_cast<platform::Lparam>(wparam));
        const int y = platform::y_of_lparam(static_cast<platform::Lparam>(wparam));
        if (event == platform::wm_contextmenu) {
            show_menu(t, x, y);
        } else if (event == platform::nin_select || event == platform::nin_keyselect) {
            on_tray_icon_event(*t.app, TrayClick::left, x, y);
        } else if (event == platform::wm_lbuttondblclk) {
            on_tray_icon_event(*t.app, TrayClick::double_left, x, y);
        }
        return 0;
    }
    if (message == platform::wm_command) {
        // The low word is the command id; for example, id 2 picks menu_ids[1].
        const std::size_t id = wparam & 0xFFFF;
        if (id >= 1 && id <= t.menu_ids.size()) (void)on_tray_menu_event(*t.app, t.menu_ids[id - 1]);
        return 0;
    }
    if (message == platform::wm_timer && wparam == kTipTimer) {
        refresh_icon(t);
        return 0;
    }
    // The nonzero test keeps message 0 from being treated as the shell's restart.
    if (t.taskbar_created != 0 && message == t.taskbar_created) {
        // The shell started again: the icon is gone from the new notification area.
        t.icon_added = false;
        refresh_icon(t);
        return 0;
    }
    // A top-level window hears the end of the session: the program quits before it answers.
    if (auto answer = answer_session_end(*t.app, window, message, wparam, lparam)) return *answer;
    if (message == platform::wm_destroy) {
        if (t.icon_added) (void)platform::delete_notify_icon(t.icon);
        t.icon_added = false;
        // Ends the loop in tray_thread.
        platform::post_quit_message(0);
        return 0;
    }
    return platform::def_window_proc(window, message, wparam, lparam);
}

void tray_thread(std::promise<Status> started) {
    TrayWindow& t = tray_window();
    platform::Msg msg;
    (void)platform::peek_message(msg, 0, 0, 0, platform::pm_noremove);  // this thread's queue
    t.thread_id = platform::get_current_thread_id();
    platform::WndClass cls;
    cls.proc = tray_proc;
    cls.className = std::string(kTrayWindowClass);
    // A class already registered, as by an earlier start in this process, is accepted.
    if (platform::register_class(cls) == 0 &&
        platform::get_last_error() != platform::error_class_already_exists) {
        started.set_value(fail("Cannot register the tray window class (os error " +
                               std::to_string(platform::get_last_error()) + ")."));
        return;
    }
    // Zero size and no style: the window is never shown.
    const platform::Hwnd window = platform::create_window(0, kTrayWindowClass, "Tessaly", 0, 0, 0, 0, 0);
    if (!window) {
        started.set_value(
            fail("Cannot create the tray window (os error " + std::to_string(platform::get_last_error()) + ")."));
        return;
    }
    t.window = window;
    t.taskbar_created = platform::taskbar_created_message();
    // Running as administrator, the window hears the new shell's broadcast only through its message filter.
    if (t.taskbar_created != 0 &&
        !platform::change_window_message_filter_ex(window, t.taskbar_created, platform::msgflt_allow))
        CV_WARN("corvane_lib", "tray: the icon may not come back after Explorer restarts: error {}",
                platform::get_last_error());
    t.icon = platform::NotifyIcon{window, 1, kTrayCallbackMessage, {}};
    refresh_icon(t);
    (void)platform::set_timer(window, kTipTimer, kTipRefreshMs);
    // Reported only after t.window is stored, so a stop requested after start returns can always
    // reach the window.
    started.set_value({});
    while (platform::get_message(msg, 0, 0, 0) > 0) {
        (void)platform::translate_message(msg);
        (void)platform::dispatch_message(msg);
    }
    // Cleared before the end is marked, so a stop that comes later posts to no destroyed window.
    t.window.store(0);
    mark_thread_ended(t.ended);
}

}  // namespace

Status start_tray_window(App& app) {
    TrayWindow& t = tray_window();
    // A second start while the thread exists succeeds without doing anything.
    if (t.thread.joinable()) return {};
    t.app = &app;
    // Reset so that a restart after an earlier join waits for its own end.
    t.ended.store(false);
    std::promise<Status> started;
    auto result = started.get_future();
    t.thread = std::thread(tray_thread, std::move(started));
    Status s = result.get();
    // On failure the thread has already returned after set_value, so this join does not block.
    if (!s) t.thread.join();
    return s;
}

void ask_tray_window_to_stop() {
    TrayWindow& t = tray_window();
    if (!t.thread.joinable()) return;
    if (const platform::Hwnd window = t.window.load(); window != 0)
        (void)platform::post_message(window, platform::wm_close, 0, 0);
}

bool join_tray_window_by(platform::MonoTime deadline) {
    TrayWindow& t = tray_window();
    if (!join_thread_by(t.thread, t.ended, deadline)) return false;
    // Kept while the thread may still run, since tray_proc dereferences it.
    t.app = nullptr;
    return true;
}

}  // namespace corvane::shell
