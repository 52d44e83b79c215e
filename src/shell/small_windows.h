// Small windows of the stand-in: windows of the window table that show a page with a payload after "#"
// (transparent or framed, on top, click-through, focusable, with or without a taskbar entry), answer by
// navigating to their own page with a query, and tell their owner when they lose the focus. Overlays,
// the window switcher and the cheat sheet are built on it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>

#include "automation/cheatsheet.h"
#include "shell/window_table.h"

namespace corvane::shell {

// Where the small windows live: the stand-in's window table once it runs, none before and after.
// Operations count themselves in `users` while they work on the table, so that taking it away waits for
// them: a thread still closing a window cannot reach a table that is gone.
struct SmallWindowSlot {
    std::mutex mutex;
    std::condition_variable unused;
    WindowTable* table = nullptr;
    std::size_t users = 0;
    std::map<std::string, automation::SmallWindowEvents, std::less<>> events;  // by label
    std::map<std::string, bool, std::less<>> focused;                         // last seen focus, by label
};

// The operations over the slot; without a table every operation fails with "No window host is running".
automation::SmallWindowOps small_window_ops(std::shared_ptr<SmallWindowSlot> slot);

// The fragment a script "location.hash=<JSON string>" sets, without a leading "#"; none for any other
// script.
std::optional<std::string> fragment_of_hash_script(std::string_view script);

// Puts the windows in `table` (and follows its focus changes), or takes them away with null; returns once
// no operation uses the table that was there before. Never call it from inside an operation.
void attach_small_windows(const std::shared_ptr<SmallWindowSlot>& slot, WindowTable* table);

}  // namespace corvane::shell
