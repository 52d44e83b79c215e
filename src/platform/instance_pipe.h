// Single instance per user: the first start of the program takes the claim and, once it is whole, listens
// on a per-user pipe; a later start hands its message (its command line) to it over that pipe. Only
// processes of the same user are heard or spoken to. A message sent whole is never sent again: the later
// start waits for its answer however long it takes (within its patience). A running instance that is
// quitting answers so; the later start then waits, without knocking again, for it to let go of the claim
// or to end, and becomes the running instance itself. One that is still starting (not listening yet) is
// waited for the same way.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace corvane::platform {

// The running instance's answer to a later start's message.
enum class HandOver { taken, quitting };

// Called for each message a later start sent, on a thread of the pipe's own, one message at a time; the
// later start waits for the answer, so it should not block.
using InstanceMessageHandler = std::function<HandOver(std::string message)>;

// How long a later start waits in all: for a running instance that is starting (not listening yet) to
// listen, for the answer to its message, or for a quitting instance to let go. The exit's own bound is
// far below it.
inline constexpr auto kInstancePatience = std::chrono::seconds(30);

// How a claim ended.
enum class Claim {
    primary,         // this process holds the claim; nobody hears later starts until listen_for_later_starts
    handed_over,     // the running instance took the message
    still_quitting,  // the running instance answered that it quits and still held the claim after the patience
    no_answer,       // the claim was held and nobody took the message within the patience
};

// Takes the claim named `name`, or hands `message` to the process that holds it. Fails on what the
// system refuses (another user's pipe, a message over 1 MiB, a folder that cannot be made).
[[nodiscard]] OsResult<Claim> claim_instance(std::string_view name, std::string_view message);
// Starts hearing later starts, after a claim that gave primary. A connection that sends nothing holds
// no other.
[[nodiscard]] OsStatus listen_for_later_starts(InstanceMessageHandler on_message);
// Stops listening; the claim stays held, so later starts wait as for a quitting instance. `on_message` is
// not called any more once this returns.
void stop_instance_pipe();
// Stops listening and gives the claim up (at exit; tests).
void release_instance();

}  // namespace corvane::platform
