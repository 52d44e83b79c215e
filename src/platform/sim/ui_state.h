// The window model of this program in the simulated build, shared by its parts (windows and queues,
// GDI recording, menus, WinEvents): process-local, since window procedures and threads do not outlive
// the process; the desk keeps only what other programs see of the windows.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/gdi.h"
#include "platform/menus.h"
#include "platform/sim/ui_sim.h"
#include "platform/ui.h"
#include "platform/win_events.h"

namespace corvane::platform::sim {

struct UiTimer {
    Hwnd hwnd = 0;
    std::uint64_t id = 0;
    std::chrono::milliseconds period{0};
    MonoTime due{};
};

struct UiEvent {
    WinEventHook hook = 0;
    WinEventProc proc = nullptr;
    std::uint32_t event = 0;
    Hwnd hwnd = 0;
    std::uint32_t thread = 0;
    std::uint32_t time = 0;
};

struct UiQueue {
    std::uint32_t tid = 0;
    std::deque<Msg> posted;
    std::deque<UiEvent> events;
    // Messages sent to its windows from other threads: each runs the procedure and hands the answer back.
    std::deque<std::function<void()>> sent;
    std::optional<int> quit;
    std::vector<UiTimer> timers;
    std::atomic<bool> signal{false};
    bool waiting = false;  // blocked in GetMessage with nothing to deliver
};

struct UiWindow {
    std::uint32_t tid = 0;
    WndProc proc = nullptr;
    std::string className;
    bool invalid = false;
    bool tracking = false;
    bool sessionNotify = false;
    std::optional<std::uint8_t> alpha = std::nullopt;
    // The DPI the window works at (that of the monitor it is mostly on) when last seen; 0 before that.
    std::uint32_t dpi = 0;
    bool messageOnly = false;  // not on the desk: no broadcasts, never listed
    std::optional<std::string> blockReason;  // ShutdownBlockReasonCreate
    std::set<std::uint32_t> allowedMessages;   // ChangeWindowMessageFilterEx
};

struct UiMenu {
    struct Item {
        std::uint32_t flags = 0;
        std::uint64_t id = 0;
        std::string text;
    };
    std::vector<Item> items;
};

struct UiHook {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    WinEventProc proc = nullptr;
    std::uint32_t flags = 0;
    std::uint32_t tid = 0;
};

// What the last look at the desk showed of a window, to tell what changed.
struct UiSeen {
    bool visible = false;
    bool minimized = false;
    RectL frame;
    std::string title;
    std::uint32_t pid = 0;
};

// The fields of a desk window its events come from, compared at every look without computing anything.
struct UiRaw {
    Hwnd hwnd = 0;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    bool visible = false, minimized = false, maximized = false;
    std::optional<RectL> zoomedFrame;
    std::string title;
    bool operator==(const UiRaw&) const = default;
};

struct Ui {
    std::mutex m;
    std::condition_variable cv;
    std::map<std::uint32_t, std::shared_ptr<UiQueue>> queues;
    std::map<std::string, WndClass> classes;
    std::map<Hwnd, UiWindow> windows;
    std::map<Hwnd, std::vector<DrawOp>> paints;
    std::map<Hwnd, std::uint64_t> paintCounts;
    std::map<Hmenu, UiMenu> menus;
    std::uint64_t nextHandle = 0x5000;
    std::deque<std::uint32_t> menuAnswers;
    std::vector<ShownMenu> shown;
    std::map<WinEventHook, UiHook> hooks;
    std::map<Hwnd, UiSeen> seen;
    std::vector<UiRaw> seenRaw;  // the same windows in desk order
    Hwnd seenForeground = 0;
    bool seenValid = false;
    std::vector<RectL> seenMonitors;
    bool monitorsValid = false;
};

// The one model; its lock is never held while the world's lock is taken (the world's lock may be held
// while this one is taken).
Ui& ui();
std::uint32_t self_thread_id();
// Wakes the thread of a queue; the lock is held. Call wake_clock_waiters() after releasing it.
void signal_queue(Ui& u, UiQueue& q);
void wake_clock_waiters();
// Posts to a window of this program; the lock is held. False when the window is not one of them.
bool post_to_own(Ui& u, Hwnd window, std::uint32_t message, Wparam wparam, Lparam lparam);

}  // namespace corvane::platform::sim
