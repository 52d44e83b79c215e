#include "shell/win32/webview_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/desktop_wallpaper.h"
#include "platform/ui.h"
#include "platform/webview.h"
#include "shell/app.h"
#include "shell/app_context.h"
#include "shell/blocking_pool.h"
#include "shell/main_window.h"
#include "shell/opener.h"
#include "shell/standin.h"
#include "shell/win32/app_window.h"
#include "shell/win32/overlay_windows.h"
#include "shell/win32/thread_end.h"
#include "shell/window_table.h"
#include "store/logging.h"

namespace corvane::shell {

namespace {

constexpr std::string_view kTarget = "corvane_lib::webview";
// The host's thread is asked through a message-only window of its own: a message posted to the thread
// itself would be lost while one of its windows runs a modal loop (its system menu, a move or a size).
constexpr std::string_view kHostClass = "TessalyWebViewHost";
// A change of the window table: bring the windows in line with it.
constexpr std::uint32_t kFollowTable = platform::wm_app + 0x20;
constexpr std::uint32_t kStop = platform::wm_app + 0x21;
// The browser process behind the views ended.
constexpr std::uint32_t kBrowserEnded = platform::wm_app + 0x22;
// Views whose renderer failed are to load their page again, or the pages go to the browser: not from
// inside the runtime's callback.
constexpr std::uint32_t kReloadViews = platform::wm_app + 0x23;
// How often the views are made again from a new environment after their browser process ended, before the
// pages are left to the browser: a runtime whose browser keeps failing would otherwise take the windows
// away and bring them back for ever.
constexpr int kMaxRestarts = 3;
// How long the start waits for the runtime's environment before it leaves the pages to the browser: a
// runtime that never answers must not hold the start, and the tray with it, for good, and one that starts
// cold takes a few seconds at most.
constexpr std::uint32_t kEnvironmentWaitMs = 8000;
constexpr std::uint64_t kEnvironmentTimer = 1;
// A main frame whose renderer does not answer is told of every few seconds while it does not: a long
// script or a busy system makes it late too, so the page, and what the user typed in it, is given that
// long before it is loaded again. Reports further apart than the gap are a new spell.
constexpr auto kUnresponsiveWait = std::chrono::seconds(15);
constexpr auto kUnresponsiveGap = std::chrono::seconds(15);
// How often a view's page is loaded again after its renderer ended or stopped answering, within how long,
// before the pages are left to the browser: a page that takes its renderer down as it loads fails again
// within a second, and one that hangs as it loads within the 15 s above, so such a loop reaches the count
// in about a minute at most, while a renderer lost now and then (memory pressure, a driver reset) never
// does.
constexpr std::size_t kMaxReloads = 3;
constexpr auto kReloadWindow = std::chrono::minutes(10);

struct View {
    platform::WebViewWindow window = 0;
    std::string key;       // of the record the window was made for: its page's address holds it
    // The record as the host last applied it, field by field as the window shows it since: a field of the
    // record that differs from it is a request of the program the next pass applies.
    WindowRecord applied;
    // The record gave the window the focus and the host has not handed it over yet: what the window says
    // of its focus meanwhile (not the foreground while it is shown and placed first) is no user's doing.
    bool focus_pending = false;
    // The first and the latest report of this spell that the main frame's renderer does not answer.
    std::optional<platform::MonoTime> unresponsive_since{};
    platform::MonoTime unresponsive_last{};
    bool reload_pending = false;
    std::vector<platform::MonoTime> reloads{};  // of its page, within kReloadWindow of the latest
};

std::string_view reason_for(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        default:
            return status >= 500 ? "Internal Server Error" : "Bad Request";
    }
}

// What the runtime answered to the environment's creation; its callback may outlive the wait for it.
struct EnvironmentAnswer {
    std::optional<std::int32_t> result;
    platform::WebViewEnvironment environment = 0;
    bool abandoned = false;
};

platform::WebViewPlace place_of(const WindowRecord& r) {
    return platform::WebViewPlace{r.x, r.y, r.width, r.height, r.visible, r.minimized, r.maximized, r.onTop};
}

bool same_place(const WindowRecord& a, const WindowRecord& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.visible == b.visible &&
           a.minimized == b.minimized && a.maximized == b.maximized && a.onTop == b.onTop;
}

}  // namespace

