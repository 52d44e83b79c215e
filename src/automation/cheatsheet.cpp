/*
 * Builds and shows the hotkey cheat sheet. `cheat_sheet_payload` collects the actions that have a
 * non-blank hotkey, in the order of `kActionIds`, and then the window profiles and input presets
 * up to their caps. `cheat_sheet_json` turns that payload into compact JSON, which
 * `show_cheat_sheet` percent-encodes into the page fragment of a small window placed over one
 * monitor. Each sheet shown gets a number under the sheet mutex. Each delayed close (the page's
 * answer, a lost focus, the 90 s limit) carries that number and acts only while it is still the
 * sheet's current number.
 */
#include "automation/cheatsheet.h"

#include <fmt/format.h>

#include <algorithm>

#include "automation/actions.h"
#include "display/monitor_numbering.h"
#include "display/monitors.h"
#include "json/value.h"
#include "json/writer.h"
#include "monitor_control/overlays.h"
#include "store/logging.h"
#include "store/state.h"
#include "text/unicode.h"

namespace corvane::automation {
namespace {

constexpr std::string_view kCheatsheetLog = "corvane_lib::cheatsheet";
// Caps per named list; entries beyond a cap are not listed but added to `more`.
constexpr std::size_t kMaxProfileRows = 60;
constexpr std::size_t kMaxPresetRows = 30;

// Name without control characters, cut to 64 characters.
std::string clean_name(std::string_view name) {
    std::string out;
    std::size_t count = 0;
    for (std::size_t i = 0; i < name.size() && count < 64;) {
        const unsigned char b = static_cast<unsigned char>(name[i]);
        // UTF-8 sequence length from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx
        // gives 3, 11110xxx gives 4, and any other byte (a stray continuation byte) gives 1. For
        // example "é" starts with 0xC3, so its length is 2.
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the string is stepped through one byte at a time, so
        // `substr` and `name[i + 1]` stay inside the string.
        if (i + len > name.size()) len = 1;
        const bool c0 = b < 32 || b == 127;
        // C1 controls (U+0080..U+009F) are encoded as 0xC2 followed by 0x80..0x9F and are dropped
        // like C0 and DEL. `count` counts only kept characters, so the 64 limit applies to the
        // output.
        const bool c1 = len == 2 && b == 0xC2 && static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        if (!c0 && !c1) {
            out.append(name.substr(i, len));
            ++count;
        }
        i += len;
    }
    return out;
}

// Closes the sheet numbered `number` if it is still the one open.
void close_sheet(CheatSheetState& sheet, std::uint64_t number) {
    std::lock_guard lock(sheet.mutex);
    // Comparing with `shown` turns a late close for an earlier sheet into a no-op once a newer
    // sheet holds the label.
    if (sheet.shown == number) (void)close_cheat_sheet_if_open(sheet);
}

void close_later(const std::weak_ptr<CheatSheetState>& weak, std::uint64_t number, std::int64_t ms) {
    // The weak pointer lets a pending close do nothing once the state is gone. Without an `after`
    // operation no delayed close is scheduled at all.
    auto sheet = weak.lock();
    if (!sheet || !sheet->windows.after) return;
    sheet->windows.after(ms, [weak, number] {
        if (auto s = weak.lock()) close_sheet(*s, number);
    });
}

}  // namespace

std::string_view action_group(std::string_view id) {
    static constexpr std::string_view monitor[] = {"cursorNextMonitor", "cursorLock", "identifyMonitors",
                                                   "toggleFocusFade", "blackoutOthers", "brightnessUp",
                                                   "brightnessDown", "nextWallpaper", "toggleMonitorOff",
                                                   "resetDimming", "brightnessPanel", "desktopIconsSave",
                                                   "desktopIconsRestore"};
    static constexpr std::string_view app[] = {"openApp", "openPalette", "showHotkeys", "monitorSwitcher"};
    // The "snap" prefix test comes first. Any id not in the lists below, such as "maximize" or
    // "gatherWindows", falls through to "move".
    if (id.starts_with("snap") || id == "zoneNext" || id == "zonePrev") return "snap";
    if (std::find(std::begin(monitor), std::end(monitor), id) != std::end(monitor)) return "monitor";
    if (std::find(std::begin(app), std::end(app), id) != std::end(app)) return "app";
    return "move";
}

CheatSheetPayload cheat_sheet_payload(const settings::Settings& s) {
    CheatSheetPayload p{s.language, s.theme, {}, 0};
    for (std::string_view id : kActionIds) {
        // Only ids from `kActionIds` are listed, in that table's order. A binding of only white
        // space counts as unset, and cursorLock is listed only while its hotkey is enabled.
        auto it = s.hotkeys.find(std::string(id));
        if (it == s.hotkeys.end()) continue;
        std::string key(trim_white_space(it->second));
        if (key.empty()) continue;
        if (id == "cursorLock" && !s.cursor.lockHotkeyEnabled) continue;
        p.items.push_back({std::string(action_group(id)), std::string(id), "", std::move(key)});
    }
    auto add_named = [&p](const std::string& group, const auto& list, std::size_t cap, auto name_of) {
        std::size_t count = 0;
        for (const auto& entry : list) {
            std::string key(trim_white_space(entry.hotkey));
            if (key.empty()) continue;
            // `count` keeps rising past the cap so the overflow can be reported: 65 profiles with
            // hotkeys give 60 rows and add 5 to `more`. Entries without a hotkey count toward
            // neither.
            if (count++ < cap) p.items.push_back({group, "", clean_name(name_of(entry)), std::move(key)});
        }
        if (count > cap) p.more += static_cast<std::uint32_t>(count - cap);
    };
    add_named("profiles", s.windowProfiles, kMaxProfileRows, [](const auto& e) { return e.name; });
    add_named("input", s.inputPresets, kMaxPresetRows, [](const auto& e) { return e.name; });
    return p;
}

std::string cheat_sheet_json(const CheatSheetPayload& p) {
    json::Array items;
    for (const CheatSheetItem& i : p.items)
        items.push_back(json::Value(json::Object{{"g", i.g}, {"a", i.a}, {"p", i.p}, {"k", i.k}}));
    json::Object o{{"v", json::Value(std::int64_t{1})},
                   {"lang", p.lang},
                   {"theme", p.theme},
                   {"items", json::Value(std::move(items))},
                   {"more", json::Value(std::int64_t{p.more})}};
    return json::to_compact(json::Value(std::move(o)));
}

bool close_cheat_sheet_if_open(CheatSheetState& sheet) {
    // Without an `exists` operation the sheet is treated as not open.
    if (!sheet.windows.exists || !sheet.windows.exists(kCheatSheetLabel)) return false;
    if (sheet.windows.destroy) (void)sheet.windows.destroy(kCheatSheetLabel);
    return true;
}

Status show_cheat_sheet(AutomationState& a) {
    CheatSheetState& sheet = *a.cheatsheet;
    SmallWindowOps& w = sheet.windows;
    // A sheet that is already open is only focused, so it keeps the list it was built with.
    if (w.exists && w.exists(kCheatSheetLabel)) {
        if (w.focus) (void)w.focus(kCheatSheetLabel);
        return {};
    }
    auto monitors = display::enumerate_monitors(display::monitor_numbering(a.state->published));
    std::optional<platform::PointL> cursor = a.get_cursor_pos ? a.get_cursor_pos() : std::nullopt;
    const display::MonitorInfo* target = nullptr;
    // The containment test is widened to 64 bits so x + width cannot overflow; the right and
    // bottom edges are exclusive. Fallbacks are the primary monitor, then the first one listed; an
    // empty list fails.
    if (cursor)
        for (const auto& m : monitors)
            if (cursor->x >= m.x && std::int64_t{cursor->x} < std::int64_t{m.x} + m.width && cursor->y >= m.y &&
                std::int64_t{cursor->y} < std::int64_t{m.y} + m.height) {
                target = &m;
                break;
            }
    if (!target)
        for (const auto& m : monitors)
            if (m.primary) {
                target = &m;
                break;
            }
    if (!target && !monitors.empty()) target = &monitors.front();
    if (!target) return fail("No monitor found");

    const std::string payload = cheat_sheet_json(cheat_sheet_payload(store::settings_snapshot(*a.state)));
    SmallWindowSpec spec;
    spec.label = kCheatSheetLabel;
    spec.page = "cheatsheet.html";
    spec.fragment = monitor_control::percent_encode(payload);
    spec.title = "Tessaly";
    spec.transparent = true;
    spec.decorations = false;
    spec.onTop = true;
    spec.taskbarEntry = false;

    std::weak_ptr<CheatSheetState> weak = a.cheatsheet;
    // Numbered before it opens: a close still pending for the sheet before it then leaves it alone.
    std::uint64_t number = 0;
    {
        std::lock_guard lock(sheet.mutex);
        number = ++sheet.shown;
    }
    SmallWindowEvents events;
    // Only the sheet's own page can ask to close it; the close runs later, never inside the handler.
    events.on_answer = [weak, number](const std::string& query) {
        if (query == "close") close_later(weak, number, 20);
    };
    events.on_focus_lost = [weak, number] { close_later(weak, number, 20); };
    if (auto opened = w.open(spec, std::move(events)); !opened)
        return fail(fmt::format("Cannot open the hotkey list: {}", opened.error()));

    // Clamped to at least 1 pixel, so a monitor reporting a zero or negative size still yields a
    // frame.
    const std::int32_t width = std::max(1, target->width), height = std::max(1, target->height);
    if (w.set_frame) (void)w.set_frame(kCheatSheetLabel, target->x, target->y, width, height);
    if (w.set_frame) (void)w.set_frame(kCheatSheetLabel, target->x, target->y, width, height);
    if (w.show) (void)w.show(kCheatSheetLabel);
    if (w.set_on_top) (void)w.set_on_top(kCheatSheetLabel);
    if (w.focus) (void)w.focus(kCheatSheetLabel);
    // This limit carries this sheet's number, so it leaves a sheet reopened in the meantime open.
    close_later(weak, number, 90'000);
    CV_INFO(kCheatsheetLog, "hotkey list shown on {}", target->id);
    return {};
}

CommandRows cheatsheet_command_rows(std::shared_ptr<AutomationState> a) {
    CommandRows rows;
    rows.push_back(make_row("cheatsheet_show", "corvane_lib::commands13", a,
                            [](const std::shared_ptr<AutomationState>& a, const CommandArgs&) -> Result<CommandBody> {
                                // The row yields a body that shows the sheet when run. A failure's
                                // text becomes the command's error, and success answers JSON null.
                                return CommandBody([a]() -> Result<Answer> {
                                    if (auto s = show_cheat_sheet(*a); !s) return fail(s.error());
                                    return Answer(json::Value(nullptr));
                                });
                            }));
    return rows;
}

}  // namespace corvane::automation
