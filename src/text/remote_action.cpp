/*
 * Reads a remote action request body into a RemoteAction. A fixed table of eight rows ties each
 * action kind to its word and the keys it may carry. read_remote_action finds the row by the
 * "action" string, refuses any key outside that row, then reads name, monitor, value and the
 * on/keep flag only where the row lists them. It returns the first refusal's code.
 * remote_action_word uses the same table in reverse.
 */
#include "text/remote_action.h"

#include <array>
#include <initializer_list>
#include <optional>

#include "json/reader.h"
#include "text/util.h"

namespace corvane::remote {

namespace {

struct ActionRow {
    RemoteActionKind kind;
    std::string_view word;
    std::initializer_list<std::string_view> keys;  // besides "action"
};

const std::array<ActionRow, 8>& action_rows() {
    static const std::array<ActionRow, 8> rows = {{
        {RemoteActionKind::restoreProfile, "restoreProfile", {"name"}},
        {RemoteActionKind::applyDisplayProfile, "applyDisplayProfile", {"name"}},
        {RemoteActionKind::confirmDisplay, "confirmDisplay", {"keep"}},
        {RemoteActionKind::undoRestore, "undoRestore", {}},
        {RemoteActionKind::brightness, "brightness", {"monitor", "value"}},
        {RemoteActionKind::dim, "dim", {"monitor", "value"}},
        {RemoteActionKind::monitorPower, "monitorPower", {"monitor", "on"}},
        {RemoteActionKind::moveForeground, "moveForeground", {"monitor"}},
    }};
    return rows;
}

// A JSON number written without fraction or exponent and not negative, at most `maximum`.
std::optional<std::uint32_t> small_integer(const json::Value* v, std::uint32_t minimum, std::uint32_t maximum) {
    if (!v) return std::nullopt;
    std::uint64_t n = 0;
    // Both signed and unsigned integer kinds are accepted, with negative signed values refused. A
    // float such as 5.0 or a numeric string matches neither kind and is refused.
    if (v->kind() == json::Kind::integer) {
        const std::int64_t i = v->as_i64();
        if (i < 0) return std::nullopt;
        n = static_cast<std::uint64_t>(i);
    } else if (v->kind() == json::Kind::unsigned_integer) {
        n = v->as_u64();
    } else {
        return std::nullopt;
    }
    // Both bounds are inclusive: monitor takes 1 to 16, so 0 and 17 are refused.
    if (n < minimum || n > maximum) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

}  // namespace

std::string_view remote_action_word(RemoteActionKind kind) {
    for (const ActionRow& row : action_rows())
        if (row.kind == kind) return row.word;
    // A kind not in the table gives an empty word.
    return "";
}

bool is_one_at_a_time(RemoteActionKind kind) {
    return kind == RemoteActionKind::restoreProfile || kind == RemoteActionKind::applyDisplayProfile ||
           kind == RemoteActionKind::undoRestore;
}

std::variant<std::string, ActionRefusal> read_action_name(const json::Value& body) {
    const json::Value* v = body.find("name");
    if (!v || !v->is_string()) return ActionRefusal{"badName"};
    // Both a value that is not a string and a name validate_name rejects give the same badName
    // code.
    auto valid = validate_name(v->as_string());
    if (!valid) return ActionRefusal{"badName"};
    return std::move(*valid);
}

std::variant<std::uint32_t, ActionRefusal> read_action_monitor(const json::Value& body) {
    if (auto n = small_integer(body.find("monitor"), 1, 16)) return *n;
    return ActionRefusal{"badMonitor"};
}

std::variant<std::uint32_t, ActionRefusal> read_action_value(const json::Value& body, std::uint32_t maximum) {
    if (auto n = small_integer(body.find("value"), 0, maximum)) return *n;
    return ActionRefusal{"badValue"};
}

std::variant<RemoteAction, ActionRefusal> read_remote_action(std::string_view body) {
    auto parsed = json::parse_unique_keys(body);
    if (!parsed || !parsed->is_object()) return ActionRefusal{"badJson"};
    const json::Value& object = *parsed;
    const json::Value* word = object.find("action");
    if (!word || !word->is_string()) return ActionRefusal{"badAction"};
    const ActionRow* row = nullptr;
    for (const ActionRow& r : action_rows())
        if (r.word == word->as_string()) row = &r;
    if (!row) return ActionRefusal{"badAction"};
    // Every key besides "action" must be in the row, so {"action":"undoRestore","name":"x"} gives
    // badField before any value is read.
    for (const json::Member& member : object.as_object()) {
        if (member.first == "action") continue;
        bool allowed = false;
        for (std::string_view key : row->keys)
            allowed = allowed || key == member.first;
        if (!allowed) return ActionRefusal{"badField"};
    }

    RemoteAction action;
    action.kind = row->kind;
    const auto wants = [row](std::string_view key) {
        for (std::string_view k : row->keys)
            if (k == key) return true;
        return false;
    };
    // Fields are read in a fixed order: name, monitor, value, then flag. A listed key is required,
    // so a brightness request with monitor 0 and value 200 gives badMonitor, and one missing
    // "monitor" gives badMonitor too.
    if (wants("name")) {
        auto name = read_action_name(object);
        if (auto* r = std::get_if<ActionRefusal>(&name)) return *r;
        action.name = std::move(std::get<std::string>(name));
    }
    if (wants("monitor")) {
        auto monitor = read_action_monitor(object);
        if (auto* r = std::get_if<ActionRefusal>(&monitor)) return *r;
        action.monitor = std::get<std::uint32_t>(monitor);
    }
    if (wants("value")) {
        // dim caps value at 90 and brightness at 100, so {"action":"dim","monitor":1,"value":95}
        // gives badValue.
        auto value = read_action_value(object, action.kind == RemoteActionKind::dim ? 90 : 100);
        if (auto* r = std::get_if<ActionRefusal>(&value)) return *r;
        action.value = std::get<std::uint32_t>(value);
    }
    // No row lists both "on" and "keep", so flag is set at most once. A listed flag that is
    // missing or not a boolean gives badValue.
    for (std::string_view key : {std::string_view("on"), std::string_view("keep")}) {
        if (!wants(key)) continue;
        const json::Value* v = object.find(key);
        if (!v || !v->is_bool()) return ActionRefusal{"badValue"};
        action.flag = v->as_bool();
    }
    return action;
}

}  // namespace corvane::remote
