#include "shell/sim/standin_desk.h"

#include "platform/sim/desk.h"
#include "platform/sim/world.h"

namespace corvane::shell {

namespace {

namespace sim = platform::sim;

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
    std::lock_guard mirror_lock(mirror.mutex);
    auto world_lock = sim::lock_world();
    sim::Desk& desk = sim::desk();
    auto it = mirror.handles.find(w.label);
    if (change == WindowChange::closed) {
        if (it == mirror.handles.end()) return;
        sim::close_window(desk, it->second);
        mirror.handles.erase(it);
        return;
    }
    sim::DeskWindow* existing = it == mirror.handles.end() ? nullptr : sim::find_window(desk, it->second);
    if (!existing) {
        sim::DeskWindow window;
        window.pid = sim::world().selfPid;
        window.className = std::string(desk_window_class);
        copy_state(w, window);
        auto hwnd = sim::open_window(desk, std::move(window));
        if (!hwnd) return;
        mirror.handles[w.label] = *hwnd;
        existing = sim::find_window(desk, *hwnd);
        if (!existing) return;
    }
    copy_state(w, *existing);
    if (w.focused && w.visible && !w.minimized) desk.foreground = existing->hwnd;
}

}  // namespace

std::shared_ptr<DeskMirror> mirror_windows_on_desk(WindowTable& table) {
    auto mirror = std::make_shared<DeskMirror>();
    std::weak_ptr<DeskMirror> weak = mirror;
    add_window_observer(table, [weak](WindowChange change, const WindowRecord& w) {
        if (auto m = weak.lock()) on_change(*m, change, w);
    });
    for (const auto& w : list_windows(table))
        on_change(*mirror, WindowChange::opened, w);
    return mirror;
}

std::optional<std::int64_t> desk_window_of(const DeskMirror& mirror, std::string_view label) {
    std::lock_guard lock(mirror.mutex);
    auto it = mirror.handles.find(label);
    if (it == mirror.handles.end()) return std::nullopt;
    return it->second;
}

}  // namespace corvane::shell