struct WebViewHost {
    App* app = nullptr;
    Standin* standin = nullptr;
    std::string origin;
    std::string user_data_folder;
    // Leaves the pages to the browser, as when no runtime is there; on the host's thread.
    std::function<void()> fall_back;
    std::thread thread;
    // The thread's message-only window while the thread takes the table's changes; 0 before and once it
    // ends (the table's observer outlives the host).
    std::shared_ptr<std::atomic<platform::Hwnd>> posted_to = std::make_shared<std::atomic<platform::Hwnd>>(0);
    // Set as the thread's last step, for a bounded wait on the platform clock.
    std::atomic<bool> ended{false};

    // The host's thread only.
    platform::Hwnd window = 0;
    platform::WebViewEnvironment environment = 0;
    std::map<std::string, View, std::less<>> views;
    bool waited_enough = false;  // for the environment
    int restarts = 0;            // environments made again after their browser ended
    bool restarting = false;     // a new environment is on its way
    bool gave_up = false;        // the pages are the browser's
    // Why the pages are to go to the browser once the runtime's callback that decided it has returned.
    std::optional<std::string> give_up_why;
    std::shared_ptr<EnvironmentAnswer> restart_answer;
    // A look at the table is under way: a modal loop inside it (COM's, while it calls out, or a window's)
    // may take the next request, which is then kept for after it.
    bool following = false;
    bool follow_again = false;
    bool stopping = false;

    // The native window of each view, by label, for other threads (a dialog's owner).
    mutable std::mutex natives_mutex;
    std::map<std::string, platform::Hwnd, std::less<>> natives;

    ~WebViewHost();
};

