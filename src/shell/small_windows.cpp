/*
 * Implements the small-window operations over a SmallWindowSlot that may hold a window table. Each
 * operation pins the table with a TableUse, which reads the pointer and counts itself in users
 * under the slot's mutex. attach_small_windows nulls the pointer, waits until users is 0, then
 * installs the new table and forgets the old events and focus. open stores the owner's events by
 * label and wires their answer callbacks into the table. A table observer, follow_focus, compares
 * each change with the last focus it saw and calls on_focus_lost outside the lock.
 */
#include "shell/small_windows.h"

#include <chrono>
#include <utility>

#include "json/reader.h"
#include "platform/clock.h"

namespace corvane::shell {
namespace {

constexpr std::string_view kNoHost = "No window host is running";

// The slot's table for the time of one operation; none when no table is there.
class TableUse {
public:
    // The pointer is read and counted in one locked step, so the table cannot be taken away
    // between the read and the count.
    explicit TableUse(SmallWindowSlot& slot) : slot_(slot) {
        std::lock_guard lock(slot_.mutex);
        table_ = slot_.table;
        if (table_) ++slot_.users;
    }
    ~TableUse() {
        if (!table_) return;
        std::lock_guard lock(slot_.mutex);
        // The last user to leave wakes attach_small_windows, which waits for users to reach 0.
        if (--slot_.users == 0) slot_.unused.notify_all();
    }
    TableUse(const TableUse&) = delete;
    TableUse& operator=(const TableUse&) = delete;
    WindowTable* get() const { return table_; }

private:
    SmallWindowSlot& slot_;
    WindowTable* table_ = nullptr;
};

// The shared path of the setters: a missing table or window fails; otherwise f runs through
// update_window.
Status change(const std::shared_ptr<SmallWindowSlot>& slot, std::string_view label,
              const std::function<void(WindowRecord&)>& f) {
    TableUse use(*slot);
    WindowTable* table = use.get();
    if (!table) return fail(std::string(kNoHost));
    if (!update_window(*table, label, f)) return fail("The window is not open");
    return {};
}

// A window that had the focus and no longer has it tells its owner; told outside every lock.
void follow_focus(const std::weak_ptr<SmallWindowSlot>& weak, WindowChange what, const WindowRecord& w) {
    auto slot = weak.lock();
    if (!slot) return;
    std::function<void()> lost;
    {
        std::lock_guard lock(slot->mutex);
        auto events = slot->events.find(w.label);
        // Windows not opened through ops.open have no events entry and are ignored.
        if (events == slot->events.end()) return;
        // operator[] creates a false entry for a label not seen before, so a first change counts
        // as having had no focus.
        bool& was = slot->focused[w.label];
        const bool now = what != WindowChange::closed && w.focused;
        // Only a change from focused to unfocused fires; a focused window that closes counts as
        // losing the focus.
        if (was && !now) lost = events->second.on_focus_lost;
        was = now;
        // A close forgets the label's events and focus, so a window opened later under the same
        // label starts afresh.
        if (what == WindowChange::closed) {
            slot->events.erase(events);
            slot->focused.erase(w.label);
        }
    }
    // Called once the lock is released, so the owner may call back into the operations without
    // blocking on slot->mutex.
    if (lost) lost();
}

}  // namespace

std::optional<std::string> fragment_of_hash_script(std::string_view script) {
    constexpr std::string_view prefix = "location.hash=";
    if (!script.starts_with(prefix)) return std::nullopt;
    // The rest must be one JSON string: location.hash="#a" gives "a"; a single-quoted value or a
    // number gives none.
    auto value = json::parse(script.substr(prefix.size()));
    if (!value || !value->is_string()) return std::nullopt;
    std::string fragment = value->as_string();
    // Only one leading "#" is removed: "##x" gives "#x".
    if (fragment.starts_with('#')) fragment.erase(0, 1);
    return fragment;
}

void attach_small_windows(const std::shared_ptr<SmallWindowSlot>& slot, WindowTable* table) {
    {
        std::unique_lock lock(slot->mutex);
        // The pointer is nulled before the wait, so new operations see no table while those
        // already under way finish.
        slot->table = nullptr;
        slot->unused.wait(lock, [&] { return slot->users == 0; });
        slot->table = table;
        // The old windows' events and focus are dropped without any focus-lost call to their
        // owners.
        slot->events.clear();
        slot->focused.clear();
    }
    if (table) {
        std::weak_ptr<SmallWindowSlot> weak = slot;
        // The observer holds only a weak pointer and does nothing once the slot is gone.
        add_window_observer(*table, [weak](WindowChange what, const WindowRecord& w) { follow_focus(weak, what, w); });
    }
}

automation::SmallWindowOps small_window_ops(std::shared_ptr<SmallWindowSlot> slot) {
    automation::SmallWindowOps ops;
    ops.open = [slot](const automation::SmallWindowSpec& spec, automation::SmallWindowEvents events) -> Status {
        TableUse use(*slot);
        WindowTable* table = use.get();
        if (!table) return fail(std::string(kNoHost));
        WindowRecord r;
        r.label = spec.label;
        r.page = spec.page;
        r.title = spec.title;
        r.fragment = spec.fragment;
        r.visible = spec.visible;
        r.onTop = spec.onTop;
        r.transparent = spec.transparent;
        r.decorations = spec.decorations;
        r.clickThrough = spec.clickThrough;
        r.focusable = spec.focusable;
        r.taskbarEntry = spec.taskbarEntry;
        // The callbacks are copied out before events is moved into the slot.
        auto on_answer = events.on_answer;
        auto on_navigation = events.on_navigation;
        {
            std::lock_guard lock(slot->mutex);
            // The events are stored before the window opens, so follow_focus finds them for any
            // change the opening raises.
            slot->events[spec.label] = std::move(events);
            slot->focused[spec.label] = false;
        }
        WindowAnswerHandler answer;
        if (on_navigation)
            answer = [on_navigation](const std::string&, const std::string& query) { return on_navigation(query); };
        else if (on_answer)
            answer = [on_answer](const std::string&, const std::string& query) {
                on_answer(query);
                return false;
            };
        // A failed open undoes the events and focus entries made above and returns the failure.
        if (auto opened = open_window(*table, std::move(r), std::move(answer)); !opened) {
            std::lock_guard lock(slot->mutex);
            slot->events.erase(spec.label);
            slot->focused.erase(spec.label);
            return opened;
        }
        return {};
    };
    ops.exists = [slot](std::string_view label) {
        TableUse use(*slot);
        WindowTable* table = use.get();
        return table && find_window(*table, label).has_value();
    };
    ops.destroy = [slot](std::string_view label) -> Status {
        TableUse use(*slot);
        WindowTable* table = use.get();
        if (!table) return fail(std::string(kNoHost));
        if (!close_window(*table, label)) return fail("The window is not open");
        return {};
    };
    ops.set_frame = [slot](std::string_view label, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
        return change(slot, label, [&](WindowRecord& r) {
            r.x = x;
            r.y = y;
            r.width = w;
            r.height = h;
        });
    };
    ops.show = [slot](std::string_view label) { return change(slot, label, [](WindowRecord& r) { r.visible = true; }); };
    ops.set_on_top = [slot](std::string_view label) {
        return change(slot, label, [](WindowRecord& r) { r.onTop = true; });
    };
    ops.focus = [slot](std::string_view label) -> Status {
        TableUse use(*slot);
        WindowTable* table = use.get();
        if (!table) return fail(std::string(kNoHost));
        auto target = find_window(*table, label);
        if (!target) return fail("The window is not open");
        // A window that cannot take the focus is refused before any other window loses its own.
        if (!target->focusable) return fail("The window cannot take the focus");
        // One window has the keyboard focus at a time.
        for (const WindowRecord& other : list_windows(*table))
            if (other.focused && other.label != label)
                (void)update_window(*table, other.label, [](WindowRecord& r) { r.focused = false; });
        (void)update_window(*table, label, [](WindowRecord& r) { r.focused = true; });
        return {};
    };
    ops.hide = [slot](std::string_view label) {
        return change(slot, label, [](WindowRecord& r) {
            r.visible = false;
            // Hiding also drops the focus, which follow_focus then reports as lost.
            r.focused = false;
        });
    };
    ops.ignore_cursor = [slot](std::string_view label) {
        return change(slot, label, [](WindowRecord& r) { r.clickThrough = true; });
    };
    ops.run_script = [slot](std::string_view label, std::string_view script) {
        return change(slot, label, [&](WindowRecord& r) {
            r.scripts.emplace_back(script);
            // A window updated all day (a focus-fade sheet) keeps only its latest scripts.
            if (r.scripts.size() > 32) r.scripts.erase(r.scripts.begin());
            // A hash script also updates the recorded fragment, which the address route appends
            // after "#".
            if (auto hash = fragment_of_hash_script(script)) r.fragment = *hash;
        });
    };
    ops.frame = [slot](std::string_view label) -> Result<automation::WindowFrame> {
        TableUse use(*slot);
        WindowTable* table = use.get();
        if (!table) return fail(std::string(kNoHost));
        auto w = find_window(*table, label);
        if (!w) return fail("The window is not open");
        return automation::WindowFrame{w->x, w->y, w->width, w->height};
    };
    // Without a table the list is empty rather than a failure.
    ops.labels = [slot] {
        std::vector<std::string> out;
        TableUse use(*slot);
        if (WindowTable* table = use.get())
            for (const WindowRecord& w : list_windows(*table))
                out.push_back(w.label);
        return out;
    };
    // Runs body once after ms milliseconds on the platform clock; the timer's id is not kept.
    ops.after = [](std::int64_t ms, std::function<void()> body) {
        (void)platform::start_timer(std::chrono::milliseconds(ms), std::chrono::nanoseconds(0), std::move(body));
    };
    return ops;
}

}  // namespace corvane::shell
