/*
 * Runs the window switcher: a hidden, transparent, top-most page window laid over the monitor
 * under the cursor, listing that monitor's windows. `show_window_switcher` either steps the
 * selection of an open switcher, or builds a JSON payload, stores a `SwitcherRecord` under the
 * state's mutex, opens the page with the payload as its fragment and starts
 * `switcher_key_watcher`. The page answers by navigating with "close", "sel=n" or "pick=n", which
 * `handle_switcher_navigation` carries out. Closing and picking reset the record first; the
 * `openedAt` stamp lets a watcher notice that its opening is over. Delayed destruction and
 * activation run through `run_off_thread`.
 */
#include "window_tools/switcher.h"

#include <algorithm>

#include "automation/hotkey_text.h"
#include "json/value.h"
#include "json/writer.h"
#include "platform/windows.h"
#include "store/logging.h"
#include "store/state.h"
#include "text/unicode.h"

namespace corvane::window_tools {

namespace {

constexpr std::string_view kSwitcher14Log = "corvane_lib::switcher14";

// Virtual keys of the modifiers.
constexpr std::uint32_t vk_shift = 0x10;
constexpr std::uint32_t vk_control = 0x11;
constexpr std::uint32_t vk_menu = 0x12;
constexpr std::uint32_t vk_lwin = 0x5B;
constexpr std::uint32_t vk_rwin = 0x5C;

std::string first_chars(std::string_view text, std::size_t n) {
    return std::string(take_scalars(text, n));
}

bool inside(const display::MonitorInfo& m, platform::PointL p) {
    // Bounds are half-open and the sums use 64 bits, so a monitor near the 32-bit limit cannot
    // overflow.
    return m.x <= p.x && static_cast<std::int64_t>(p.x) < static_cast<std::int64_t>(m.x) + m.width && m.y <= p.y &&
           static_cast<std::int64_t>(p.y) < static_cast<std::int64_t>(m.y) + m.height;
}

// Runs `body` on a thread of the switcher's own, or on the caller's thread when none can be started.
void run_off_thread(const std::shared_ptr<SwitcherState>& s, std::function<void()> body) {
    if (s->ops.spawn) {
        // This adapts `ops.spawn` to the `SpawnDetached` shape, dropping the thread name.
        const store::SpawnDetached spawn = [&s](std::string, std::function<void()> b) { return s->ops.spawn(std::move(b)); };
        if (store::start_detached(spawn, s->threads, "", body)) return;
    }
    // Without `spawn`, or when starting fails, the body runs synchronously here, pause included.
    body();
}

// Sleeps `d` unless the program is ending.
void pause(SwitcherState& s, std::chrono::milliseconds d) {
    (void)platform::sleep_for(d, store::detached_stop_token(s.threads));
}

// Destroys the switcher window 20 ms later, off the caller's thread; errors ignored.
void destroy_later(const std::shared_ptr<SwitcherState>& s) {
    // A weak pointer keeps the delayed task from holding the state alive; if the state is gone by
    // then, nothing is destroyed.
    std::weak_ptr<SwitcherState> weak = s;
    run_off_thread(s, [weak] {
        auto st = weak.lock();
        if (!st) return;
        pause(*st, std::chrono::milliseconds(20));
        if (st->ops.windows.exists && st->ops.windows.exists(kSwitcherLabel) && st->ops.windows.destroy)
            (void)st->ops.windows.destroy(kSwitcherLabel);
    });
}

// An optional "+" and decimal digits (leading zeros and all): the number, none for anything else or a
// value above 39.
std::optional<std::uint32_t> answer_index(std::string_view n) {
    if (!n.empty() && n.front() == '+') n.remove_prefix(1);
    if (n.empty()) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : n) {
        if (c < '0' || c > '9') return std::nullopt;
        // Past 39 the value only matters as "too large"; stop it growing.
        v = std::min<std::uint32_t>(v * 10 + static_cast<std::uint32_t>(c - '0'), 40);
    }
    if (v > 39) return std::nullopt;
    return v;
}

}  // namespace

