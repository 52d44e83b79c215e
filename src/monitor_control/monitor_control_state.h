// The run-time state of monitor control, one per application object: the DDC/CI handle cache and lock,
// the capabilities cache and change gap of the VCP features, the input memories, and what the shell lends
// it (events to pages, failed actions, named threads).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "display/display_state.h"
#include "monitor_control/vcp_features.h"
#include "monitor_control/ddc_access.h"
#include "monitor_control/dim_types.h"
#include "monitor_control/overlays.h"
#include "monitor_control/panel_types.h"
#include "monitor_control/input_switch.h"
#include "result.h"
#include "store/detached.h"

namespace corvane::store {
struct AppState;
}

namespace corvane::monitor_control {

struct MonitorControlState {
    DdcAccess ddc;
    Ddc18State ddc18;
    InputSwitchState inputs;
    // Software dimming: the undo record of the last dimming reset and the lock of reset and undo.
    DimResetState dim;
    // Monitor-control state of the tray brightness panel and its brightness workers.
    PanelSlots panel;

    // The shell's small windows (overlays, the brightness panel); set by the shell.
    SmallWindowOps windows;
    // Held while the dim and black-out sheets are brought in line with the levels and the black-out set,
    // which are read under it: whoever changes them last also applies them last, so a sync that read
    // them before a change cannot undo that change's sheet.
    std::mutex sheets_mutex;
    // Counts the shows of the monitor numbers; only the newest one closes them.
    std::atomic<std::uint64_t> identify_generation{0};
    // Rebuilds the tray menu (the focus-fade check mark); set by the shell.
    std::function<void()> refresh_tray;
    // Shows the main window; set by the shell.
    std::function<void()> show_main_window;

    // Set by the shell; unset ones do nothing (spawn fails).
    EventSink emit;
    std::function<void(std::string_view action, std::string_view text)> report_failure;
    std::function<Status(std::string name, std::function<void()> body)> spawn;
    // The threads started here (panel workers and closes, the identify timer, input switches); the
    // application stops them and waits for their end before it goes.
    store::DetachedThreads threads;
};

// Lets monitor enumeration peek at the DDC/CI cache and get_monitors read brightness afresh.
void connect_display(display::DisplayState& display, const std::shared_ptr<MonitorControlState>& control);

// What a preset hotkey press needs, read from the application's settings at each press.
InputHotkeyContext input_hotkey_context(std::shared_ptr<store::AppState> state,
                                        std::shared_ptr<MonitorControlState> control);

}  // namespace corvane::monitor_control
