#include "shell/sim/standin_desk.h"

#include "platform/sim/desk.h"
#include "platform/sim/world.h"

namespace corvane::shell {

namespace {

namespace sim = platform::sim;

// Only the fields the desk shows are copied; onTop becomes the desk's topmost.
void copy_state(const WindowRecord& from, sim::DeskWindow& to) {
    to.title = from.title;
    to.x = from.x;
    to.y = from.y;
    to.width = from.width;
    to.height = from.height;
    to.visible = from.visible;
    to.minimized = from.minimized;
    to.maximized = from.maximized;
    to.topmost = from.onTop;
}

void on_change(DeskMirror& mirror, WindowChange change, const WindowRecord& w) {
    // The world's lock first: its release tells the foreground listener, which takes the mirror's lock.
    auto world_lock = sim::lock_world();
    std::lock_guard mirror_lock(mirror.mutex);
    sim::Desk& desk = sim::desk();
    auto it = mirror.handles.find(w.label);
    // A close of a label that was never mirrored is ignored.
    if (change == WindowChange::closed) {
        if (it == mirror.handles.end()) return;
        sim::close_window(desk, it->second);
        mirror.handles.erase(it);
        return;
    }
    // A mapped handle whose desk window no longer exists counts as missing: a new desk window is
    // opened and its handle replaces the old one.
    sim::DeskWindow* existing = it == mirror.handles.end() ? nullptr : sim::find_window(desk, it->second);
    if (!existing) {
        sim::DeskWindow window;
        window.pid = sim::world().selfPid;
        window.className = std::string(desk_window_class);
        copy_state(w, window);
        auto hwnd = sim::open_window(desk, std::move(window));
        // If the desk refuses the window, the label stays unmapped, and its next change tries
        // again.
        if (!hwnd) return;
        mirror.handles[w.label] = *hwnd;
        existing = sim::find_window(desk, *hwnd);
        if (!existing) return;
    }
    copy_state(w, *existing);
    // Only a focused, visible, not minimised window takes the desk's foreground; losing the focus
    // does not hand the foreground to anyone.
    if (w.focused && w.visible && !w.minimized) desk.foreground = existing->hwnd;
}

// The user clicked elsewhere: windows of the table that are not the new foreground lose the focus.
void on_foreground(const std::weak_ptr<DeskMirror>& weak, std::int64_t foreground) {
    auto mirror = weak.lock();
    if (!mirror) return;
    // Labels are gathered under the mirror's lock and the table is changed only after it is
    // released, because update_window notifies the observer, whose on_change takes the mirror's
    // lock again.
    std::vector<std::string> others;
    WindowTable* table;
    {
        std::lock_guard lock(mirror->mutex);
        table = mirror->table;
        for (const auto& [label, hwnd] : mirror->handles)
            if (hwnd != foreground) others.push_back(label);
    }
    if (!table) return;
    for (const std::string& label : others)
        if (auto w = find_window(*table, label); w && w->focused)
            (void)update_window(*table, label, [](WindowRecord& r) { r.focused = false; });
}

}  // namespace

DeskMirror::~DeskMirror() {
    sim::set_foreground_listener({});
}

std::shared_ptr<DeskMirror> mirror_windows_on_desk(WindowTable& table) {
    auto mirror = std::make_shared<DeskMirror>();
    mirror->table = &table;
    std::weak_ptr<DeskMirror> weak = mirror;
    sim::set_foreground_listener([weak](platform::Hwnd foreground) { on_foreground(weak, foreground); });
    add_window_observer(table, [weak](WindowChange change, const WindowRecord& w) {
        if (auto m = weak.lock()) on_change(*m, change, w);
    });
    // Windows already in the table go on the desk at once, as if just opened.
    for (const auto& w : list_windows(table))
        on_change(*mirror, WindowChange::opened, w);
    return mirror;
}

std::optional<std::int64_t> desk_window_of(const DeskMirror& mirror, std::string_view label) {
    // The map is read under the lock because the table's observer changes it.
    std::lock_guard lock(mirror.mutex);
    auto it = mirror.handles.find(label);
    if (it == mirror.handles.end()) return std::nullopt;
    return it->second;
}

}  // namespace corvane::shell
