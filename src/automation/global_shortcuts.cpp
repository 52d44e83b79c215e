/*
 * Turns hotkey texts into modifier bits and key codes, and keeps this program's system-wide
 * registrations on one hidden window. Register, lookup and release go through on_main_thread,
 * which runs them at once on the main thread and otherwise queues them in `calls` for
 * serve_main_thread_calls and blocks on the answer. The window procedure maps a message's id back
 * to its handler under `registered_mutex` and posts the handler to the main thread.
 */
#include "automation/global_shortcuts.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <future>
#include <utility>

#include "automation/hotkey_text.h"
#include "platform/os_error.h"

namespace corvane::automation {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct NamedKey {
    std::string_view name;  // lower case
    std::uint32_t vk;
};

constexpr std::array<NamedKey, 33> kNamedKeys{{
    {"left", 0x25},         {"up", 0x26},           {"right", 0x27},         {"down", 0x28},
    {"space", 0x20},        {"enter", 0x0D},        {"tab", 0x09},           {"backspace", 0x08},
    {"delete", 0x2E},       {"insert", 0x2D},       {"home", 0x24},          {"end", 0x23},
    {"pageup", 0x21},       {"pagedown", 0x22},     {"escape", 0x1B},        {"minus", 0xBD},
    {"equal", 0xBB},        {"bracketleft", 0xDB},  {"bracketright", 0xDD},  {"semicolon", 0xBA},
    {"quote", 0xDE},        {"comma", 0xBC},        {"period", 0xBE},        {"slash", 0xBF},
    {"backslash", 0xDC},    {"backquote", 0xC0},    {"numpadadd", 0x6B},     {"numpadsubtract", 0x6D},
    {"numpadmultiply", 0x6A}, {"numpaddivide", 0x6F}, {"numpaddecimal", 0x6E}, {"arrowleft", 0x25},
    {"arrowright", 0x27},
}};

// Any ASCII case is accepted. The cmdorctrl and commandorcontrol spellings give the control bit,
// and cmd, command, meta and super give the Windows-key bit.
std::optional<std::uint32_t> modifier_bit(std::string_view word) {
    const std::string w = lower(word);
    if (w == "ctrl" || w == "control" || w == "cmdorctrl" || w == "commandorcontrol" || w == "cmdorcontrol" ||
        w == "commandorctrl")
        return platform::mod_control;
    if (w == "alt" || w == "option") return platform::mod_alt;
    if (w == "shift") return platform::mod_shift;
    if (w == "super" || w == "cmd" || w == "command" || w == "meta") return platform::mod_win;
    return std::nullopt;
}

std::optional<std::uint32_t> key_code(std::string_view name) {
    const std::string k = lower(name);
    // A letter gives the upper-case character's code, so "q" gives 'Q'; a digit gives its own
    // character code, so "7" gives 0x37.
    if (k.size() == 1 && k[0] >= 'a' && k[0] <= 'z') return static_cast<std::uint32_t>('A' + (k[0] - 'a'));
    if (k.size() == 1 && k[0] >= '0' && k[0] <= '9') return static_cast<std::uint32_t>(k[0]);
    // Two or three characters starting with f are read only as F1 to F24: "f12" gives 0x70 + 11 =
    // 0x7B, while "f0", "f25" or "fx" fail without reaching the named table.
    if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f') {
        int n = 0;
        for (std::size_t i = 1; i < k.size(); ++i) {
            if (k[i] < '0' || k[i] > '9') return std::nullopt;
            n = n * 10 + (k[i] - '0');
        }
        if (n >= 1 && n <= 24) return static_cast<std::uint32_t>(0x70 + n - 1);
        return std::nullopt;
    }
    if (k.size() == 7 && k.starts_with("numpad") && k[6] >= '0' && k[6] <= '9')
        return static_cast<std::uint32_t>(0x60 + (k[6] - '0'));
    for (const NamedKey& n : kNamedKeys)
        if (n.name == k) return n.vk;
    return std::nullopt;
}

bool on_main(const GlobalShortcuts& f) {
    return !f.post_to_main || std::this_thread::get_id() == f.main_thread;
}

