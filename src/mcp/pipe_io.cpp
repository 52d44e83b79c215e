/*
 * Builds the pipe's name and security descriptor from the user's SID and session, and moves one
 * message over a pipe within a time limit. pipe_identity_for puts a filtered SID in the name and
 * the raw SID in the descriptor. It returns none unless the raw SID passes sid_fits_descriptor.
 * Both message functions turn their nanosecond limit into a Windows wait through pipe_wait_ms, and
 * map each PipeIo status to a result.
 */
#include "mcp/pipe_io.h"

#include <fmt/format.h>

#include <vector>

#include "mcp/pipe_messages.h"
#include "platform/clock.h"
#include "text/unicode.h"

namespace corvane::mcp {

std::string filter_sid_for_name(std::string_view sid) {
    std::string out;
    for (char c : sid) {
        // Characters other than "-", digits and ASCII letters are dropped, and the 184 cap counts
        // only kept characters.
        if (out.size() == 184) break;
        if (c == '-' || is_ascii_digit(static_cast<unsigned char>(c)) || is_ascii_letter(static_cast<unsigned char>(c)))
            out += c;
    }
    return out;
}

bool sid_fits_descriptor(std::string_view sid) {
    if (sid.size() < 4 || sid.size() > 184 || sid.substr(0, 4) != "S-1-") return false;
    // Checks from the "1" after "S-" onward, so only digits and "-" may follow. "S-1-5-18" passes;
    // "S-1-5-x" fails.
    for (char c : sid.substr(2))
        if (c != '-' && !is_ascii_digit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::optional<PipeIdentity> pipe_identity_for(std::string_view sid, std::uint32_t session) {
    PipeIdentity id{fmt::format("\\\\.\\pipe\\Tessaly-mcp-{}-{}", filter_sid_for_name(sid), session),
                    fmt::format("D:P(D;;GA;;;NU)(A;;GA;;;{})", sid)};
    // The descriptor carries the raw SID text, so the identity is given out only after the SID
    // passes.
    if (!sid_fits_descriptor(sid)) return std::nullopt;
    return id;
}

std::optional<PipeIdentity> mcp_pipe_name() {
    auto sid = platform::process_user_sid(0);
    if (!sid) return std::nullopt;
    // A session id that cannot be read becomes 0 in the name.
    const std::uint32_t session = platform::process_session_id(0).value_or(0);
    return pipe_identity_for(*sid, session);
}

std::uint32_t pipe_wait_ms(std::chrono::nanoseconds timeout) {
    if (timeout == std::chrono::nanoseconds::max()) return platform::kInfinite;
    if (timeout.count() <= 0) return 0;
    // Truncates to whole milliseconds: 1.5 s gives 1500, and 0.9 ms gives 0, a wait that returns
    // at once. Finite values are capped at 0xFFFFFFFE; only nanoseconds::max maps to kInfinite.
    const auto ms = static_cast<std::uint64_t>(timeout.count() / 1'000'000);
    return ms >= 0xFFFFFFFEull ? 0xFFFFFFFEu : static_cast<std::uint32_t>(ms);
}

Result<PipeMessage> read_pipe_message(platform::Pipe& pipe, std::chrono::nanoseconds deadline, std::size_t limit) {
    // One deadline covers the whole message. Each read waits only for the time left, clamped at
    // zero, so a read after the deadline gets a zero wait.
    const platform::MonoTime end = platform::mono_now() + deadline;
    std::vector<char> piece(16384);
    std::string message;
    while (true) {
        const auto left = std::max(std::chrono::nanoseconds(0), end - platform::mono_now());
        const platform::PipeIoResult r = platform::read_pipe(pipe, piece, pipe_wait_ms(left));
        switch (r.status) {
            case platform::PipeIo::more_data:
                // more_data means the message is longer than the 16384-byte buffer. The size is
                // checked after each piece, so with a limit of 65536 a 65536-byte message passes
                // and one byte more fails.
                message.append(piece.data(), r.bytes);
                if (message.size() > limit) return fail("message too large");
                continue;
            case platform::PipeIo::done:
                message.append(piece.data(), r.bytes);
                if (message.size() > limit) return fail("message too large");
                return PipeMessage{std::move(message)};
            case platform::PipeIo::closed:
                return PipeMessage{PipeClosed{}};
            case platform::PipeIo::stopped:
                return fail("timed out");
            case platform::PipeIo::failed:
                return fail(r.error.text());
        }
    }
}

Status write_pipe_message(platform::Pipe& pipe, std::string_view bytes, std::chrono::nanoseconds deadline) {
    const platform::PipeIoResult r = platform::write_pipe(pipe, bytes, pipe_wait_ms(deadline));
    switch (r.status) {
        case platform::PipeIo::done:
            // A completed write that moved fewer bytes than asked is a short write, as more_data
            // is.
            if (r.bytes == bytes.size()) return {};
            return fail("short write");
        case platform::PipeIo::more_data:
            return fail("short write");
        case platform::PipeIo::closed:
            return fail("the other side closed the pipe");
        case platform::PipeIo::stopped:
            return fail("timed out");
        case platform::PipeIo::failed:
            // Only failed falls through to the system's error text.
            break;
    }
    return fail(r.error.text());
}

}  // namespace corvane::mcp
