// Following the user's windows: the "foreground-hook" thread receives foreground (and, while wanted,
// location) WinEvents and forwards them over the foreground channel; the "foreground-worker" thread
// keeps the action target, runs the rules of a program getting the focus or starting, hands each
// periodic check to the game-mode decision, and puts a window the user maximises into its split area.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/monitors.h"
#include "result.h"
#include "settings/settings.h"
#include "window_profiles/window_list.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::window_tools {

enum class ForegroundKind : std::uint8_t { foreground = 0, maximized = 1 };

struct ForegroundMessage {
    ForegroundKind kind = ForegroundKind::foreground;
    platform::Hwnd window = 0;
    bool operator==(const ForegroundMessage&) const = default;
};

// Unbounded, first in first out, one receiver. Waits run on the platform clock.
struct ForegroundChannel {
    std::mutex mutex;
    std::deque<ForegroundMessage> queue;
    std::atomic<std::size_t> pending{0};
    std::atomic<bool> closed{false};

    // False when the channel is closed.
    bool send(ForegroundMessage m);
    void close();
    enum class Received { message, timeout, closed };
    // Takes the next message, waiting until `deadline` (or `stop`).
    Received receive_until(platform::MonoTime deadline, ForegroundMessage& out, std::stop_token stop);
};

// What the worker calls; filled by the shell with the desk and the other subsystems, by tests with
// recorders.
struct ForegroundOps {
    std::function<bool(platform::Hwnd)> is_window;
    std::function<platform::Hwnd(platform::Hwnd)> root_of;  // GetAncestor GA_ROOT; 0 when none
    std::function<std::uint32_t(platform::Hwnd)> process_of;
    std::uint32_t self_pid = 0;
    std::function<std::optional<std::string>(std::uint32_t pid)> exe_name;  // file name of the image
    std::function<std::vector<window_profiles::WindowInfo>()> app_windows;
    std::function<bool(platform::Hwnd)> is_zoomed;
    std::function<bool()> shift_down;
    // The split cell of a window (judged by its restored rectangle), none without a split.
    std::function<std::optional<settings::Rect>(const settings::Settings&, platform::Hwnd)> split_cell;
    std::function<Status(platform::Hwnd, const settings::Rect&)> move_to_rect;
    std::function<Status(const settings::Rule&, platform::Hwnd)> run_rule_action;
    std::function<void(std::string_view action, const Status&)> report;
    std::function<void(std::string_view trigger, const std::string& exe, platform::Hwnd)> run_rules_for_trigger;
    // The game-mode decision of the automation side, over the windows this check listed.
    std::function<void(const std::vector<window_profiles::WindowInfo>&)> game_mode_pass;
};

struct ForegroundWorker {
    std::shared_ptr<store::AppState> state;
    ForegroundOps ops;

    platform::MonoTime last_periodic{};
    bool first_pass_done = false;
    std::set<std::pair<std::string, platform::Hwnd>> fired_focus_rules;
    std::set<platform::Hwnd> left_alone;
    std::map<platform::Hwnd, std::pair<platform::MonoTime, std::uint32_t>> maximize_counts;
    std::set<std::uint32_t> previous_processes;
};

// The hook side: the sender slot of the foreground channel and the location hook that exists while the
// maximise-button flag is published.
struct ForegroundHook {
    std::shared_ptr<store::AppState> state;
    std::mutex slot_mutex;
    std::shared_ptr<ForegroundChannel> channel;
    std::mutex hook_mutex;
    std::uint64_t location_hook = 0;
};

// "foreground-hook": stores its thread id, hooks foreground changes (other programs only), follows the
// maximise-button flag on thread message 0x8029, and runs its message loop until WM_QUIT.
void foreground_hook_thread(std::shared_ptr<ForegroundHook> hook);
// Installs or removes the location hook as the published flag says.
void update_maximize_button_hook(ForegroundHook& hook);

// The enabled rules whose trigger is "appFocused".
std::vector<settings::Rule> app_focus_rules(const std::vector<settings::Rule>& rules);

void foreground_duty(ForegroundWorker& w, platform::Hwnd window);
void maximize_duty(ForegroundWorker& w, platform::Hwnd window);
void periodic_check(ForegroundWorker& w);

// The worker's loop: messages as they come, a periodic check every 1.5 s; ends with `stop`.
void foreground_worker(ForegroundWorker& w, ForegroundChannel& channel, std::stop_token stop);

}  // namespace corvane::window_tools
