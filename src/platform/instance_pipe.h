// Single instance per user: the first start of the program becomes the running instance and listens on a
// per-user pipe; a later start hands its message (its command line) to it over that pipe. Only processes
// of the same user are heard or spoken to. A running instance that is quitting answers so; the later start
// then waits for it to let go of the name and becomes the running instance itself.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace corvane::platform {

enum class InstanceRole { primary, handed_over };

// The running instance's answer to a later start's message.
enum class HandOver { taken, quitting };

// Called on the pipe's own thread for each message a later start sent; the later start waits for the
// answer, so it should not block.
using InstanceMessageHandler = std::function<HandOver(std::string message)>;

// How long a later start waits for a running instance that is starting (not listening yet) or quitting
// to listen or to let go of the name. The exit's own bound is far below it.
inline constexpr auto kInstancePatience = std::chrono::seconds(30);

// Becomes the running instance named `name` and calls `on_message` for later starts, or, when another
// process already is, hands it `message` and gives handed_over. When that process is quitting, waits for
// it to end (at most kInstancePatience) and becomes the running instance; a process that does not end by
// then is a failure (win_error::timeout).
[[nodiscard]] OsResult<InstanceRole> claim_instance(std::string_view name, std::string_view message,
                                                    InstanceMessageHandler on_message);
// Stops listening; the name stays held, so later starts wait as for a quitting instance. `on_message` is
// not called any more once this returns.
void stop_instance_pipe();
// Stops listening and gives the name up (at exit; tests).
void release_instance();

}  // namespace corvane::platform