std::vector<std::string> switcher_modifier_labels(std::string_view hotkey) {
    std::vector<std::string> parts = split_hotkey_parts(hotkey);
    // The last part is the key, not a modifier. Parts Ctrl, Alt, Tab give ["alt", "ctrl"].
    if (!parts.empty()) parts.pop_back();
    std::vector<std::string> labels;
    for (const std::string& part : parts) {
        const std::string p = to_ascii_lower(part);
        if (p == "alt" || p == "option")
            labels.emplace_back("alt");
        else if (p == "ctrl" || p == "control" || p == "cmdorctrl" || p == "cmdorcontrol" || p == "commandorctrl" ||
                 p == "commandorcontrol")
            labels.emplace_back("ctrl");
        else if (p == "shift")
            labels.emplace_back("shift");
        else if (p == "super" || p == "meta" || p == "cmd" || p == "command")
            labels.emplace_back("super");
    }
    // Sorting and removing duplicates collapse aliases such as "ctrl" and "control" into one
    // label, in a fixed order.
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    return labels;
}

std::vector<window_profiles::WindowInfo> next_window_on_monitor(const std::vector<window_profiles::WindowInfo>& windows,
                                                                std::string_view monitor_id) {
    std::vector<window_profiles::WindowInfo> out;
    for (const auto& w : windows) {
        // Input order is kept and the list is capped at `kSwitcherMaxItems`. Only an exact monitor
        // id matches.
        if (out.size() >= kSwitcherMaxItems) break;
        if (w.monitor == monitor_id) out.push_back(w);
    }
    return out;
}

std::string switcher_payload_json(const SwitcherPayload& p) {
    json::Array mods;
    for (const std::string& m : p.mods)
        mods.emplace_back(m);
    json::Array items;
    for (const SwitcherItem& i : p.items)
        items.push_back(json::Value(json::Object{{"exe", first_chars(i.exe, 128)},
                                                 {"title", first_chars(i.title, 200)},
                                                 {"icon", i.icon},
                                                 {"min", i.min}}));
    json::Object o{{"v", json::Value(std::int64_t{1})},
                   {"lang", p.lang},
                   {"theme", p.theme},
                   {"mon", first_chars(p.mon, 80)},
                   {"index", json::Value(std::int64_t{p.index})},
                   {"sel", json::Value(std::int64_t{p.sel})},
                   {"mods", json::Value(std::move(mods))},
                   {"items", json::Value(std::move(items))}};
    return json::to_compact(json::Value(std::move(o)));
}

