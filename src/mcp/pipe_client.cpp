/*
 * Carries one tool call from the bridge to the running program over its named pipe, and turns
 * every failure into a reply that is not ok. call_tool_over_pipe builds the request and tries
 * connect_mcp_pipe once. Only when nobody listens does it read the settings file, start the
 * program at most once per 30 s of the given LaunchMemory, and poll the pipe until a 15 s
 * deadline. A connected pipe goes through exchange_pipe_message, which writes the request and
 * reads the single answer, and is then closed.
 */
#include "mcp/pipe_client.h"

#include <fmt/format.h>

#include "json/reader.h"
#include "mcp/pipe_io.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "store/settings_file.h"
#include "text/unicode.h"

namespace corvane::mcp {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kDisabledText =
    "Tessaly's MCP connection is turned off. Ask the user to turn it on in Tessaly > Settings > MCP (AI app "
    "connection).";
constexpr std::string_view kForeignServer =
    "Another program is using Tessaly's MCP connection name; restart Tessaly.";

// Each local failure is a reply with code "failed" and the given text, not an error result.
PipeReply failed(std::string_view text) { return tool_error_reply("failed", text); }

// Whether the process at the other end runs as this user.
bool server_is_this_user(platform::Pipe& pipe) {
    // A missing or zero process id counts as not this user. A failed SID lookup on either side
    // also gives false, so the caller reports a foreign server.
    auto pid = platform::pipe_server_process_id(pipe);
    if (!pid || *pid == 0) return false;
    auto theirs = platform::process_user_sid(*pid);
    auto mine = platform::process_user_sid(0);
    return theirs && mine && *theirs == *mine;
}

// Takes the pipe by value and closes it whatever the exchange returned, so no path leaves an
// instance open.
PipeReply exchange_and_close(platform::Pipe pipe, std::string_view request, const ErrorLine& error_line) {
    PipeReply reply = exchange_pipe_message(pipe, request, error_line);
    pipe.close();
    return reply;
}

}  // namespace

PipeConnection connect_mcp_pipe(std::string_view name) {
    // Makes up to four opens, and only a busy pipe leads to another try. The 2000 ms wait's
    // outcome is ignored, because the next open decides. Four busy results in a row end in the
    // "busy" text.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        auto opened = platform::open_pipe(name);
        if (opened) {
            // The owner check comes before message mode, so a pipe served by another user's
            // process is never written to.
            if (!server_is_this_user(*opened)) return ConnectFailed{std::string(kForeignServer)};
            if (!platform::set_pipe_message_mode(*opened)) return ConnectFailed{"Cannot use Tessaly's MCP connection."};
            return std::move(*opened);
        }
        // No instance of the name exists, so the caller may start the program. Any other error but
        // busy is final.
        if (opened.error().code == platform::win_error::file_not_found) return NobodyListening{};
        if (opened.error().code != platform::win_error::pipe_busy)
            return ConnectFailed{"Cannot open Tessaly's MCP connection."};
        (void)platform::wait_named_pipe(name, 2000);
    }
    return ConnectFailed{"Tessaly is busy; try again in a moment."};
}

PipeReply exchange_pipe_message(platform::Pipe& pipe, std::string_view request, const ErrorLine& error_line) {
    // The write gets 5 s and the read 55 s, which is more than the unit's default 45 s tool
    // timeout. Details go to error_line, while the reply keeps a short text.
    if (auto sent = write_pipe_message(pipe, request, 5s); !sent) {
        error_line(fmt::format("Tessaly MCP bridge: cannot send the request: {}", sent.error()));
        return failed("Could not send the request to Tessaly.");
    }
    auto answer = read_pipe_message(pipe, 55s, kPipeMessageLimit);
    if (!answer) {
        error_line(fmt::format("Tessaly MCP bridge: no answer: {}", answer.error()));
        return failed("Tessaly did not answer in time.");
    }
    // The server closing before any answer gets its own reply, distinct from a read error or a
    // time-out.
    if (std::holds_alternative<PipeClosed>(*answer)) return failed("Tessaly closed the connection without answering.");
    auto reply = read_pipe_response(std::get<std::string>(*answer));
    // An answer that read_pipe_response refuses, such as an ok answer without an object, becomes a
    // failed reply.
    if (!reply) return failed("Tessaly sent an answer this version cannot read");
    return std::move(*reply);
}

