// The window table of the shell stand-in: one record per open window (the hidden main window and the
// windows code opens at run time), each with the secret key that its page's address carries. A browser
// only renders a window's page; the table is what the program and the tests see of its windows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace corvane::shell {

struct WindowRecord {
    std::string label;
    std::string page;  // under the site root, e.g. "index.html", "panel.html"
    std::string title;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool onTop = false;
    bool focused = false;
    std::uint32_t ownerPid = 0;
    // Small windows: the payload after "#" in the page's address, and how the window looks and behaves.
    std::string fragment;
    bool transparent = false;
    bool decorations = true;
    bool clickThrough = false;
    bool focusable = true;
    bool taskbarEntry = true;
    // Scripts run in the page, oldest first (each delivered to the loaded page as data, never evaluated
    // from text); a "location.hash=" script also changes `fragment`.
    std::vector<std::string> scripts;
    bool operator==(const WindowRecord&) const = default;
};

// Called with the query of a small window's answer (the part after "?"), on the server's thread; it
// must return quickly. True lets the navigation through (the page is served again), false refuses it
// (204, the page stays as it is).
using WindowAnswerHandler = std::function<bool(const std::string& label, const std::string& query)>;

enum class WindowChange { opened, changed, closed };
// Told of every change after it was made, outside the table's lock (the place where a desk model
// mirrors the windows as top-level windows of this process).
using WindowObserver = std::function<void(WindowChange change, const WindowRecord& window)>;

struct WindowTable {
    struct Entry {
        WindowRecord record;
        std::string key;
        WindowAnswerHandler on_answer;
    };
    mutable std::mutex mutex;
    std::map<std::string, Entry, std::less<>> windows;  // by label
    std::vector<WindowObserver> observers;
};

// A label is 1 to 64 characters of ASCII letters, digits, "-", "_", "/" and ":".
bool is_valid_label(std::string_view label);

// Opens a window: records it with a fresh key. Fails for a bad or taken label or an empty page.
[[nodiscard]] Status open_window(WindowTable& table, WindowRecord window, WindowAnswerHandler on_answer = {});
// Closes a window; false when none has this label. Its key stops working at once.
bool close_window(WindowTable& table, std::string_view label);

std::optional<WindowRecord> find_window(const WindowTable& table, std::string_view label);
std::vector<WindowRecord> list_windows(const WindowTable& table);
// Changes a window's record through `change` (the label cannot change); false when it is not open.
bool update_window(WindowTable& table, std::string_view label,
                   const std::function<void(WindowRecord&)>& change);

// The label of the open window whose key this is, or none.
std::optional<std::string> label_for_key(const WindowTable& table, std::string_view key);
// The key of an open window. Only for the window's own address and the test control route.
std::optional<std::string> window_key(const WindowTable& table, std::string_view label);
// The answer handler of an open window, empty when it has none or is not open.
WindowAnswerHandler answer_handler(const WindowTable& table, std::string_view label);

void add_window_observer(WindowTable& table, WindowObserver observer);

// The table as JSON text: an array of records with their fields by name, keys left out.
std::string windows_to_json(const std::vector<WindowRecord>& windows);

}  // namespace corvane::shell