Status show_window_switcher(const std::shared_ptr<SwitcherState>& s) {
    SwitcherOps& ops = s->ops;
    // A press while the switcher window exists steps the selection cyclically: with 3 windows,
    // selection 2 becomes 0. `max` with 1 avoids a modulo by zero.
    if (ops.windows.exists && ops.windows.exists(kSwitcherLabel)) {
        std::optional<std::uint32_t> sel;
        {
            std::lock_guard lock(s->mutex);
            if (s->record) {
                const auto n = std::max<std::size_t>(s->record->windows.size(), 1);
                s->record->sel = static_cast<std::uint32_t>((s->record->sel + 1) % n);
                sel = s->record->sel;
            }
        }
        // If the window exists but has no record, as during the delayed destroy after a close, the
        // window is destroyed and nothing opens.
        if (!sel) {
            if (ops.windows.destroy) (void)ops.windows.destroy(kSwitcherLabel);
            return {};
        }
        if (ops.eval)
            (void)ops.eval(kSwitcherLabel,
                           "window.tsSwitcher&&window.tsSwitcher.select(" + std::to_string(*sel) + ")");
        return {};
    }

    const std::vector<display::MonitorInfo> monitors = ops.monitors ? ops.monitors() : std::vector<display::MonitorInfo>{};
    if (monitors.empty()) return fail("No monitor found");
    const display::MonitorInfo* target = nullptr;
    // The target is the monitor holding the cursor, else the primary one, else the first
    // enumerated.
    if (auto p = ops.cursor_pos ? ops.cursor_pos() : std::nullopt) {
        for (const auto& m : monitors)
            if (inside(m, *p)) {
                target = &m;
                break;
            }
    }
    if (!target)
        for (const auto& m : monitors)
            if (m.primary) {
                target = &m;
                break;
            }
    if (!target) target = &monitors.front();

    const auto windows = next_window_on_monitor(ops.app_windows ? ops.app_windows() : std::vector<window_profiles::WindowInfo>{},
                                                target->id);
    if (windows.empty()) return fail("No windows on this monitor");

    SwitcherPayload payload;
    {
        const settings::Settings snap = store::settings_snapshot(*s->app);
        payload.lang = snap.language;
        payload.theme = snap.theme;
        auto hk = snap.hotkeys.find("monitorSwitcher");
        payload.mods = switcher_modifier_labels(hk == snap.hotkeys.end() ? std::string_view{} : std::string_view(hk->second));
    }
    const platform::Hwnd fg = ops.foreground_root ? ops.foreground_root() : 0;
    // When the first listed window is the foreground root, the selection starts on the second one.
    payload.sel = windows.size() >= 2 && fg != 0 && windows.front().hwnd == fg ? 1 : 0;
    payload.mon = target->name;
    payload.index = target->index;
    std::vector<platform::Hwnd> handles;
    for (const auto& w : windows) {
        handles.push_back(w.hwnd);
        // The icon is empty without an `icon_png` operation or an exe path.
        payload.items.push_back(SwitcherItem{w.exe, w.title, ops.icon_png && !w.exePath.empty() ? ops.icon_png(w.exePath) : "",
                                             w.minimized});
    }
    const std::string text = switcher_payload_json(payload);

    // This stamp identifies this particular opening for the watcher and for the check below.
    const platform::MonoTime opened = platform::mono_now();
    {
        std::lock_guard lock(s->mutex);
        // The record is stored before the window opens, so answers from the page can find it.
        s->record = SwitcherRecord{handles, payload.mods, opened, payload.sel};
    }
    automation::SmallWindowSpec spec;
    spec.label = std::string(kSwitcherLabel);
    spec.page = "switcher.html";
    spec.fragment = ops.percent_encode ? ops.percent_encode(text) : text;
    spec.title = "Tessaly";
    spec.visible = false;
    spec.transparent = true;
    spec.decorations = false;
    spec.onTop = true;
    spec.taskbarEntry = false;
    std::weak_ptr<SwitcherState> weak = s;
    automation::SmallWindowEvents events;
    // The handler decides per answer: the ones it carries out are refused, anything else loads the page.
    events.on_navigation = [weak](const std::string& query) {
        auto st = weak.lock();
        return st ? handle_switcher_navigation(st, "/switcher.html?" + query) : true;
    };
    events.on_focus_lost = [weak] {
        if (auto st = weak.lock()) on_switcher_focus_lost(st);
    };
    Status opened_window = ops.windows.open ? ops.windows.open(spec, events) : fail("No window host is running");
    // A window that failed to open leaves no record behind.
    if (!opened_window) {
        std::lock_guard lock(s->mutex);
        s->record.reset();
        return fail("Cannot open the window switcher: " + opened_window.error());
    }
    // Width and height are at least 1 pixel.
    const std::int32_t w = std::max(target->width, 1), h = std::max(target->height, 1);
    if (ops.windows.set_frame) (void)ops.windows.set_frame(kSwitcherLabel, target->x, target->y, w, h);
    platform::sleep_for(std::chrono::milliseconds(30));
    if (ops.windows.set_frame) (void)ops.windows.set_frame(kSwitcherLabel, target->x, target->y, w, h);
    if (ops.windows.show) (void)ops.windows.show(kSwitcherLabel);
    if (ops.windows.set_on_top) (void)ops.windows.set_on_top(kSwitcherLabel);
    if (ops.windows.focus) (void)ops.windows.focus(kSwitcherLabel);

    // If the page closed or picked while the window was being opened, the record has been reset
    // and no watcher is started.
    bool still_open = false;
    {
        std::lock_guard lock(s->mutex);
        still_open = s->record && s->record->openedAt == opened;
    }
    if (still_open && ops.spawn) {
        const store::SpawnDetached spawn = [&ops](std::string, std::function<void()> b) { return ops.spawn(std::move(b)); };
        (void)store::start_detached(spawn, s->threads, "", [s, opened] { switcher_key_watcher(s, opened); });
    }
    CV_INFO(kSwitcher14Log, "window switcher: {} window(s) on monitor {}", handles.size(), target->index);
    return {};
}

bool handle_switcher_navigation(const std::shared_ptr<SwitcherState>& s, std::string_view address) {
    const auto q = address.find('?');
    // An address without a query, or for another page, is loaded normally.
    if (q == std::string_view::npos) return true;
    const std::string_view path = address.substr(0, q);
    const std::string_view query = address.substr(q + 1);
    if (!path.ends_with("/switcher.html")) return true;
    if (query == "close") {
        close_window_switcher(s);
        return false;
    }
    const auto eq = query.find('=');
    if (eq == std::string_view::npos) return true;
    const std::string_view key = query.substr(0, eq);
    // "sel" only moves the selection; "pick" activates a window and closes the switcher.
    if (key != "sel" && key != "pick") return true;
    const auto n = answer_index(query.substr(eq + 1));
    if (!n) return true;
    if (key == "sel") {
        std::lock_guard lock(s->mutex);
        // An out-of-range index is ignored, but the answer is still refused.
        if (s->record && *n < s->record->windows.size()) s->record->sel = *n;
        return false;
    }
    bool pick = false;
    {
        std::lock_guard lock(s->mutex);
        pick = s->record && *n < s->record->windows.size();
    }
    // The mutex is released before `pick_switcher_item`, which locks it itself.
    if (pick) pick_switcher_item(s, *n);
    return false;
}

