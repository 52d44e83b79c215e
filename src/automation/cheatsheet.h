// The hotkey cheat sheet: the list of set hotkeys (actions in four groups, window profiles, input
// presets) as the payload of a small transparent window over the monitor under the cursor, which closes
// when asked from its page, when it loses the focus, and 90 s after it opened.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "command_row.h"
#include "result.h"
#include "settings/settings.h"

namespace corvane::automation {

struct AutomationState;

inline constexpr std::string_view kCheatSheetLabel = "overlay-cheatsheet";

// A small window of the shell: a page with a payload after "#", its looks, and where it stands.
struct SmallWindowSpec {
    std::string label;
    std::string page;      // under the site root, e.g. "cheatsheet.html"
    std::string fragment;  // the payload, already encoded for an address
    std::string title;
    bool resizable = false;
    bool visible = false;
    bool transparent = false;
    bool decorations = true;
    bool onTop = false;
    bool focusable = true;
    bool clickThrough = false;
    bool taskbarEntry = true;
};

// What a small window tells its owner, on the main thread: the query its page navigated to, and the
// loss of the keyboard focus.
struct SmallWindowEvents {
    std::function<void(const std::string& query)> on_answer;
    std::function<void()> on_focus_lost;
    // In place of on_answer: decides per query; true lets the navigation through (the page loads
    // again), false refuses it.
    std::function<bool(const std::string& query)> on_navigation;
};

struct WindowFrame {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const WindowFrame&) const = default;
};

// The small-window operations of the shell, each giving success or an error text.
struct SmallWindowOps {
    std::function<Status(const SmallWindowSpec&, SmallWindowEvents)> open;
    std::function<bool(std::string_view label)> exists;
    std::function<Status(std::string_view label)> destroy;
    std::function<Status(std::string_view label, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)> set_frame;
    std::function<Status(std::string_view label)> show;
    std::function<Status(std::string_view label)> set_on_top;
    std::function<Status(std::string_view label)> focus;
    std::function<Status(std::string_view label)> hide;
    // Makes clicks and the wheel go to whatever lies beneath.
    std::function<Status(std::string_view label)> ignore_cursor;
    // Runs a script in the loaded page.
    std::function<Status(std::string_view label, std::string_view script)> run_script;
    // Where the window stands now (physical pixels).
    std::function<Result<WindowFrame>(std::string_view label)> frame;
    // The labels of every open window.
    std::function<std::vector<std::string>()> labels;
    // Runs `body` after `ms` milliseconds of the platform clock, off the caller's thread.
    std::function<void(std::int64_t ms, std::function<void()> body)> after;
};

struct CheatSheetState {
    SmallWindowOps windows;
    // Every sheet shown gets the next number. A delayed close (the page's answer, a lost focus, the 90 s
    // limit) closes only the sheet it was started for: a sheet opened since under the same label stays.
    std::mutex mutex;
    std::uint64_t shown = 0;
};

struct CheatSheetItem {
    std::string g, a, p, k;
    bool operator==(const CheatSheetItem&) const = default;
};
struct CheatSheetPayload {
    std::string lang, theme;
    std::vector<CheatSheetItem> items;
    std::uint32_t more = 0;
};

// The group of an action id ("move", "snap", "monitor", "app").
std::string_view action_group(std::string_view id);
CheatSheetPayload cheat_sheet_payload(const settings::Settings& s);
std::string cheat_sheet_json(const CheatSheetPayload& payload);

// Opens the sheet, or focuses the open one.
[[nodiscard]] Status show_cheat_sheet(AutomationState& a);
// Destroys an open sheet (a failure is ignored); false when none was open.
bool close_cheat_sheet_if_open(CheatSheetState& sheet);

CommandRows cheatsheet_command_rows(std::shared_ptr<AutomationState> a);

}  // namespace corvane::automation
