// The page-command dispatcher: finds a command by its exact name and runs its wrapper, which reads the
// named arguments, runs the body on the blocking pool and answers the page, logging failures and leaving
// a crash note when a body fails internally.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "result.h"

namespace corvane::shell {

// Sends the one answer of a call: ok with a JSON text, or a rejection with a JSON text (a string).
using PageReply = std::function<void(bool ok, std::string json_text)>;

// One page command as the shell delivers it after the permission check.
struct PageCall {
    std::string label;    // the calling window
    std::string command;  // as sent
    json::Value args;     // the arguments object (anything else reads as no arguments)
    PageReply reply;
};

// A command's wrapper: takes the call and answers it, now or later, exactly once.
using CommandWrapper = std::function<void(PageCall call)>;

// Gives false for a name that is not a command; the call is then untouched and the shell rejects it with
// "Command {} not found". Never blocks.
bool invoke_handler(PageCall& call);

// The shell's rejection texts.
std::string not_found_text(std::string_view command);
std::string not_allowed_text(std::string_view command);

// Replaces the wrapper of a command (later subsystems and tests). Gives false for an unknown name.
bool set_command_wrapper(std::string_view command, CommandWrapper wrapper);
// Puts back the wrapper the program starts with.
void reset_command_wrappers();

// ---- the wrapper pattern ----------------------------------------------------------------------------

struct WrapperStyle {
    std::string_view target = "corvane_lib::commands";  // log target of the failure line
    bool crash_note = true;                             // an internal failure leaves a crash note
    bool failure_line = true;                           // a failed body is logged at warn level
};

// What a body gives: a JSON text to resolve with, or an error text.
using CommandBody = std::function<Result<std::string>()>;

// Runs `body` on the blocking pool and answers `call` from its outcome.
void run_blocking_command(PageCall call, CommandBody body, WrapperStyle style = {});

// Argument reading. Each gives the shell's argument error as the failure text:
// "invalid args `{key}` for command `{command}`: {reason}".
[[nodiscard]] Result<const json::Value*> required_arg(const PageCall& call, std::string_view key);
[[nodiscard]] Result<bool> bool_arg(const PageCall& call, std::string_view key);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// Answers a call with a rejection carrying `text` (redacted before it leaves for the page).
void reject(PageCall& call, std::string_view text);
// A JSON string literal of `text`.
std::string json_string(std::string_view text);

// The rejection of a command whose subsystem is not part of this build.
std::string not_built_text(std::string_view command, std::string_view subsystem);

}  // namespace corvane::shell