void on_switcher_focus_lost(const std::shared_ptr<SwitcherState>& s) {
    bool open = false;
    {
        std::lock_guard lock(s->mutex);
        open = s->record.has_value();
    }
    // Focus loss closes only while a record exists, so it schedules no second destroy after a pick
    // or close.
    if (open) close_window_switcher(s);
}

void close_window_switcher(const std::shared_ptr<SwitcherState>& s) {
    {
        std::lock_guard lock(s->mutex);
        s->record.reset();
    }
    destroy_later(s);
}

void pick_switcher_item(const std::shared_ptr<SwitcherState>& s, std::uint32_t index) {
    std::optional<platform::Hwnd> chosen;
    {
        std::lock_guard lock(s->mutex);
        if (s->record && index < s->record->windows.size()) chosen = s->record->windows[index];
    }
    {
        std::lock_guard lock(s->mutex);
        // The record is reset even for an invalid index, so the switcher always closes.
        s->record.reset();
    }
    std::weak_ptr<SwitcherState> weak = s;
    run_off_thread(s, [weak, chosen] {
        auto st = weak.lock();
        if (!st) return;
        // The chosen window is activated first, and the switcher window is destroyed 20 ms later.
        if (chosen && st->ops.activate) st->ops.activate(*chosen);
        pause(*st, std::chrono::milliseconds(20));
        if (st->ops.windows.exists && st->ops.windows.exists(kSwitcherLabel) && st->ops.windows.destroy)
            (void)st->ops.windows.destroy(kSwitcherLabel);
    });
}

void switcher_key_watcher(const std::shared_ptr<SwitcherState>& s, platform::MonoTime opened_at) {
    using namespace std::chrono_literals;
    const platform::MonoTime start = platform::mono_now();
    for (;;) {
        // A false return means the program is stopping, so the watcher ends.
        if (!platform::sleep_for(30ms, store::detached_stop_token(s->threads))) return;
        std::vector<std::string> mods;
        std::uint32_t sel = 0;
        {
            std::lock_guard lock(s->mutex);
            // The watcher ends once its switcher has been closed or replaced by a newer opening.
            if (!s->record || s->record->openedAt != opened_at) return;
            mods = s->record->mods;
            sel = s->record->sel;
        }
        const platform::MonoTime now = platform::mono_now();
        // The switcher is closed after 60 s of watching, whatever the keys do.
        if (now - start > 60s) {
            close_window_switcher(s);
            return;
        }
        // Without modifiers the watcher only enforces the timeout. The first 120 ms after opening
        // are skipped.
        if (mods.empty() || now - opened_at < 120ms) continue;
        bool held = false;
        for (const std::string& m : mods) {
            std::vector<std::uint32_t> keys;
            if (m == "alt") keys = {vk_menu};
            if (m == "ctrl") keys = {vk_control};
            if (m == "shift") keys = {vk_shift};
            // "super" counts as held when either Windows key is down.
            if (m == "super") keys = {vk_lwin, vk_rwin};
            // Without the key state the watcher never picks; the page still sees the release.
            for (std::uint32_t k : keys)
                if (!s->ops.key_down || s->ops.key_down(k)) held = true;
            if (held) break;
        }
        if (held) continue;
        // Once every modifier is released, the current selection is picked. Example: Alt released
        // 200 ms after opening picks the selected window.
        pick_switcher_item(s, sel);
        return;
    }
}

void activate_switcher_window(platform::Hwnd window) {
    // A zero handle or one that no longer names a window is ignored.
    if (window == 0 || !platform::is_window(window)) return;
    // A minimised window is restored before it is brought to the foreground.
    if (platform::is_iconic(window)) (void)platform::show_window(window, platform::sw_restore);
    (void)platform::set_foreground_window(window);
}

}  // namespace corvane::window_tools
