// Whether hotkeys work: a probe of one combination (held, free, in use, invalid or failed) through the
// global-shortcut facility, the state of every configured hotkey, and the page commands `hotkey_probe`
// and `hotkey_status`.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/actions.h"
#include "command_row.h"
#include "json/value.h"
#include "settings/settings.h"

namespace corvane::automation {

struct ConfiguredHotkey {
    std::string owner;
    std::string accel;  // trimmed
    std::string kind;   // "action", "profile", "input", "scene"
    bool operator==(const ConfiguredHotkey&) const = default;
};

// Actions by id, then profiles, presets and scenes in list order; empty texts left out.
std::vector<ConfiguredHotkey> collect_configured_hotkeys(const settings::Settings& s);

enum class ProbeState { held, free, in_use, invalid, failed };
struct ProbeOutcome {
    ProbeState state = ProbeState::invalid;
    std::string error;  // the facility's text, for failed
};
ProbeOutcome probe_hotkey(AutomationState& a, std::string_view text);

struct HotkeyStatus {
    std::string kind;
    std::string name;
    std::string accel;
    std::string state;  // "ok", "duplicate", "invalid", "failed", "inactive", "inUse"
    std::optional<std::string> otherKind;
    std::optional<std::string> other;
    std::optional<std::string> detail;
    bool operator==(const HotkeyStatus&) const = default;
};
json::Value status_json(const HotkeyStatus& s);

// Every configured hotkey's state; with `reregister`, one registration run when some hotkey is free
// again after a failed registration, and the list read afresh.
std::vector<HotkeyStatus> hotkey_status(const std::shared_ptr<AutomationState>& a, bool reregister);
// The probe for one owner; the argument errors of `hotkey_probe`.
[[nodiscard]] Result<HotkeyStatus> probe_for_owner(AutomationState& a, std::string_view kind, std::string_view owner,
                                                   std::string_view accel);

CommandRows hotkey_command_rows(std::shared_ptr<AutomationState> a);

}  // namespace corvane::automation
