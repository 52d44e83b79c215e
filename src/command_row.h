// What a subsystem registers for each of its page commands: the name, where failures are logged, how the
// call's arguments are read and what the body does with them. The shell's dispatcher is built from these
// rows; nothing outside the owning module keeps a second list of its commands.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.h"
#include "result.h"

namespace corvane {

// JSON text already written in compact form by the codec that owns the document (settings, profiles):
// sent as it is, never parsed back into a tree.
struct JsonText {
    std::string text;
};

// A body's answer: a value the shell writes once, or a text written by its owner.
using Answer = std::variant<json::Value, JsonText>;

// The compact JSON text of an answer; a text answer given as an rvalue is moved, not copied.
std::string answer_text(const Answer& answer);
std::string answer_text(Answer&& answer);

// The arguments object of one call, read with the shell's error texts:
// "invalid args `{key}` for command `{command}`: {reason}".
class CommandArgs {
public:
    CommandArgs(std::string_view command, const json::Value& args) : command_(command), args_(args) {}

    std::string_view command() const { return command_; }
    const json::Value& all() const { return args_; }

    // The value under `key`; absent fails with "command {c} missing required key {key}".
    [[nodiscard]] Result<const json::Value*> required(std::string_view key) const;
    // The value under `key`, or null when absent.
    const json::Value* optional(std::string_view key) const;

    [[nodiscard]] Result<std::string> text(std::string_view key) const;
    // Absent or null reads as none.
    [[nodiscard]] Result<std::optional<std::string>> optional_text(std::string_view key) const;
    [[nodiscard]] Result<bool> flag(std::string_view key) const;

    // The shell's text for an argument that cannot be read.
    std::string invalid(std::string_view key, std::string_view reason) const;

private:
    std::string_view command_;
    const json::Value& args_;
};

// The body of one call, its arguments already read: runs on the blocking pool (a quick row's on the
// caller's thread).
using CommandBody = std::function<Result<Answer>()>;

struct CommandRow {
    std::string_view name;
    std::string_view target = "corvane_lib::commands";  // log target of the failure line
    bool crash_note = true;                             // an internal failure leaves a crash note
    bool failure_line = true;                           // a failed body is logged at warn level
    // The body is short and never waits: no file, registry or device access, no lock that another thread
    // holds for long, no platform call that may stall. It runs on the caller's thread (the page server's)
    // without the hop to the blocking pool; only a failure is reported from the pool, as logging and
    // crash notes write files.
    bool quick = false;
    // Reads the arguments on the caller's thread and gives the body to run, or the argument error; a
    // call whose arguments cannot be read never reaches a body.
    std::function<Result<CommandBody>(const CommandArgs& args)> prepare;
};

using CommandRows = std::vector<CommandRow>;

// A row whose reader takes the subsystem's context (its state, usually a shared pointer) with the
// arguments: `reader(context, args)` gives the body.
template <class Context, class Reader>
CommandRow make_row(std::string_view name, std::string_view target, Context context, Reader reader) {
    CommandRow row;
    row.name = name;
    row.target = target;
    row.prepare = [context = std::move(context), reader](const CommandArgs& args) -> Result<CommandBody> {
        return reader(context, args);
    };
    return row;
}

}  // namespace corvane
