// Single instance per user: the first start of the program becomes the running instance and listens on a
// per-user pipe; a later start hands its message (its command line) to it over that pipe. Only processes
// of the same user are heard or spoken to.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/os_error.h"

namespace corvane::platform {

enum class InstanceRole { primary, handed_over };

// Called on the pipe's own thread for each message a later start sent.
using InstanceMessageHandler = std::function<void(std::string message)>;

// Becomes the running instance named `name` and calls `on_message` for later starts, or, when another
// process already is, hands it `message` and gives handed_over.
[[nodiscard]] OsResult<InstanceRole> claim_instance(std::string_view name, std::string_view message,
                                                    InstanceMessageHandler on_message);
// Stops listening and gives the name up (at exit; tests).
void release_instance();

}  // namespace corvane::platform
