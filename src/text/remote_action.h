// The body of a phone's "/api/action" request read into a checked action: the action word, the keys it
// allows and each value's range, refused with the short code the phone shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "json/value.h"

namespace corvane::remote {

enum class RemoteActionKind {
    restoreProfile,
    applyDisplayProfile,
    confirmDisplay,
    undoRestore,
    brightness,
    dim,
    monitorPower,
    moveForeground,
};

struct RemoteAction {
    RemoteActionKind kind = RemoteActionKind::undoRestore;
    std::string name;           // restoreProfile, applyDisplayProfile: trimmed
    std::uint32_t monitor = 0;  // brightness, dim, monitorPower, moveForeground: 1..16
    std::uint32_t value = 0;    // brightness 0..100, dim 0..90
    bool flag = false;          // monitorPower: on; confirmDisplay: keep
};

// A refusal before anything is carried out: "badJson", "badAction", "badField", "badName", "badMonitor"
// or "badValue".
struct ActionRefusal {
    std::string_view code;
};

std::string_view remote_action_word(RemoteActionKind kind);
// restoreProfile, applyDisplayProfile and undoRestore run one at a time.
bool is_one_at_a_time(RemoteActionKind kind);

// The body's checks in order: JSON object, action, allowed keys, then name, monitor and value.
std::variant<RemoteAction, ActionRefusal> read_remote_action(std::string_view body);

// One key of the body object: the checked value or the refusal code.
std::variant<std::string, ActionRefusal> read_action_name(const json::Value& body);
std::variant<std::uint32_t, ActionRefusal> read_action_monitor(const json::Value& body);
std::variant<std::uint32_t, ActionRefusal> read_action_value(const json::Value& body, std::uint32_t maximum);

}  // namespace corvane::remote
