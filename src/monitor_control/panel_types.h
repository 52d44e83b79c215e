// The records of the tray brightness panel: the open panel, the opening flag, when the panel last closed
// itself, and the per-monitor brightness workers. Separate locks, never held together, except the
// panel's before the workers'.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace corvane::monitor_control {

struct PanelRecord {
    std::vector<std::string> ids;  // GDI names of the monitors in the payload, in payload order
    platform::MonoTime openedAt{};
    double scale = 1.0;  // of the anchor monitor, as read
    bool atTop = false;
};

struct PanelWorkerSlot {
    bool pending = false;
    std::uint32_t value = 0;
};

struct PanelSlots {
    std::mutex state_mutex;
    std::optional<PanelRecord> state;  // PanelState
    std::atomic<bool> opening{false};  // PanelOpening
    std::mutex blur_mutex;
    std::optional<platform::MonoTime> blur_closed_at;  // PanelBlurClosedAt
    // TrayDoubleClickAt: when the tray icon was last double-clicked; the tray keeps it, this reads it.
    std::function<std::optional<platform::MonoTime>()> double_click_at;
    std::mutex workers_mutex;
    std::map<std::string, PanelWorkerSlot> workers;  // PanelWorkers, by GDI name
};

}  // namespace corvane::monitor_control
