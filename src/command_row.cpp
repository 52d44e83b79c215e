/*
 * Turns a body's answer into the text the shell sends, and reads typed values out of one call's
 * arguments object with the shell's error texts. Every reader goes through optional, so an
 * arguments value that is not an object reads as if each key were absent.
 */
#include "command_row.h"

#include <fmt/format.h>

#include "json/codec.h"
#include "json/writer.h"

namespace corvane {

std::string answer_text(const Answer& answer) {
    if (const auto* text = std::get_if<JsonText>(&answer)) return text->text;
    return json::to_compact(std::get<json::Value>(answer));
}

std::string answer_text(Answer&& answer) {
    if (auto* text = std::get_if<JsonText>(&answer)) return std::move(text->text);
    return json::to_compact(std::get<json::Value>(answer));
}

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

const json::Value* CommandArgs::optional(std::string_view key) const {
    return args_.is_object() ? args_.find(key) : nullptr;
}

Result<const json::Value*> CommandArgs::required(std::string_view key) const {
    const json::Value* v = optional(key);
    // The reason repeats the command name, e.g. "invalid args `name` for command `scene_apply`:
    // command scene_apply missing required key name".
    if (!v) return fail(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
    return v;
}

Result<std::string> CommandArgs::text(std::string_view key) const {
    auto v = required(key);
    if (!v) return fail(v.error());
    // A present value of the wrong type fails with the codec's type text, naming the expected "a
    // string".
    if (!(*v)->is_string()) return fail(invalid(key, json::type_error(**v, "a string")));
    return (*v)->as_string();
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
    const json::Value* v = optional(key);
    // An explicit null counts as absent, so {"mode": null} gives an empty optional rather than a
    // type error.
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return fail(invalid(key, json::type_error(*v, "a string")));
    return std::optional<std::string>(v->as_string());
}

Result<bool> CommandArgs::flag(std::string_view key) const {
    auto v = required(key);
    if (!v) return fail(v.error());
    if (!(*v)->is_bool()) return fail(invalid(key, json::type_error(**v, "a boolean")));
    return (*v)->as_bool();
}

}  // namespace corvane