bool mcp_enabled_in_settings_file() {
    // The folder the program itself asks the system for: a client may start the bridge with APPDATA
    // missing from its environment, or a folder redirected since it was set.
    auto roaming = platform::known_folder_path(platform::KnownFolder::roaming_app_data);
    // An unknown or empty folder means MCP counts as off. A trailing backslash is added only when
    // missing.
    if (!roaming || roaming->empty()) return false;
    std::string path = *roaming;
    if (path.back() != '\\') path += '\\';
    path += "com.oskamere.corvane\\settings.json";
    // As much as the program itself reads at its start: a larger valid file is not "turned off".
    auto bytes = platform::read_file_prefix(path, store::kSettingsReadCap);
    // Bytes that are not valid UTF-8 count as off rather than as an error.
    if (!bytes || !valid_utf8(*bytes)) return false;
    std::string_view text = *bytes;
    // Every leading copy of this three-byte prefix is removed, not just one.
    while (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    auto doc = json::parse(text);
    if (!doc || !doc->is_object()) return false;
    const json::Value* mcp = doc->find("mcp");
    if (!mcp || !mcp->is_object()) return false;
    const json::Value* enabled = mcp->find("enabled");
    // Only a JSON true turns MCP on; a missing member, the string "true" or the number 1 each give
    // false.
    return enabled && enabled->is_bool() && enabled->as_bool();
}

platform::OsStatus spawn_app_for_mcp(const std::string& exe, std::uint32_t creation_flags) {
    platform::ProcessStart start;
    start.program = exe;
    start.args = {"--mcp-launch"};
    // The working folder is the exe's own folder, so C:\Apps\x.exe gives C:\Apps. A backslash at
    // index 2 is a drive root: C:\x.exe gives "C:\", keeping the backslash. A path with no
    // backslash, or one only at index 0, leaves the working folder unset.
    if (const std::size_t slash = exe.find_last_of('\\'); slash != std::string::npos && slash > 0)
        start.working_folder = exe.substr(0, slash == 2 ? 3 : slash);
    start.creation_flags = creation_flags;
    auto pid = platform::create_process(start);
    // Only success or the OS error comes back; the process id is dropped.
    if (!pid) return std::unexpected(pid.error());
    return {};
}

PipeReply call_tool_over_pipe(const ToolCall& call, LaunchMemory& launch, const ErrorLine& error_line) {
    const std::string request = write_pipe_request(call);
    // An oversized request is refused before any connect is tried.
    if (request.size() > kPipeMessageLimit) return failed("The request is too large");
    auto identity = mcp_pipe_name();
    if (!identity) return failed("Cannot determine this Windows user; Tessaly's MCP connection is unavailable.");

    PipeConnection first = connect_mcp_pipe(identity->name);
    if (auto* pipe = std::get_if<platform::Pipe>(&first)) return exchange_and_close(std::move(*pipe), request, error_line);
    // Only NobodyListening goes on: a pipe is used at once, and a connect failure is final.
    if (auto* f = std::get_if<ConnectFailed>(&first)) return failed(f->text);

    // The settings file is read only when no server answered, and it decides whether the program
    // may be started.
    if (!mcp_enabled_in_settings_file()) return tool_error_reply("disabled", kDisabledText);

    const platform::MonoTime now = platform::mono_now();
    // The time is stored before the start is tried, so a failed start also holds off the next one
    // for 30 s. A call inside that window skips the start and just waits for the pipe.
    if (!launch.last_attempt || now - *launch.last_attempt > 30s) {
        launch.last_attempt = now;
        error_line("Tessaly MCP bridge: starting Tessaly");
        std::optional<std::string> message;
        const std::string exe = platform::current_exe_path();
        if (exe.empty()) {
            message = fmt::format("cannot find Tessaly.exe: {}", platform::os_error(platform::win_error::file_not_found).text());
        } else if (!spawn_app_for_mcp(exe, platform::kCreateBreakawayFromJob)) {
            // A job that does not allow breaking away refuses the flag; the plain start may still work.
            if (auto plain = spawn_app_for_mcp(exe, 0); !plain)
                message = fmt::format("cannot start Tessaly: {}", plain.error().text());
        }
        if (message) {
            error_line(fmt::format("Tessaly MCP bridge: {}", *message));
            return failed("Tessaly is not running and could not be started. Start Tessaly and try again.");
        }
    }

    // The 15 s run from after the start attempt, and each round sleeps 250 ms before connecting,
    // which gives about 60 tries. NobodyListening keeps polling; a connect failure ends it.
    const platform::MonoTime deadline = platform::mono_now() + 15s;
    while (true) {
        if (platform::mono_now() >= deadline)
            return failed(
                "Tessaly did not open its MCP connection in time. Check that Tessaly is running and that Settings > "
                "MCP is on, then try again.");
        platform::sleep_for(250ms);
        PipeConnection next = connect_mcp_pipe(identity->name);
        if (auto* pipe = std::get_if<platform::Pipe>(&next)) return exchange_and_close(std::move(*pipe), request, error_line);
        if (auto* f = std::get_if<ConnectFailed>(&next)) return failed(f->text);
    }
}

}  // namespace corvane::mcp
