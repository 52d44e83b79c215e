// The page-command dispatcher: the table of command rows the subsystems registered, found by exact name.
// A call's arguments are read on the caller's thread; the body runs on the blocking pool (a quick row's
// at once on the caller's thread); the answer goes back to the page, and a failure is logged under the
// row's target, with a crash note when the body failed internally.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "command_row.h"
#include "json/value.h"
#include "result.h"

namespace corvane::shell {

struct App;

// Sends the one answer of a call: the answer, or the rejection text.
using PageReply = std::function<void(Result<Answer>)>;

// One page command as the shell delivers it after the permission check.
struct PageCall {
    std::string label;    // the calling window
    std::string command;  // as sent
    json::Value args;     // the arguments object (anything else reads as no arguments)
    PageReply reply;
};

// The commands of one running program: every name of the fixed command list with the row its subsystem
// registered.
struct CommandTable {
    std::mutex mutex;
    // Shared: a call takes its row with one count raised, not a copy of its reader.
    std::map<std::string, std::shared_ptr<const CommandRow>, std::less<>> rows;
};

// Registers rows; a row replaces an earlier one of the same name. A name outside the fixed command list
// is a programming error (std::logic_error).
void register_command_rows(CommandTable& table, CommandRows rows);

// Gives false for a name that is not a registered command; the call is then untouched and the shell rejects it with
// "Command {} not found". Never blocks: the body runs on the application's blocking pool, or, for a
// quick row, on this thread before the call returns (its failures are still reported from the pool).
bool invoke_handler(App& app, PageCall& call);

// The shell's rejection texts.
std::string not_found_text(std::string_view command);
std::string not_allowed_text(std::string_view command);
// The page commands of the program that have no registered row, in ascending byte order.
std::vector<std::string> unregistered_commands(CommandTable& table);

// A JSON string literal of `text`.
std::string json_string(std::string_view text);

}  // namespace corvane::shell