namespace {

WindowTable& table_of(WebViewHost& h) {
    return standin_windows(*h.standin);
}

// A request of a page for an address of the shell's origin: a page read is answered in the program;
// commands, event streams and anything not a GET go on to the loopback server.
std::optional<platform::WebResource> answer_request(WebViewHost& h, const platform::WebResourceRequest& request) {
    if (request.method != "GET" || !request.uri.starts_with(h.origin + "/")) return std::nullopt;
    std::string target = request.uri.substr(h.origin.size());
    target = target.substr(0, target.find('#'));
    if (target.starts_with("/ipc/") || target.starts_with("/open/")) return std::nullopt;
    PageRead read = read_page(*h.standin, target);
    platform::WebResource out;
    out.status = read.status;
    out.reason = std::string(reason_for(read.status));
    out.headers =
        "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff\r\n"
        "Cross-Origin-Resource-Policy: same-origin\r\n";
    if (!read.contentType.empty()) out.headers += "Content-Type: " + read.contentType + "\r\n";
    if (!read.policy.empty()) out.headers += "Content-Security-Policy: " + read.policy + "\r\n";
    out.body = std::move(read.body);
    return out;
}

// A field of a record follows its window only while it holds what the host last applied of it: else the
// program changed it since, and that request stays for the next pass to apply.
template <class T>
bool follow_field(T& field, T& applied, const T& shown) {
    if (field != applied || field == shown) return false;
    field = applied = shown;
    return true;
}

// The user changed the window: what the program has not asked for since the host's last pass follows it,
// and the window counts as showing that.
void follow_user(WebViewHost& h, const std::string& label) {
    auto it = h.views.find(label);
    if (it == h.views.end()) return;
    View& v = it->second;
    const auto state = platform::read_webview_window(v.window);
    if (!state) return;
    std::optional<bool> focus_was;
    (void)update_window(table_of(h), label, [&](WindowRecord& r) {
        WindowRecord& shown = v.applied;
        (void)follow_field(r.visible, shown.visible, state->place.visible);
        (void)follow_field(r.minimized, shown.minimized, state->place.minimized);
        (void)follow_field(r.maximized, shown.maximized, state->place.maximized);
        const bool focused = r.focused;
        if (!v.focus_pending && follow_field(r.focused, shown.focused, state->focused)) focus_was = focused;
        // A minimised or maximised window keeps its normal place in the record.
        if (!state->place.minimized && !state->place.maximized) {
            (void)follow_field(r.x, shown.x, state->place.x);
            (void)follow_field(r.y, shown.y, state->place.y);
            (void)follow_field(r.width, shown.width, state->place.width);
            (void)follow_field(r.height, shown.height, state->place.height);
        }
    });
    if (focus_was)
        CV_DEBUG(kTarget, "the focus of window {} follows the window: {} -> {}", label, *focus_was, !*focus_was);
}

void close_requested(WebViewHost& h, const std::string& label) {
    if (label != kMainLabel) {
        (void)close_window(table_of(h), label);
        return;
    }
    if (!on_main_window_close_requested(*h.app)) return;
    (void)close_window(table_of(h), label);
    on_main_window_destroyed(*h.app);
}

void view_failed(WebViewHost& h, const std::string& label, std::int32_t result) {
    CV_WARN(kTarget, "the web view of window {} could not be made (0x{:08X})", label,
            static_cast<std::uint32_t>(result));
    // The main window's pages are still there for the browser.
    if (label == kMainLabel) present_main_window(*h.standin);
}

// A process behind a view failed. The main frame's renderer that ended leaves the runtime's error page in
// the view, and one that stays unresponsive a page that does nothing, until the program restarts: the view
// loads its page again, a few times within a while, after which the pages go to the browser. What the
// runtime starts again by itself (GPU, utility and other helpers) and a subframe's renderer are left to
// it; the browser's own end is heard from its process (browser_ended).
void process_failed(WebViewHost& h, const std::string& label, platform::WebViewProcessFailure kind) {
    using Kind = platform::WebViewProcessFailure;
    auto it = h.views.find(label);
    if (it == h.views.end() || kind == Kind::browser_exited || h.give_up_why) return;
    View& v = it->second;
    const platform::MonoTime now = platform::mono_now();
    if (kind == Kind::render_unresponsive) {
        if (!v.unresponsive_since || now - v.unresponsive_last > kUnresponsiveGap) v.unresponsive_since = now;
        v.unresponsive_last = now;
        if (now - *v.unresponsive_since < kUnresponsiveWait) {
            CV_INFO(kTarget, "the page of window {} does not answer", label);
            return;
        }
    } else if (kind != Kind::render_exited) {
        CV_INFO(kTarget, "a process behind window {} failed (kind {}); its page stays as it is", label,
                static_cast<int>(kind));
        return;
    }
    std::erase_if(v.reloads, [&](platform::MonoTime at) { return now - at >= kReloadWindow; });
    if (v.reloads.size() >= kMaxReloads) {
        h.give_up_why = fmt::format(
            "The page of window {} was loaded again {} times within {} minutes, and {} once more.", label,
            kMaxReloads, std::chrono::duration_cast<std::chrono::minutes>(kReloadWindow).count(),
            kind == Kind::render_exited ? "its renderer ended" : "it stopped answering");
        (void)platform::post_message(h.window, kReloadViews, 0, 0);
        return;
    }
    v.reloads.push_back(now);
    if (kind == Kind::render_unresponsive)
        CV_WARN(kTarget, "the page of window {} has not answered for {} s; it is loaded again", label,
                std::chrono::duration_cast<std::chrono::seconds>(now - *v.unresponsive_since).count());
    else
        CV_WARN(kTarget, "the renderer of window {} ended; its page is loaded again", label);
    v.unresponsive_since.reset();
    v.reload_pending = true;
    (void)platform::post_message(h.window, kReloadViews, 0, 0);
}

// The page asked for a new window, past its own refusal (bridge.js), or none of the page's events saw
// it. None opens (the platform answers the runtime so); as the page does, an outside web address goes to
// the opener under its allow list, on the pool since a browser may take its time to start.
void new_window_requested(WebViewHost& h, const std::string& label, std::string_view uri) {
    // The program's own addresses hold a window's key, which stays out of the log.
    if (uri == h.origin || uri.starts_with(h.origin + "/")) {
        CV_INFO(kTarget, "a new window for a page of this program asked for by window {} is refused", label);
        return;
    }
    if (!uri.starts_with("https://") && !uri.starts_with("http://")) {
        CV_INFO(kTarget, "a new window for a {} address asked for by window {} is refused",
                uri.substr(0, std::min<std::size_t>(uri.find(':'), 32)), label);
        return;
    }
    run_blocking(h.app->pool, [label, address = std::string(uri)](PoolTurn turn) {
        if (turn == PoolTurn::refused) return;
        try {
            if (Status opened = open_address_for_page(label, address); !opened)
                CV_INFO(kTarget, "a new window for {} asked for by window {} is refused: {}", address, label,
                        opened.error());
            else
                CV_INFO(kTarget, "a new window for {} asked for by window {} is opened in the browser", address, label);
        } catch (const std::exception& e) {
            CV_WARN(kTarget, "a new window for {} asked for by window {} could not be opened: {}", address, label,
                    e.what());
        }
    });
}

void open_view(WebViewHost& h, const WindowRecord& r) {
    auto address = window_address(*h.standin, r.label, r.fragment);
    if (!address) return;
    // The page may go to addresses of its own window only: its key's prefix.
    const std::string own = address->substr(0, address->find('#'));
    const std::string prefix = own.substr(0, own.rfind('/') + 1);

    platform::WebViewLook look;
    look.title = r.title.empty() ? "Tessaly" : r.title;
    look.decorations = r.decorations;
    look.transparent = r.transparent;
    look.click_through = r.clickThrough;
    look.focusable = r.focusable;
    look.taskbar_entry = r.taskbarEntry;

    platform::WebViewEvents events;
    WebViewHost* host = &h;
    const std::string label = r.label;
    events.resource_filter = h.origin + "/*";
    events.resource = [host](const platform::WebResourceRequest& request) { return answer_request(*host, request); };
    events.may_navigate = [prefix](std::string_view uri) { return uri.starts_with(prefix) || uri == "about:blank"; };
    events.changed = [host, label] { follow_user(*host, label); };
    events.close_requested = [host, label] { close_requested(*host, label); };
    events.failed = [host, label](std::int32_t result) { view_failed(*host, label, result); };
    events.process_failed = [host, label](platform::WebViewProcessFailure kind) { process_failed(*host, label, kind); };
    events.new_window = [host, label](std::string_view uri) { new_window_requested(*host, label, uri); };
    // Every view of the environment hears it: the first one starts the restart.
    events.browser_ended = [host] { (void)platform::post_message(host->window, kBrowserEnded, 0, 0); };

    auto window = platform::create_webview_window(h.environment, look, place_of(r), *address, std::move(events));
    if (!window) {
        CV_WARN(kTarget, "cannot create the window {}: {}", r.label, window.error().text());
        if (r.label == kMainLabel) present_main_window(*h.standin);
        return;
    }
    h.views[r.label] = View{*window, window_key(table_of(h), r.label).value_or(""), r};
    if (r.focused) (void)platform::focus_webview_window(*window);
}

// Tells other threads which native window shows each label now.
void publish_native_windows(WebViewHost& h) {
    std::map<std::string, platform::Hwnd, std::less<>> natives;
    for (const auto& [label, view] : h.views)
        if (const platform::Hwnd hwnd = platform::webview_window_handle(view.window)) natives.emplace(label, hwnd);
    std::lock_guard lock(h.natives_mutex);
    h.natives = std::move(natives);
}

// Brings the windows in line with the table: new records get a window, closed ones lose theirs, and
// what the program changed in a record (place, state, pin, title, focus) is applied.
void follow_table(WebViewHost& h) {
    std::vector<WindowRecord> records = list_windows(table_of(h));
    // The overlays are native windows of their own (overlay_windows.h), with or without a web view.
    std::erase_if(records, [](const WindowRecord& r) { return drawn_natively(r.page); });
    for (auto it = h.views.begin(); it != h.views.end();) {
        const bool open = std::any_of(records.begin(), records.end(), [&](const WindowRecord& r) { return r.label == it->first; });
        if (open) {
            ++it;
            continue;
        }
        platform::destroy_webview_window(it->second.window);
        it = h.views.erase(it);
    }
    for (const WindowRecord& r : records) {
        auto it = h.views.find(r.label);
        // A window closed and opened again under its label since the last look has a key of its own: the
        // old window's page would answer with the old one.
        if (it != h.views.end() && window_key(table_of(h), r.label).value_or("") != it->second.key) {
            platform::destroy_webview_window(it->second.window);
            h.views.erase(it);
            it = h.views.end();
        }
        if (it == h.views.end()) {
            open_view(h, r);
            continue;
        }
        View& v = it->second;
        const WindowRecord before = v.applied;
        v.applied = r;
        const bool focus = r.focused && !before.focused;
        v.focus_pending = focus;
        if (r.title != before.title) (void)platform::set_webview_window_title(v.window, r.title);
        if (!same_place(r, before)) (void)platform::place_webview_window(v.window, place_of(r));
        if (focus) (void)platform::focus_webview_window(v.window);
        v.focus_pending = false;
    }
    publish_native_windows(h);
}

// Changes come in bursts: one look at the table covers every one queued.
void follow_requested(WebViewHost& h) {
    platform::Msg more;
    while (platform::peek_message(more, h.window, kFollowTable, kFollowTable, platform::pm_remove)) {
    }
    // Without an environment there is nothing to make windows with: a new one follows the table once it
    // is there.
    if (!h.environment) return;
    if (h.following) {
        h.follow_again = true;
        return;
    }
    h.following = true;
    do {
        h.follow_again = false;
        follow_table(h);
    } while (h.follow_again && !h.stopping);
    h.following = false;
}

// Closes every view and lets go of the environment.
void close_views(WebViewHost& h) {
    for (auto& [label, view] : h.views) platform::destroy_webview_window(view.window);
    h.views.clear();
    publish_native_windows(h);
    if (h.environment) platform::release_webview_environment(h.environment);
    h.environment = 0;
}

void give_up(WebViewHost& h, const std::string& why) {
    h.gave_up = true;
    h.restarting = false;
    (void)platform::kill_timer(h.window, kEnvironmentTimer);
    if (h.restart_answer) h.restart_answer->abandoned = true;
    h.restart_answer.reset();
    close_views(h);
    CV_WARN(kTarget, "the pages open in the browser: {}", why);
    if (h.fall_back) h.fall_back();
}

void reload_views(WebViewHost& h) {
    if (h.give_up_why) {
        if (!h.gave_up && !h.stopping) give_up(h, *h.give_up_why);
        return;
    }
    for (auto& [label, view] : h.views) {
        if (!std::exchange(view.reload_pending, false)) continue;
        if (!platform::reload_webview_window(view.window))
            CV_WARN(kTarget, "the page of window {} could not be loaded again", label);
    }
}

void environment_again(WebViewHost& h, std::int32_t result, platform::WebViewEnvironment environment) {
    (void)platform::kill_timer(h.window, kEnvironmentTimer);
    h.restart_answer.reset();
    h.restarting = false;
    if (result < 0 || !environment) {
        if (environment) platform::release_webview_environment(environment);
        give_up(h, fmt::format("The WebView2 runtime did not start again (0x{:08X}).", static_cast<std::uint32_t>(result)));
        return;
    }
    h.environment = environment;
    CV_INFO(kTarget, "the web views are made again");
    // Not from inside the runtime's callback.
    (void)platform::post_message(h.window, kFollowTable, 0, 0);
}

// The browser process behind the views ended and took every view with it: they are made again from a
// new environment, a few times at most.
void browser_ended(WebViewHost& h) {
    if (h.restarting || h.gave_up || h.stopping || !h.environment) return;
    close_views(h);
    if (h.restarts >= kMaxRestarts) {
        give_up(h, fmt::format("The WebView2 browser process ended {} times.", h.restarts + 1));
        return;
    }
    ++h.restarts;
    CV_WARN(kTarget, "the WebView2 browser process ended; the web views are made again ({} of {})", h.restarts,
            kMaxRestarts);
    h.restarting = true;
    auto answer = std::make_shared<EnvironmentAnswer>();
    h.restart_answer = answer;
    WebViewHost* host = &h;
    const std::int32_t asked = platform::create_webview_environment(
        h.user_data_folder, [host, answer](std::int32_t result, platform::WebViewEnvironment environment) {
            if (answer->abandoned) {
                if (environment) platform::release_webview_environment(environment);
                return;
            }
            answer->abandoned = true;  // once
            environment_again(*host, result, environment);
        });
    if (asked < 0) {
        answer->abandoned = true;
        h.restart_answer.reset();
        h.restarting = false;
        give_up(h, fmt::format("The WebView2 runtime did not start again (0x{:08X}).", static_cast<std::uint32_t>(asked)));
        return;
    }
    (void)platform::set_timer(h.window, kEnvironmentTimer, kEnvironmentWaitMs);
}

thread_local WebViewHost* tls_host = nullptr;

platform::Lresult host_proc(platform::Hwnd window, std::uint32_t message, platform::Wparam wparam,
                            platform::Lparam lparam) {
    WebViewHost* h = tls_host;
    if (!h) return platform::def_window_proc(window, message, wparam, lparam);
    switch (message) {
        case platform::wm_timer:
            if (wparam != kEnvironmentTimer) break;
            (void)platform::kill_timer(window, kEnvironmentTimer);
            h->waited_enough = true;
            if (h->restarting)
                give_up(*h, fmt::format("The WebView2 runtime did not answer within {} seconds.",
                                        kEnvironmentWaitMs / 1000));
            return 0;
        case kBrowserEnded:
            browser_ended(*h);
            return 0;
        case kReloadViews:
            reload_views(*h);
            return 0;
        case kFollowTable:
            follow_requested(*h);
            return 0;
        case kStop:
            // A modal loop under way ends on the quit message, or at the latest when the user ends it.
            h->stopping = true;
            platform::post_quit_message(0);
            return 0;
        default:
            break;
    }
    return platform::def_window_proc(window, message, wparam, lparam);
}

// Before the start succeeded: lets go of what the thread made and tells the starter why.
void end_start(WebViewHost& h, std::promise<Status>& started, std::string why) {
    if (h.window) (void)platform::destroy_window(h.window);
    h.window = 0;
    tls_host = nullptr;
    platform::co_uninitialize();
    started.set_value(fail(std::move(why)));
}

void host_thread(WebViewHost* h, std::promise<Status> started) {
    const std::int32_t com =
        platform::co_initialize_ex(platform::coinit_apartmentthreaded | platform::coinit_disable_ole1dde);
    if (com < 0) {
        started.set_value(fail(fmt::format("COM could not be set up for the web view (0x{:08X}).",
                                           static_cast<std::uint32_t>(com))));
        return;
    }
    platform::Msg msg;
    (void)platform::peek_message(msg, 0, 0, 0, platform::pm_noremove);  // this thread's queue
    tls_host = h;
    platform::WndClass cls;
    cls.proc = host_proc;
    cls.className = std::string(kHostClass);
    if (platform::register_class(cls) != 0 || platform::get_last_error() == platform::error_class_already_exists)
        h->window = platform::create_message_window(kHostClass);
    if (!h->window) {
        end_start(*h, started,
                  fmt::format("The web view host's window could not be made (os error {}).", platform::get_last_error()));
        return;
    }

    // The environment comes while the thread pumps its messages, or not in time.
    auto answer = std::make_shared<EnvironmentAnswer>();
    const std::int32_t asked = platform::create_webview_environment(
        h->user_data_folder, [answer](std::int32_t result, platform::WebViewEnvironment environment) {
            if (answer->result || answer->abandoned) {
                platform::release_webview_environment(environment);
                return;
            }
            answer->result = result;
            answer->environment = environment;
        });
    if (asked < 0)
        answer->result = asked;
    else
        (void)platform::set_timer(h->window, kEnvironmentTimer, kEnvironmentWaitMs);
    while (!answer->result && !h->waited_enough && platform::get_message(msg, 0, 0, 0) > 0) {
        (void)platform::translate_message(msg);
        (void)platform::dispatch_message(msg);
    }
    (void)platform::kill_timer(h->window, kEnvironmentTimer);
    if (!answer->result) {
        answer->abandoned = true;
        end_start(*h, started,
                  fmt::format("The WebView2 runtime did not answer within {} seconds.", kEnvironmentWaitMs / 1000));
        return;
    }
    h->environment = answer->environment;
    if (*answer->result < 0 || !h->environment) {
        const auto code = static_cast<std::uint32_t>(*answer->result);
        if (h->environment) platform::release_webview_environment(h->environment);
        h->environment = 0;
        end_start(*h, started,
                  code == static_cast<std::uint32_t>(platform::webview_no_runtime)
                      ? std::string("No WebView2 runtime is installed.")
                      : fmt::format("The WebView2 runtime did not start (0x{:08X}).", code));
        return;
    }
    // From here on every change of the table reaches this thread.
    h->posted_to->store(h->window);
    add_window_observer(table_of(*h), [to = h->posted_to](WindowChange, const WindowRecord&) {
        if (const platform::Hwnd window = to->load(); window != 0)
            (void)platform::post_message(window, kFollowTable, 0, 0);
    });
    follow_requested(*h);
    started.set_value({});

    while (!h->stopping && platform::get_message(msg, 0, 0, 0) > 0) {
        (void)platform::translate_message(msg);
        (void)platform::dispatch_message(msg);
    }
    h->posted_to->store(0);
    if (h->restart_answer) h->restart_answer->abandoned = true;
    close_views(*h);
    (void)platform::destroy_window(h->window);
    h->window = 0;
    tls_host = nullptr;
    platform::co_uninitialize();
    mark_thread_ended(h->ended);
}

}  // namespace