// Runs `call` on the main thread and gives its answer.
template <class T>
T on_main_thread(GlobalShortcuts& f, std::function<T()> call) {
    if (on_main(f)) return call();
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(call));
    std::future<T> answer = task->get_future();
    {
        std::unique_lock lock(f.calls_mutex);
        // Once the event loop has ended nothing would drain the queue, so the call runs on this
        // thread instead of waiting forever.
        if (f.main_gone) {
            lock.unlock();
            (*task)();
            return answer.get();
        }
        // Checking main_gone and enqueuing under one lock means that either
        // stop_serving_main_thread takes this call and runs it, or this thread has already seen
        // main_gone.
        f.calls.emplace_back([task] { (*task)(); });
    }
    // Wakes a main thread waiting in lock_serving so that it serves this call.
    f.calls_cv.notify_all();
    f.post_to_main([&f] { serve_main_thread_calls(f); });
    return answer.get();
}

std::string register_error(std::uint32_t code) {
    return fmt::format("Cannot register the hotkey: {}", platform::os_error(code).text());
}

// Holds only a weak pointer so the window callback does not keep the facility alive. wParam
// carries the registration id, and any message other than wm_hotkey counts as a release.
void window_proc(const std::weak_ptr<GlobalShortcuts>& weak, const platform::HotkeyMessage& m) {
    auto f = weak.lock();
    if (!f) return;
    const int id = static_cast<int>(m.wParam);
    const ShortcutEvent event =
        m.message == platform::wm_hotkey ? ShortcutEvent::pressed : ShortcutEvent::released;
    auto deliver = [weak, id, event] {
        auto f = weak.lock();
        if (!f) return;
        // The handler is copied and called after the lock is released, so a handler that changes
        // registrations does not block on registered_mutex. A press for an id that was
        // unregistered before delivery is dropped.
        ShortcutHandler handler;
        {
            std::lock_guard lock(f->registered_mutex);
            auto it = f->registered.find(id);
            if (it == f->registered.end()) return;
            handler = it->second.handler;
        }
        if (handler) handler(event);
    };
    // Handlers run on the main thread, where the shell delivers its events.
    if (f->post_to_main)
        f->post_to_main(std::move(deliver));
    else
        deliver();
}

// 0 means not found, because ids start at 1.
int find_id(GlobalShortcuts& f, Shortcut s) {
    std::lock_guard lock(f.registered_mutex);
    for (const auto& [id, r] : f.registered)
        if (r.shortcut == s) return id;
    return 0;
}

}  // namespace

// Every part but the last must be a modifier, and the last is the key. For example, the parts
// "Ctrl", "Shift", "F5" give the control and shift bits with key 0x70 + 4 = 0x74.
Result<Shortcut> parse_shortcut(std::string_view text) {
    std::vector<std::string> parts = split_hotkey_parts(text);
    Shortcut s;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto bit = modifier_bit(parts[i]);
        if (!bit) return fail(fmt::format("unknown modifier \"{}\" in the hotkey \"{}\"", parts[i], text));
        s.modifiers |= *bit;
    }
    const std::string& key = parts.back();
    if (key.empty()) return fail(fmt::format("unknown key: the hotkey \"{}\" has an empty part", text));
    auto vk = key_code(key);
    if (!vk) return fail(fmt::format("unknown key \"{}\" in the hotkey \"{}\"", key, text));
    s.vk = *vk;
    return s;
}

std::shared_ptr<GlobalShortcuts> make_global_shortcuts(std::function<void(std::function<void()>)> post_to_main,
                                                       std::thread::id main_thread) {
    auto f = std::make_shared<GlobalShortcuts>();
    f->post_to_main = std::move(post_to_main);
    f->main_thread = main_thread;
    std::weak_ptr<GlobalShortcuts> weak = f;
    f->window = platform::create_hotkey_window([weak](const platform::HotkeyMessage& m) { window_proc(weak, m); });
    return f;
}

