// What both ends of the MCP pipe share: the pipe's name and security descriptor made from this user's
// identity, and one message read or written on an overlapped pipe handle within a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/pipes.h"
#include "result.h"

namespace corvane::mcp {

struct PipeIdentity {
    std::string name;  // \\.\pipe\Tessaly-mcp-{sid}-{session}
    std::string sddl;  // D:P(D;;GA;;;NU)(A;;GA;;;{sid})
};

// The SID text as the name carries it: only "-", digits and ASCII letters, at most 184 of them.
std::string filter_sid_for_name(std::string_view sid);
// Whether a SID text may go into the descriptor: 4 to 184 characters, "S-1-", then digits and "-".
bool sid_fits_descriptor(std::string_view sid);
// The name and descriptor for a SID text and a session; none when the SID does not fit.
std::optional<PipeIdentity> pipe_identity_for(std::string_view sid, std::uint32_t session);
// This process's pipe identity; none when the user's SID cannot be read or does not fit.
std::optional<PipeIdentity> mcp_pipe_name();

// A time-out as the Windows wait takes it: milliseconds, at most 0xFFFFFFFE; the largest duration is
// INFINITE.
std::uint32_t pipe_wait_ms(std::chrono::nanoseconds timeout);

struct PipeClosed {};
// One message of at most `limit` bytes; PipeClosed when the other side closed first; else the error
// text ("message too large", "timed out" or the system's text).
using PipeMessage = std::variant<std::string, PipeClosed>;
[[nodiscard]] Result<PipeMessage> read_pipe_message(platform::Pipe& pipe, std::chrono::nanoseconds deadline,
                                                    std::size_t limit);
// Writes one message; the error text is "short write", "the other side closed the pipe", "timed out" or
// the system's text.
[[nodiscard]] Status write_pipe_message(platform::Pipe& pipe, std::string_view bytes, std::chrono::nanoseconds deadline);

}  // namespace corvane::mcp
