// The part of the simulated world the named pipes and process identities read:
//
//   "pipes": {"userSid": "S-1-5-21-1-2-3-1001", "sessionId": 1, "tokenReadable": true,
//             "faults": [{"op": "create", "code": 5, "times": 1}]}
//
// userSid is the text ConvertSidToStringSidW gives for this process's token (any text, so a test can
// give a malformed one); tokenReadable false makes OpenProcessToken of this process fail. A process that
// talks over a pipe learns the other side's process id, Windows session and user from the connection.
// Fault ops: create (CreateNamedPipeW), connect (ConnectNamedPipe), read (ReadFile), write (WriteFile),
// open (CreateFileW), wait (WaitNamedPipeW), serverPid (GetNamedPipeServerProcessId), clientSession
// (GetNamedPipeClientSessionId), readMode (SetNamedPipeHandleState), event (CreateEventW), sessionId
// (ProcessIdToSessionId).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "result.h"

namespace corvane::platform::sim {

struct PipeFault {
    std::string op;
    std::uint32_t code = 5;
    int times = -1;  // -1: every call
};

struct PipeWorld {
    std::string userSid = "S-1-5-21-3623811015-3361044348-30300820-1013";
    std::uint32_t sessionId = 1;
    bool tokenReadable = true;
    std::vector<PipeFault> faults;
};

[[nodiscard]] Status read_pipe_part(PipeWorld& pipes, const json::Value& part);
json::Value pipe_part_json(const PipeWorld& pipes);

// Takes one use of the first fault for `op`; gives its code, or none. The world's lock must be held.
std::optional<std::uint32_t> take_pipe_fault(PipeWorld& pipes, std::string_view op);

// Where pipe `name` of this desk lives on Linux while a process serves it: <base>.sock, the socket that
// clients connect to, and <base>.lock, the serving process's claim on the name. Both go when the name's
// last instance is closed. Fails when the user's pipe folder cannot be made or is not private.
[[nodiscard]] Result<std::string> pipe_files_base(std::string_view name);

}  // namespace corvane::platform::sim