Result<std::shared_ptr<WebViewHost>> start_webview_host(App& app, Standin& standin, std::string user_data_folder,
                                                        std::function<void()> fall_back) {
    std::string version;
    if (const std::int32_t found = platform::get_available_core_webview2_browser_version_string(version); found < 0)
        return fail(found == platform::webview_no_runtime
                        ? std::string("No WebView2 runtime is installed.")
                        : fmt::format("The WebView2 runtime cannot be found (0x{:08X}).", static_cast<std::uint32_t>(found)));
    auto host = std::make_shared<WebViewHost>();
    host->app = &app;
    host->standin = &standin;
    host->origin = standin_origin(standin);
    host->user_data_folder = std::move(user_data_folder);
    host->fall_back = std::move(fall_back);
    std::promise<Status> started;
    auto result = started.get_future();
    host->thread = std::thread(host_thread, host.get(), std::move(started));
    if (Status s = result.get(); !s) {
        host->thread.join();
        return fail(s.error());
    }
    CV_INFO(kTarget, "pages shown in WebView2 {}", version);
    return host;
}

platform::Hwnd webview_native_window(const WebViewHost& host, std::string_view label) {
    std::lock_guard lock(host.natives_mutex);
    auto it = host.natives.find(label);
    return it == host.natives.end() ? 0 : it->second;
}

// Reached once the bounded stop saw the thread end; a thread left running ends with the process before.
WebViewHost::~WebViewHost() {
    if (!thread.joinable()) return;
    ask_webview_host_to_stop(*this);
    thread.join();
}

void ask_webview_host_to_stop(WebViewHost& host) {
    if (!host.thread.joinable()) return;
    if (const platform::Hwnd window = host.posted_to->load(); window != 0)
        (void)platform::post_message(window, kStop, 0, 0);
}

bool join_webview_host_by(WebViewHost& host, platform::MonoTime deadline) {
    return join_thread_by(host.thread, host.ended, deadline);
}

}  // namespace corvane::shell
