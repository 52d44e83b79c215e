// Input source switching over DDC/CI (VCP 0x60): the switch itself with its per-monitor gap, the memories
// of the input a monitor came from and of the last code sent, the event that announces a switch, the
// capabilities probe and parser of the input commands, input presets and the preset hotkey worker.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/monitor_info.h"
#include "display/monitor_numbering.h"
#include "json/value.h"
#include "monitor_control/ddc_access.h"
#include "platform/clock.h"
#include "result.h"
#include "settings/scenes.h"
#include "text/vcp_caps.h"

namespace corvane::monitor_control {

// The minimum time between two switches (or two feature changes) of one monitor.
inline constexpr auto kSwitchGap = std::chrono::seconds(2);

struct InputSwitchResult {
    std::string id;
    std::string stableId;
    std::uint32_t value = 0;
    std::optional<std::uint32_t> previous;
    bool sent = true;
    bool operator==(const InputSwitchResult&) const = default;
};
json::Value input_switch_result_json(const InputSwitchResult& result);

// The memories, each behind its own lock and never two at once; all keyed by stableId.
struct InputSwitchState {
    std::mutex times_lock;
    std::map<std::string, platform::MonoTime> input_switch_times;
    std::mutex previous_lock;
    std::map<std::string, std::uint32_t> previous_inputs;
    std::mutex last_sent_lock;
    std::map<std::string, std::uint32_t> last_sent_inputs;
    std::mutex caps_lock;
    std::map<std::string, std::vector<std::uint32_t>> input_caps_cache;
};

// Allowed (none) or the wait in whole seconds (1 or 2); an allowed call records `now` for the key.
std::optional<std::uint32_t> check_switch_gap(std::map<std::string, platform::MonoTime>& gaps, std::string_view key,
                                              platform::MonoTime now);

// Switches a monitor's input; the caller emits the event. Takes every lock it needs.
[[nodiscard]] Result<InputSwitchResult> switch_input(InputSwitchState& inputs, DdcAccess& ddc,
                                                     const display::MonitorInfo& monitor, std::uint32_t code);
// Low byte of VCP 0x60 of the first handle that answers. Under the DDC/CI lock.
std::optional<std::uint8_t> read_current_input(const std::vector<platform::PhysicalMonitorHandle>& handles);
std::optional<std::uint32_t> previous_input_of(InputSwitchState& inputs, std::string_view stable_id);
std::optional<std::uint32_t> last_sent_input_of(InputSwitchState& inputs, std::string_view stable_id);

// Sends an application event to every page.
using EventSink = std::function<void(std::string_view name, std::string payload_json)>;
void emit_input_switched(const EventSink& emit, const InputSwitchResult& result);

struct InputCapsProbe {
    std::optional<std::uint8_t> current;
    std::optional<std::string> caps;
};
// Reads the current input and, when asked and the monitor answered, its capabilities string.
[[nodiscard]] Result<InputCapsProbe> probe_input_caps(DdcAccess& ddc, std::string_view gdi_name, bool with_caps);
using corvane::parse_input_codes;
std::optional<std::vector<std::uint32_t>> cached_input_caps(InputSwitchState& inputs, std::string_view stable_id);
// "HDMI 1" and the like; "Code 0x1B" for codes without a name (low byte).
std::string input_source_name(std::uint32_t code);

// Finds the preset (id trimmed) and its connected monitor and switches it to the preset's value.
[[nodiscard]] Result<InputSwitchResult> apply_input_preset(InputSwitchState& inputs, DdcAccess& ddc,
                                                           const std::vector<settings::InputPreset>& presets,
                                                           std::string_view id,
                                                           const display::MonitorNumbering& numbering);

// What a preset hotkey press needs of the application.
struct InputHotkeyContext {
    InputSwitchState* inputs = nullptr;
    DdcAccess* ddc = nullptr;
    // inputPresets and inputHotkeyToggle of one settings snapshot.
    std::function<std::pair<std::vector<settings::InputPreset>, bool>()> presets;
    std::function<display::MonitorNumbering()> numbering;
    EventSink emit;
    // The "action-run" failure of an action: (action, text).
    std::function<void(std::string_view action, std::string_view text)> report_failure;
    // Starts a detached named thread (the program's thread helper); fails with the system's reason.
    std::function<Status(std::string name, std::function<void()> body)> spawn;
    // Keeps the objects above alive for a worker that outlives the press.
    std::shared_ptr<void> keep_alive;
};

// The callback of a preset hotkey: a press starts a worker, a release does nothing.
void input_preset_hotkey_pressed(const InputHotkeyContext& context, std::string_view preset_id, bool pressed);
// Starts the detached "input-switch" thread for one press.
void spawn_input_switch_worker(const InputHotkeyContext& context, std::string preset_id);
// The worker body: the toggle-back rule, the switch, the event or the failed action.
void run_input_preset_hotkey(const InputHotkeyContext& context, std::string_view preset_id);

}  // namespace corvane::monitor_control
