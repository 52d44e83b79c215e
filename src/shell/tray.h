// The tray icon "main-tray": its tooltip and the context menu built from the settings and the monitors,
// rebuilt whole whenever one of its inputs changes, and what a click on it does.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "platform/clock.h"
#include "result.h"
#include "settings/settings.h"

namespace corvane::shell {

inline constexpr std::string_view kTrayId = "main-tray";

struct TrayEntry {
    enum class Kind { submenu, item, check, separator };
    Kind kind = Kind::item;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::vector<TrayEntry> children;
};

struct TrayIcon {
    std::string id;
    std::string tooltip;
    std::vector<TrayEntry> menu;
};

// One display target of the monitor configuration.
struct TrayMonitor {
    std::string key;  // stable id
    std::string name;
    std::uint32_t index = 0;
    bool active = false;
};

// What the menu shows besides the settings: the fingerprint of the connected monitors (none when they
// cannot be enumerated) and the display targets (an error when the configuration cannot be read).
struct TrayInputs {
    std::optional<std::string> fingerprint;
    Result<std::vector<TrayMonitor>> monitors = fail("The monitor configuration is not available");
};

// The tray brightness panel of monitor control, made at assembly. `open` shows it at the click (physical
// pixels) and gives why it could not; `close` closes it when it is open (true then); `last_closed` is when
// it last closed.
struct TrayHooks {
    std::function<Status(std::int32_t x, std::int32_t y)> open_brightness_panel;
    std::function<bool()> close_brightness_panel;
    std::function<std::optional<platform::MonoTime>()> brightness_panel_closed_at;
};

// The icon of one program with what its menu is built from.
struct TrayState {
    std::mutex hooks_mutex;
    TrayHooks hooks;
    // When the icon was last double-clicked with the left button; the brightness panel reads it while
    // it opens, so that the first click of a double click does not leave it behind.
    std::mutex double_click_mutex;
    std::optional<platform::MonoTime> last_double_click;

    std::mutex inputs_mutex;
    std::function<TrayInputs()> inputs_source;  // set by the display subsystem

    std::mutex labels_mutex;
    std::map<std::string, std::string> labels;  // the page's texts by key

    std::atomic<std::uint64_t> request_counter{0};
    std::mutex icon_mutex;  // also guards the last applied request number
    std::uint64_t last_applied = 0;
    std::optional<TrayIcon> icon;
};

struct App;

// Set by the display subsystem; without it the monitor list reads as unavailable.
void set_tray_inputs_source(TrayState& tray, std::function<TrayInputs()> source);

// The label of a key: the page's text when it sent one, else the English default, else "".
std::string tray_label_or_default(TrayState& tray, std::string_view key);
// A profile's or scene's menu text: its name, and a tab and the trimmed hotkey when there is one.
std::string tray_menu_text(std::string_view name, std::string_view hotkey);

// The root menu for a settings tree and the inputs.
std::vector<TrayEntry> build_tray_menu_from(TrayState& tray, const settings::Settings& s,
                                            const TrayInputs& inputs);
// The root menu from the current settings and inputs.
[[nodiscard]] Result<std::vector<TrayEntry>> build_tray_menu(App& app);

// Creates the icon with the product name as tooltip; logs and goes on without it when that fails.
void create_tray_icon(App& app);
// Rebuilds the menu and sets it on the icon; a newer refresh's menu is never replaced by an older one.
void refresh_tray_menu(App& app);
// The icon as it is now; none without an icon.
std::optional<TrayIcon> tray_icon(TrayState& tray);
void remove_tray_icon(TrayState& tray);

// Sets hooks of a subsystem: `fill` changes them under their lock.
void plug_tray_hooks(TrayState& tray, const std::function<void(TrayHooks&)>& fill);

// The page's texts for the menu, replacing the earlier ones whole, then the menu is rebuilt. Keys are the
// label keys; texts are trimmed, stripped of control characters and cut to 64 characters. Errors:
// "Unknown tray label \"{key}\"" and "Tray labels must not be empty"; a refused call changes nothing.
[[nodiscard]] Status set_tray_labels(App& app, const json::Value& labels);

// A click on a menu item, by id. Gives false for an id the menu does not hold or a disabled item. Fixed
// ids act at once or hand over to a thread; the others run on a thread of their own (run_tray_command).
bool on_tray_menu_event(App& app, std::string_view id);
// What a menu item with a name or key does: "mon:", "profile:", "scene:" and "layout:" ids; other ids do
// nothing. Blocks: runs on a thread of its own.
void run_tray_command(App& app, std::string_view id);
// The undo item: undoes the last restore, a failure reported under "restoreWindowLayout". Blocks.
void run_tray_undo(App& app);

enum class TrayClick { left, double_left };
// A click on the icon itself: the left button opens the brightness panel or the main window as the
// settings say; a double click shows the main window. The position is in physical screen pixels.
void on_tray_icon_event(App& app, TrayClick click, double x = 0, double y = 0);

std::string tray_icon_json(const TrayIcon& icon);

}  // namespace corvane::shell
