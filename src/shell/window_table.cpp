/*
 * Keeps one record per open window behind the table's mutex and tells the observers of each open,
 * change and close only after that lock is released. Each changing call copies or moves out the
 * record it will report while it holds the lock, then hands it to notify, so an observer sees the
 * state the change produced. Lookups return copies of records, keys and handlers, never references
 * into the map, so callers may keep them after the lock is gone.
 */
#include "shell/window_table.h"

#include "json/writer.h"
#include "shell/command_key.h"

namespace corvane::shell {

namespace {

// The observer list is copied under the lock and the observers run without it, so an observer may
// call back into the table without deadlocking on the non-recursive mutex; one added during a
// notification is not called for it.
void notify(const WindowTable& table, WindowChange change, const WindowRecord& record) {
    std::vector<WindowObserver> observers;
    {
        std::lock_guard lock(table.mutex);
        observers = table.observers;
    }
    for (const auto& o : observers)
        o(change, record);
}

}  // namespace

bool is_valid_label(std::string_view label) {
    if (label.empty() || label.size() > 64) return false;
    for (char c : label) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '/' || c == ':';
        if (!ok) return false;
    }
    return true;
}

Status open_window(WindowTable& table, WindowRecord window, WindowAnswerHandler on_answer) {
    if (!is_valid_label(window.label)) return fail("\"" + window.label + "\" is not a valid window label.");
    if (window.page.empty()) return fail("The window \"" + window.label + "\" has no page.");
    // The key is made before the lock is taken; when making it fails the error is returned and the
    // table is left as it was.
    auto key = make_window_key();
    if (!key) return fail(key.error());
    // Taken before `window` is moved into the entry, so the observers can be told after the lock
    // is released.
    WindowRecord copy = window;
    {
        std::lock_guard lock(table.mutex);
        // The check and the emplace share one lock, so of two opens with the same label only one
        // succeeds; the key made for the other is dropped.
        if (table.windows.contains(window.label))
            return fail("A window labelled \"" + window.label + "\" is already open.");
        // The label is copied first: the entry takes the record apart.
        std::string label = window.label;
        table.windows.emplace(std::move(label),
                              WindowTable::Entry{std::move(window), std::move(*key), std::move(on_answer)});
    }
    notify(table, WindowChange::opened, copy);
    return {};
}

bool close_window(WindowTable& table, std::string_view label) {
    WindowRecord closed;
    {
        std::lock_guard lock(table.mutex);
        auto it = table.windows.find(label);
        if (it == table.windows.end()) return false;
        // The record is moved out before the erase so the observers get its last state; the key
        // goes with the erased entry, which is why label_for_key stops matching at once.
        closed = std::move(it->second.record);
        table.windows.erase(it);
    }
    notify(table, WindowChange::closed, closed);
    return true;
}

std::optional<WindowRecord> find_window(const WindowTable& table, std::string_view label) {
    std::lock_guard lock(table.mutex);
    auto it = table.windows.find(label);
    if (it == table.windows.end()) return std::nullopt;
    return it->second.record;
}

std::vector<WindowRecord> list_windows(const WindowTable& table) {
    std::lock_guard lock(table.mutex);
    std::vector<WindowRecord> out;
    // The map is ordered by label, so the list comes out in label order.
    for (const auto& [_, e] : table.windows)
        out.push_back(e.record);
    return out;
}

bool update_window(WindowTable& table, std::string_view label,
                   const std::function<void(WindowRecord&)>& change) {
    WindowRecord after;
    bool changed = false;
    {
        std::lock_guard lock(table.mutex);
        auto it = table.windows.find(label);
        if (it == table.windows.end()) return false;
        // The change works on a copy, and the stored label is put back afterwards, so a change
        // that renames the window is undone silently.
        WindowRecord next = it->second.record;
        change(next);
        next.label = it->second.record.label;
        // The copy is stored even when equal; a change that leaves the record as it was still
        // returns true but tells no observer.
        changed = !(next == it->second.record);
        it->second.record = next;
        after = std::move(next);
    }
    if (changed) notify(table, WindowChange::changed, after);
    return true;
}

std::optional<std::string> label_for_key(const WindowTable& table, std::string_view key) {
    std::lock_guard lock(table.mutex);
    std::optional<std::string> found;
    // Every key is compared in full, so the time taken does not tell how close a guess came.
    for (const auto& [label, e] : table.windows)
        if (same_key(e.key, key)) found = label;
    return found;
}

std::optional<std::string> window_key(const WindowTable& table, std::string_view label) {
    std::lock_guard lock(table.mutex);
    auto it = table.windows.find(label);
    if (it == table.windows.end()) return std::nullopt;
    return it->second.key;
}

WindowAnswerHandler answer_handler(const WindowTable& table, std::string_view label) {
    std::lock_guard lock(table.mutex);
    auto it = table.windows.find(label);
    // An empty function comes back for a closed window as well, so callers must test it before
    // calling.
    if (it == table.windows.end()) return {};
    return it->second.on_answer;
}

void add_window_observer(WindowTable& table, WindowObserver observer) {
    std::lock_guard lock(table.mutex);
    // A new observer is not told of windows already open, only of changes made after it was added.
    table.observers.push_back(std::move(observer));
}

std::string windows_to_json(const std::vector<WindowRecord>& windows) {
    std::string out = "[";
    for (const auto& w : windows) {
        // The array starts as "[", so a size above 1 means a record is already written; e.g. after
        // the first record out is "[{...}" and the next one gets a comma.
        if (out.size() > 1) out += ',';
        out += "{\"label\":";
        json::write_string(out, w.label);
        out += ",\"page\":";
        json::write_string(out, w.page);
        out += ",\"title\":";
        json::write_string(out, w.title);
        out += ",\"x\":";
        json::write_i64(out, w.x);
        out += ",\"y\":";
        json::write_i64(out, w.y);
        out += ",\"width\":";
        json::write_i64(out, w.width);
        out += ",\"height\":";
        json::write_i64(out, w.height);
        auto flag = [&](const char* name, bool v) {
            out += ",\"";
            out += name;
            out += "\":";
            out += v ? "true" : "false";
        };
        flag("visible", w.visible);
        flag("minimized", w.minimized);
        flag("maximized", w.maximized);
        flag("onTop", w.onTop);
        flag("focused", w.focused);
        out += ",\"ownerPid\":";
        json::write_u64(out, w.ownerPid);
        // The fragment and the scripts are written only when non-empty, so a reader must treat a
        // missing field as empty; every other field is always present, in this fixed order.
        if (!w.fragment.empty()) {
            out += ",\"fragment\":";
            json::write_string(out, w.fragment);
        }
        flag("transparent", w.transparent);
        flag("decorations", w.decorations);
        flag("clickThrough", w.clickThrough);
        flag("focusable", w.focusable);
        flag("taskbarEntry", w.taskbarEntry);
        if (!w.scripts.empty()) {
            out += ",\"scripts\":[";
            for (std::size_t i = 0; i < w.scripts.size(); ++i) {
                if (i) out += ',';
                json::write_string(out, w.scripts[i]);
            }
            out += ']';
        }
        out += '}';
    }
    return out + "]";
}

}  // namespace corvane::shell