// Drops the map without unregistering each id; with window set to 0, later registrations fail with
// the window message.
void close_global_shortcuts(GlobalShortcuts& f) {
    if (f.window) platform::destroy_hotkey_window(f.window);
    f.window = 0;
    std::lock_guard lock(f.registered_mutex);
    f.registered.clear();
}

Status register_shortcut(GlobalShortcuts& f, Shortcut shortcut, ShortcutHandler handler) {
    return on_main_thread<Status>(f, [&f, shortcut, handler = std::move(handler)]() mutable -> Status {
        if (!f.window) return fail("Cannot register the hotkey: the hotkey window could not be created");
        const int id = f.next_id++;
        platform::WinCall call =
            platform::register_hot_key(f.window, id, shortcut.modifiers | platform::mod_norepeat, shortcut.vk);
        if (!call) return fail(register_error(call.error));
        std::lock_guard lock(f.registered_mutex);
        f.registered[id] = {shortcut, std::move(handler)};
        return {};
    });
}

bool is_shortcut_registered(GlobalShortcuts& f, Shortcut shortcut) {
    return on_main_thread<bool>(f, [&f, shortcut] { return find_id(f, shortcut) != 0; });
}

Status unregister_shortcut(GlobalShortcuts& f, Shortcut shortcut) {
    return on_main_thread<Status>(f, [&f, shortcut]() -> Status {
        const int id = find_id(f, shortcut);
        if (id == 0) return fail("Cannot unregister the hotkey: " + platform::os_error(platform::win_error::hotkey_not_registered).text());
        platform::WinCall call = platform::unregister_hot_key(f.window, id);
        if (!call) return fail("Cannot unregister the hotkey: " + platform::os_error(call.error).text());
        std::lock_guard lock(f.registered_mutex);
        f.registered.erase(id);
        return {};
    });
}

Status unregister_all_shortcuts(GlobalShortcuts& f) {
    return on_main_thread<Status>(f, [&f]() -> Status {
        std::vector<int> ids;
        {
            std::lock_guard lock(f.registered_mutex);
            for (const auto& [id, _] : f.registered)
                ids.push_back(id);
        }
        Status first;
        for (int id : ids) {
            platform::WinCall call = platform::unregister_hot_key(f.window, id);
            // A not-registered answer counts as released, and the entry is dropped. Other failures
            // keep their entry, and `first` records only the first failure because it tests true
            // until then.
            if (!call && call.error != platform::win_error::hotkey_not_registered) {
                if (first) first = fail("Cannot unregister the hotkey: " + platform::os_error(call.error).text());
                continue;
            }
            std::lock_guard lock(f.registered_mutex);
            f.registered.erase(id);
        }
        return first;
    });
}

// Marks the loop gone and takes the queue in one locked step, then runs the taken calls on this
// thread, which fulfils the futures their callers wait on.
void stop_serving_main_thread(GlobalShortcuts& f) {
    std::deque<std::function<void()>> waiting;
    {
        std::lock_guard lock(f.calls_mutex);
        f.main_gone = true;
        waiting.swap(f.calls);
    }
    for (auto& call : waiting)
        call();
}

// Runs each call unlocked, so a call may queue more calls, which this loop then serves until the
// queue is empty.
void serve_main_thread_calls(GlobalShortcuts& f) {
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(f.calls_mutex);
            if (f.calls.empty()) return;
            call = std::move(f.calls.front());
            f.calls.pop_front();
        }
        call();
    }
}

std::unique_lock<std::mutex> lock_serving(GlobalShortcuts& f, std::mutex& mutex) {
    if (!f.post_to_main || std::this_thread::get_id() != f.main_thread) return std::unique_lock(mutex);
    std::unique_lock lock(mutex, std::defer_lock);
    // On the main thread a plain lock could deadlock with a holder that is waiting on
    // on_main_thread. So between tries it serves queued calls and waits at most 1 ms for another
    // to arrive.
    while (!lock.try_lock()) {
        serve_main_thread_calls(f);
        std::unique_lock wait(f.calls_mutex);
        f.calls_cv.wait_for(wait, std::chrono::milliseconds(1), [&f] { return !f.calls.empty(); });
    }
    return lock;
}

}  // namespace corvane::automation
